#pragma once

// Fixtures for the JPEG suites: marker surgery on streams, a reference encoder straight on
// libjpeg for inputs our writer never produces, test pictures and their checks.

#include "core/EntryWork.h"
#include "core/Failure.h"
#include "core/jpeg/JpegDcScans.h"
#include "core/jpeg/JpegWriter.h"
#include "core/SourceImage.h"
#include "tests/TestFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace JpegFixtures {

inline const QRgb Red = qRgb(255, 0, 0);
inline const QRgb Green = qRgb(0, 255, 0);
inline const QRgb Blue = qRgb(0, 0, 255);
inline const QRgb White = qRgb(255, 255, 255);
inline const QRgb Dark = qRgb(40, 40, 40);

// ---- JPEG marker surgery ---------------------------------------------------------------

struct Marker {
    int code;   // second byte, e.g. 0xC0
    int offset; // of the 0xFF
    int length; // of the segment after the marker bytes, as stored
};

// Segments from SOI up to and including the first SOS.
inline QList<Marker> markersUpToScan(const QByteArray &jpeg)
{
    QList<Marker> markers;
    int pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const int code = uchar(jpeg[pos + 1]);
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        markers.append({code, pos, length});
        if (code == 0xDA)
            break;
        pos += 2 + length;
    }
    return markers;
}

inline Marker findMarker(const QByteArray &jpeg, const QList<int> &codes)
{
    for (const Marker &m : markersUpToScan(jpeg))
        if (codes.contains(m.code))
            return m;
    return {0, -1, 0};
}

inline Marker frameHeader(const QByteArray &jpeg)
{
    return findMarker(jpeg, {0xC0, 0xC1, 0xC2});
}

// Where the entropy-coded data after the first SOS header ends (the next real marker).
inline int endOfFirstScan(const QByteArray &jpeg)
{
    const Marker sos = findMarker(jpeg, {0xDA});
    for (int pos = sos.offset + 2 + sos.length; pos + 1 < jpeg.size(); ++pos) {
        const int next = uchar(jpeg[pos + 1]);
        if (uchar(jpeg[pos]) == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7))
            return pos;
    }
    return int(jpeg.size());
}

// Every scan of the stream: where its SOS marker starts and where its entropy-coded data ends.
inline QList<std::pair<int, int>> scans(const QByteArray &jpeg)
{
    QList<std::pair<int, int>> found;
    int pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF && uchar(jpeg[pos + 1]) != 0xD9) {
        const int code = uchar(jpeg[pos + 1]);
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        int next = pos + 2 + length;
        if (code == 0xDA) {
            while (next + 1 < jpeg.size()
                   && !(uchar(jpeg[next]) == 0xFF && uchar(jpeg[next + 1]) != 0x00
                        && (uchar(jpeg[next + 1]) < 0xD0 || uchar(jpeg[next + 1]) > 0xD7)))
                ++next;
            found.append({pos, next});
        }
        pos = next;
    }
    return found;
}

// The stream cut at a byte, its end marker put back, as a damaged download often is.
inline QByteArray cutWithEnd(const QByteArray &jpeg, qsizetype at)
{
    return jpeg.left(at) + QByteArray("\xFF\xD9", 2);
}

// An APP1 EXIF segment holding only an orientation tag, in IFD 0 or only in IFD 1 (the
// embedded thumbnail's directory), as a SHORT or, as some software writes it, a LONG.
inline QByteArray exifSegment(int orientation, bool bigEndian, bool thumbnailOnly = false, bool asLong = false)
{
    QByteArray tiff;
    auto put16 = [&](quint32 v) {
        const char hi = char((v >> 8) & 0xFF), lo = char(v & 0xFF);
        tiff.append(bigEndian ? hi : lo);
        tiff.append(bigEndian ? lo : hi);
    };
    auto put32 = [&](quint32 v) {
        put16(bigEndian ? v >> 16 : v & 0xFFFF);
        put16(bigEndian ? v & 0xFFFF : v >> 16);
    };
    tiff.append(bigEndian ? "MM" : "II");
    put16(42);
    put32(8);
    if (thumbnailOnly) {
        put16(0);
        put32(14);
    }
    put16(1);
    put16(0x0112);
    put16(asLong ? 4 : 3);
    put32(1);
    if (asLong) {
        put32(quint32(orientation));
    } else {
        put16(quint32(orientation));
        put16(0);
    }
    put32(0);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1");
    segment.append(char((payload.size() + 2) >> 8));
    segment.append(char((payload.size() + 2) & 0xFF));
    return segment + payload;
}

inline QByteArray withSegment(const QByteArray &jpeg, const QByteArray &segment)
{
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// ---- Reference encoder straight on libjpeg, for inputs our writer never produces -----------

[[noreturn]] inline void fixtureError(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    qFatal("libjpeg failed while making a fixture: %s", message);
}

// A fixture's libjpeg errors end the test run with libjpeg's message.
inline jpeg_error_mgr *fixtureErrors(jpeg_error_mgr &err)
{
    jpeg_std_error(&err);
    err.error_exit = fixtureError;
    return &err;
}

// Creates cinfo on jpeg and reads its header.
inline void readFixtureHeader(jpeg_decompress_struct &cinfo, jpeg_error_mgr &err, const QByteArray &jpeg)
{
    cinfo.err = fixtureErrors(err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
}

struct RawJpeg {
    int width = 0;
    int height = 0;
    J_COLOR_SPACE input = JCS_RGB; // JCS_RGB, JCS_CMYK or JCS_GRAYSCALE
    J_COLOR_SPACE stored = JCS_YCbCr;
    std::vector<JSAMPLE> samples;
    bool adobeMarker = true; // only meaningful for CMYK and YCCK
    bool optimize = false;
    QByteArray icc;
    int scans = 0; // > 0: progressive greyscale with exactly this many scans
    std::vector<jpeg_scan_info> script; // else, when not empty: this progression
    int lumaSampling = 2;               // 1: 4:4:4, 2: 4:2:0 (YCbCr only)
    int lumaSamplingV = 0;              // when set, the vertical factor (1 with 2 above: 4:2:2)
    int quality = 95;
    int restartInterval = 0;            // in MCUs
};

// A complete progression of n scans (at least 2) for one component: the DC scan, then the AC
// coefficients in bands, or, for more scans than bands, each coefficient on its own, first sent
// a few bits short and then refined one bit per scan.
inline std::vector<jpeg_scan_info> greyScanScript(int n)
{
    std::vector<jpeg_scan_info> script;
    script.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    const int ac = n - 1;
    if (ac >= 1 && ac < 63) {
        for (int band = 0; band < ac; ++band)
            script.push_back({1, {0, 0, 0, 0}, 1 + band * 63 / ac, (band + 1) * 63 / ac, 0, 0});
    } else if (ac >= 63) {
        const int refinements = ac - 63;
        for (int k = 1; k <= 63; ++k) {
            const int bits = refinements / 63 + (k <= refinements % 63 ? 1 : 0);
            script.push_back({1, {0, 0, 0, 0}, k, k, 0, bits});
            for (int ah = bits; ah >= 1; --ah)
                script.push_back({1, {0, 0, 0, 0}, k, k, ah, ah - 1});
        }
    }
    if (int(script.size()) != n || n > 1 + 63 * 14)
        qFatal("cannot make %d scans", n);
    return script;
}

// Scans written "c:Ss-Se:Ah/Al", c = component index (a = all three together).
inline std::vector<jpeg_scan_info> scanScript(const QString &text)
{
    std::vector<jpeg_scan_info> script;
    for (const QString &scan : text.split(QLatin1Char(' '))) {
        const QStringList f = scan.split(QRegularExpression(QStringLiteral("[:/-]")));
        jpeg_scan_info info{};
        if (f[0] == QLatin1String("a")) {
            info.comps_in_scan = 3;
            info.component_index[1] = 1;
            info.component_index[2] = 2;
        } else {
            info.comps_in_scan = 1;
            info.component_index[0] = f[0].toInt();
        }
        info.Ss = f[1].toInt();
        info.Se = f[2].toInt();
        info.Ah = f[3].toInt();
        info.Al = f[4].toInt();
        script.push_back(info);
    }
    return script;
}

inline QByteArray encodeWithLibjpeg(const RawJpeg &raw)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = fixtureErrors(err);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(raw.width);
    cinfo.image_height = JDIMENSION(raw.height);
    cinfo.in_color_space = raw.input;
    cinfo.input_components = raw.input == JCS_CMYK ? 4 : raw.input == JCS_GRAYSCALE ? 1 : 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, raw.stored);
    jpeg_set_quality(&cinfo, raw.quality, TRUE);
    if (!raw.adobeMarker)
        cinfo.write_Adobe_marker = FALSE;
    cinfo.optimize_coding = raw.optimize;
    std::vector<jpeg_scan_info> script;
    if (raw.stored == JCS_YCbCr) {
        cinfo.comp_info[0].h_samp_factor = raw.lumaSampling;
        cinfo.comp_info[0].v_samp_factor = raw.lumaSamplingV > 0 ? raw.lumaSamplingV : raw.lumaSampling;
    }
    cinfo.restart_interval = unsigned(raw.restartInterval);
    if (raw.scans > 0)
        script = greyScanScript(raw.scans);
    else
        script = raw.script;
    if (!script.empty()) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!raw.icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET *>(raw.icc.constData()),
                               unsigned(raw.icc.size()));
    const int rowBytes = raw.width * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(raw.samples.data()) + size_t(cinfo.next_scanline) * rowBytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

// Ink amounts for an RGB colour (full black generation); inverted = as Adobe files store them.
inline std::array<int, 4> toCmyk(QRgb rgb, bool inverted)
{
    const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    const int k = 255 - std::max({r, g, b});
    std::array<int, 4> ink = {0, 0, 0, k};
    if (k < 255) {
        ink[0] = (255 - r - k) * 255 / (255 - k);
        ink[1] = (255 - g - k) * 255 / (255 - k);
        ink[2] = (255 - b - k) * 255 / (255 - k);
    }
    if (inverted)
        for (int &v : ink)
            v = 255 - v;
    return ink;
}

inline constexpr int PatchSide = 32;

// A row of 32 x 32 colour patches, sampled at the centre of each.
inline RawJpeg patches(const QList<QRgb> &colours, J_COLOR_SPACE input, J_COLOR_SPACE stored, bool adobeMarker = true)
{
    RawJpeg raw;
    raw.width = PatchSide * int(colours.size());
    raw.height = PatchSide;
    raw.input = input;
    raw.stored = stored;
    raw.adobeMarker = adobeMarker;
    for (int y = 0; y < raw.height; ++y) {
        for (int x = 0; x < raw.width; ++x) {
            const QRgb c = colours[x / PatchSide];
            if (input == JCS_CMYK) {
                for (int v : toCmyk(c, adobeMarker))
                    raw.samples.push_back(JSAMPLE(v));
            } else if (input == JCS_GRAYSCALE) {
                raw.samples.push_back(JSAMPLE(qGray(c)));
            } else {
                raw.samples.insert(raw.samples.end(), {JSAMPLE(qRed(c)), JSAMPLE(qGreen(c)), JSAMPLE(qBlue(c))});
            }
        }
    }
    return raw;
}

inline QRgb patchAt(const QImage &image, int index)
{
    return image.pixel(index * PatchSide + PatchSide / 2, PatchSide / 2);
}

inline RawJpeg rawFromImage(const QImage &image, int quality)
{
    RawJpeg raw;
    raw.width = image.width();
    raw.height = image.height();
    raw.quality = quality;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            raw.samples.insert(raw.samples.end(), {JSAMPLE(qRed(c)), JSAMPLE(qGreen(c)), JSAMPLE(qBlue(c))});
        }
    return raw;
}

// ---- Pictures and checks ---------------------------------------------------------------

inline QImage quadrants(QSize size, QRgb topLeft, QRgb topRight, QRgb bottomLeft, QRgb bottomRight)
{
    QImage image(size, QImage::Format_RGB32);
    const int hw = size.width() / 2, hh = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, y < hh ? (x < hw ? topLeft : topRight) : (x < hw ? bottomLeft : bottomRight));
    return image;
}

// Smooth shades with fine detail, so the encoder has something to lose.
// Smooth, so a box average and a resample of the whole picture can be compared; an odd width
// pads every BMP row.
inline QImage smoothPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(),
                                      int(128 + 100 * std::sin(x / 9.0) * std::cos(y / 7.0))));
    return image;
}

inline QByteArray smoothBmp(QSize size)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    smoothPicture(size).save(&buffer, "BMP");
    return buffer.data();
}

inline QImage textured(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 255) / size.width(), (y * 255) / size.height(), ((x * 7) ^ (y * 13)) & 0xFF));
    return image;
}

inline bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline int largestChannelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

inline QString describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

#define VERIFY_NEAR(actual, expected, tolerance)                                                               \
    QVERIFY2(near((actual), (expected), (tolerance)),                                                           \
             qPrintable(QStringLiteral("%1 is not near %2").arg(describe(actual), describe(expected))))

// RGB32 promises an opaque fourth byte; later blending and comparisons rely on it.
inline bool isOpaqueRgb32(const QImage &image)
{
    if (image.format() != QImage::Format_RGB32)
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

// Every scan decoded, at scaleNum/8, with the decoder's settings: what the partial
// progressive decode has to match.
inline QImage decodeAllScans(const QByteArray &jpeg, unsigned int scaleNum)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    readFixtureHeader(cinfo, err, jpeg);
    cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    cinfo.scale_num = scaleNum;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = scaleNum < 8 ? FALSE : TRUE;
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    QImage image(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// The DC reader on its own, given libjpeg's header as the decoder gives it; nothing when it
// leaves the stream to libjpeg (or libjpeg refuses even the header).
inline std::optional<QImage> readDcScans(const QByteArray &jpeg)
{
    struct Err {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    } err;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Err *>(c->err)->jump, 1); };
    err.pub.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&cinfo);
    std::optional<QImage> image;
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        image = JpegDecoder::decodeDcScans(jpeg, cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return image;
}

inline double psnr(const QImage &a, const QImage &b)
{
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += double(d) * d;
        }
    const double mse = squares / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline int frameType(const QByteArray &jpeg)
{
    return frameHeader(jpeg).code;
}

// What a JPEG's header says about its layout: components, luma sampling, the luma and
// chroma quantisation steps (natural order).
struct Layout {
    int components = 0;
    int lumaH = 0;
    int lumaV = 0;
    std::array<int, 64> lumaSteps{};
    std::array<int, 64> chromaSteps{};
};

inline Layout layoutOf(const QByteArray &jpeg)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    readFixtureHeader(cinfo, err, jpeg);
    Layout layout;
    layout.components = cinfo.num_components;
    layout.lumaH = cinfo.comp_info[0].h_samp_factor;
    layout.lumaV = cinfo.comp_info[0].v_samp_factor;
    for (int k = 0; k < 64; ++k) {
        layout.lumaSteps[size_t(k)] = cinfo.quant_tbl_ptrs[cinfo.comp_info[0].quant_tbl_no]->quantval[k];
        if (cinfo.num_components > 1)
            layout.chromaSteps[size_t(k)] = cinfo.quant_tbl_ptrs[cinfo.comp_info[1].quant_tbl_no]->quantval[k];
    }
    jpeg_destroy_decompress(&cinfo);
    return layout;
}

// What every JPEG suite keeps: a folder for its files and the plain pictures it made.
class JpegSuite : public QObject {
protected:
    QTemporaryDir m_dir;
    int m_fileCount = 0;
    std::map<std::pair<int, int>, QByteArray> m_plainJpegs;

    QString store(const QByteArray &bytes, const QString &suffix = QStringLiteral(".jpg"))
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1%2").arg(++m_fileCount).arg(suffix));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

    // A flat grey picture of the given size, made once.
    const QByteArray &plainJpeg(QSize size)
    {
        QByteArray &bytes = m_plainJpegs[{size.width(), size.height()}];
        if (bytes.isEmpty()) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(qRgb(128, 128, 128));
            bytes = encodeJpeg(image, size.width(), size.height(), 50, false);
        }
        return bytes;
    }

    QImage openAndDecode(const QByteArray &bytes, QSize minimum = QSize())
    {
        return SourceImage::open(store(bytes)).decode(minimum);
    }
};

} // namespace JpegFixtures
