/*
 * Tests the JPEG writer, the picture reader and the keep-size thumbnail path against pictures made
 * on the spot. Inputs come from encodeJpeg, from Qt, or from a small encoder straight on libjpeg
 * for layouts the writer does not produce, such as CMYK, 4:4:4 or custom scan orders; marker
 * helpers then add segments, cut streams or change header bytes. Results are judged by an
 * independent route where there is one: Qt's JPEG reader, a full libjpeg decode, or a picture
 * composed in memory. The test class writes each input to its own file in a shared temporary
 * folder, since the reader opens paths, and checks failures by number and by the path in their
 * text.
 */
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

namespace {

const QRgb Red = qRgb(255, 0, 0);
const QRgb Green = qRgb(0, 255, 0);
const QRgb Blue = qRgb(0, 0, 255);
const QRgb White = qRgb(255, 255, 255);
// Used in place of white in the bottom right quadrant where padding is tested, since padding is
// white too.
const QRgb Dark = qRgb(40, 40, 40);

// ---- JPEG marker surgery ---------------------------------------------------------------

struct Marker {
    int code;   // second byte, e.g. 0xC0
    int offset; // of the 0xFF
    // Counts its own two length bytes but not the marker's two. The payload therefore starts at
    // offset + 4 and holds length - 2 bytes, and the next marker stands at offset + 2 + length.
    int length; // of the segment after the marker bytes, as stored
};

// Segments from SOI up to and including the first SOS.
QList<Marker> markersUpToScan(const QByteArray &jpeg)
{
    QList<Marker> markers;
    // Skips the two bytes of the start marker, which has no length field.
    int pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const int code = uchar(jpeg[pos + 1]);
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        markers.append({code, pos, length});
        // After the scan header comes entropy-coded data without a length, so stepping by length
        // would end up at a random place.
        if (code == 0xDA)
            break;
        pos += 2 + length;
    }
    return markers;
}

Marker findMarker(const QByteArray &jpeg, const QList<int> &codes)
{
    for (const Marker &m : markersUpToScan(jpeg))
        if (codes.contains(m.code))
            return m;
    // Offset -1 and code 0 mean that none was found. Callers that index with the offset rely on
    // the marker being there; a frame type of 0 equals none of the expected codes.
    return {0, -1, 0};
}

Marker frameHeader(const QByteArray &jpeg)
{
    return findMarker(jpeg, {0xC0, 0xC1, 0xC2});
}

// Where the entropy-coded data after the first SOS header ends (the next real marker).
int endOfFirstScan(const QByteArray &jpeg)
{
    const Marker sos = findMarker(jpeg, {0xDA});
    // Starts behind the scan header. FF 00 is a data byte FF with its stuffed zero, and FF D0 to
    // FF D7 are restart markers inside the scan, so neither ends it.
    for (int pos = sos.offset + 2 + sos.length; pos + 1 < jpeg.size(); ++pos) {
        const int next = uchar(jpeg[pos + 1]);
        if (uchar(jpeg[pos]) == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7))
            return pos;
    }
    // A stream cut inside its first scan has no further marker, and its end is the end of the
    // bytes.
    return int(jpeg.size());
}

// Every scan of the stream: where its SOS marker starts and where its entropy-coded data ends.
QList<std::pair<int, int>> scans(const QByteArray &jpeg)
{
    QList<std::pair<int, int>> found;
    int pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF && uchar(jpeg[pos + 1]) != 0xD9) {
        const int code = uchar(jpeg[pos + 1]);
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        // For an ordinary segment this is already the next marker. For a scan header it is the
        // first entropy-coded byte, and the loop below moves it on to the marker that ends the
        // scan.
        int next = pos + 2 + length;
        if (code == 0xDA) {
            while (next + 1 < jpeg.size()
                   && !(uchar(jpeg[next]) == 0xFF && uchar(jpeg[next + 1]) != 0x00
                        && (uchar(jpeg[next + 1]) < 0xD0 || uchar(jpeg[next + 1]) > 0xD7)))
                ++next;
            // The pair covers header and data, so cutting out [first, second) removes one scan and
            // leaves the others intact. Huffman tables before the scan are segments of their own
            // and stay.
            found.append({pos, next});
        }
        pos = next;
    }
    return found;
}

// The stream cut at a byte, its end marker put back, as a damaged download often is.
QByteArray cutWithEnd(const QByteArray &jpeg, qsizetype at)
{
    return jpeg.left(at) + QByteArray("\xFF\xD9", 2);
}

// An APP1 EXIF segment holding only an orientation tag, in IFD 0 or only in IFD 1 (the
// embedded thumbnail's directory), as a SHORT or, as some software writes it, a LONG.
QByteArray exifSegment(int orientation, bool bigEndian, bool thumbnailOnly = false, bool asLong = false)
{
    QByteArray tiff;
    // Writes two bytes in the file's order: 0x0112 becomes 01 12 when big-endian and 12 01 when
    // little-endian. put32 is built on it and also has to choose which half goes first.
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
    // Offsets count from the start of the TIFF data. The header is 8 bytes long, so the first
    // directory follows it directly.
    put32(8);
    if (thumbnailOnly) {
        // IFD 0 stays empty: a count of 0 in two bytes and the offset of the next directory in
        // four. It starts at 8 and ends at 8 + 2 + 4 = 14, where IFD 1 begins with the orientation
        // tag.
        put16(0);
        put32(14);
    }
    put16(1);
    put16(0x0112);
    // Type 3 is SHORT and 4 is LONG. The value field has four bytes either way.
    put16(asLong ? 4 : 3);
    put32(1);
    if (asLong) {
        put32(quint32(orientation));
    } else {
        // A SHORT stands at the front of the four-byte field in both byte orders, with the padding
        // behind it. Writing it as a 32-bit number would put it in the wrong half of a big-endian
        // file.
        put16(quint32(orientation));
        put16(0);
    }
    put32(0);
    // The length is given because the literal contains zeros, at which the constructor would
    // otherwise stop.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1");
    // The segment length includes its own two bytes. With the tag in IFD 0 the TIFF data has 8 + 2
    // + 12 + 4 = 26 bytes, the payload 32, and the length field says 34.
    segment.append(char((payload.size() + 2) >> 8));
    segment.append(char((payload.size() + 2) & 0xFF));
    return segment + payload;
}

QByteArray withSegment(const QByteArray &jpeg, const QByteArray &segment)
{
    // Inserts directly behind the start marker, so the new segment comes before the JFIF header.
    // It also moves the offset of every later marker.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// ---- Reference encoder straight on libjpeg, for inputs our writer never produces -----------

[[noreturn]] void fixtureError(j_common_ptr cinfo)
{
    // libjpeg requires that its error handler does not return. A fixture that cannot be made
    // leaves nothing to test, so the whole program is stopped.
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    qFatal("libjpeg failed while making a fixture: %s", message);
}

struct RawJpeg {
    int width = 0;
    int height = 0;
    J_COLOR_SPACE input = JCS_RGB; // JCS_RGB, JCS_CMYK or JCS_GRAYSCALE
    J_COLOR_SPACE stored = JCS_YCbCr;
    // Rows from top to bottom without padding, the components of a pixel side by side. There must
    // be width x height x components values, since the encoder below reads that many without a
    // check.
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

// A valid progression of n scans for one component: the DC scan, then every AC coefficient
// on its own, sent from bit 10 down one bit per refinement scan.
std::vector<jpeg_scan_info> greyScanScript(int n)
{
    // One DC scan and 11 scans for each of the 63 AC coefficients allow 1 + 63 x 11 = 694 scans at
    // most; a larger n ends in qFatal. A smaller n stops part way and leaves low bits or whole
    // coefficients unsent, which does not matter for flat pictures, whose AC terms are zero.
    std::vector<jpeg_scan_info> script;
    script.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    for (int k = 1; k <= 63 && int(script.size()) < n; ++k) {
        script.push_back({1, {0, 0, 0, 0}, k, k, 0, 10});
        for (int ah = 10; ah >= 1 && int(script.size()) < n; --ah)
            script.push_back({1, {0, 0, 0, 0}, k, k, ah, ah - 1});
    }
    if (int(script.size()) != n)
        qFatal("cannot make %d scans", n);
    return script;
}

// Scans written "c:Ss-Se:Ah/Al", c = component index (a = all three together).
std::vector<jpeg_scan_info> scanScript(const QString &text)
{
    std::vector<jpeg_scan_info> script;
    for (const QString &scan : text.split(QLatin1Char(' '))) {
        // Splits "0:1-5:0/2" into 0, 1, 5, 0, 2: component 0, coefficients 1 to 5, first pass (Ah
        // 0), two low bits held back (Al 2). Five fields are taken for granted.
        const QStringList f = scan.split(QRegularExpression(QStringLiteral("[:/-]")));
        jpeg_scan_info info{};
        if (f[0] == QLatin1String("a")) {
            info.comps_in_scan = 3;
            // Index 0 is already 0 from the initialisation. JPEG allows several components in a
            // progressive scan for DC alone, so "a" belongs with 0-0.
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

QByteArray encodeWithLibjpeg(const RawJpeg &raw)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = fixtureError;
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(raw.width);
    cinfo.image_height = JDIMENSION(raw.height);
    // The input colour space has to be known before jpeg_set_defaults, which derives the other
    // settings from it. The stored colour space, the Adobe marker and the sampling factors come
    // after, because the calls above them would overwrite earlier values.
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
        // One factor normally serves both directions: 2 gives 4:2:0, 1 gives 4:4:4. With
        // lumaSampling 2 and lumaSamplingV 1 the chroma is halved across only, which is 4:2:2.
        cinfo.comp_info[0].v_samp_factor = raw.lumaSamplingV > 0 ? raw.lumaSamplingV : raw.lumaSampling;
    }
    cinfo.restart_interval = unsigned(raw.restartInterval);
    if (raw.scans > 0)
        script = greyScanScript(raw.scans);
    else
        script = raw.script;
    if (!script.empty()) {
        // libjpeg keeps this pointer and does not copy the array here, so script has to live until
        // compression is finished. That is why it is declared in the function and not in the
        // branch that fills it.
        cinfo.scan_info = script.data();
        cinfo.num_scans = int(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    // The profile goes into marker segments that must follow the start of compression and precede
    // the first row.
    if (!raw.icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET *>(raw.icc.constData()),
                               unsigned(raw.icc.size()));
    const int rowBytes = raw.width * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, although the compressor only reads the samples.
        JSAMPROW row = const_cast<JSAMPLE *>(raw.samples.data()) + size_t(cinfo.next_scanline) * rowBytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer was allocated by libjpeg with malloc, and its address and size are final after
    // jpeg_finish_compress. It is copied into the byte array and then released with free.
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

// Ink amounts for an RGB colour (full black generation); inverted = as Adobe files store them.
std::array<int, 4> toCmyk(QRgb rgb, bool inverted)
{
    const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    // Black takes the whole common part. For (200, 120, 40), k = 55 and the inks are 0, 80 x 255 /
    // 200 = 102 and 160 x 255 / 200 = 204; inverted this is 255, 153, 51, 200. Multiplying back
    // gives 153 x 200 / 255 = 120, the green value.
    const int k = 255 - std::max({r, g, b});
    std::array<int, 4> ink = {0, 0, 0, k};
    // Pure black has k = 255, and the divisions would be by zero. The inks stay 0, 0, 0, 255.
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

// A multiple of 16, so that a patch covers whole 16 x 16 units even with 4:2:0 chroma and no block
// mixes two colours. At 1/8 a patch is still 4 x 4 pixels.
const int PatchSide = 32;

// A row of 32 x 32 colour patches, sampled at the centre of each.
RawJpeg patches(const QList<QRgb> &colours, J_COLOR_SPACE input, J_COLOR_SPACE stored, bool adobeMarker = true)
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
                // The marker decides how the inks are stored: inverted with it, plain without it.
                // The two must go together for the reader to get the colours right.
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

QRgb patchAt(const QImage &image, int index)
{
    return image.pixel(index * PatchSide + PatchSide / 2, PatchSide / 2);
}

RawJpeg rawFromImage(const QImage &image, int quality)
{
    // Keeps the defaults of RawJpeg for the rest: RGB in, YCbCr with 4:2:0 stored, no script.
    // Tests change sampling, scans or restarts on the result before encoding it.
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

QImage quadrants(QSize size, QRgb topLeft, QRgb topRight, QRgb bottomLeft, QRgb bottomRight)
{
    QImage image(size, QImage::Format_RGB32);
    // Halves are rounded down, so an odd size gives the extra column to the right and the extra
    // row to the bottom: 37 x 21 splits at 18 and 10.
    const int hw = size.width() / 2, hh = size.height() / 2;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, y < hh ? (x < hw ? topLeft : topRight) : (x < hw ? bottomLeft : bottomRight));
    return image;
}

// Smooth shades with fine detail, so the encoder has something to lose.
// Smooth, so a box average and a resample of the whole picture can be compared; an odd width
// pads every BMP row.
QImage smoothPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(),
                                      int(128 + 100 * std::sin(x / 9.0) * std::cos(y / 7.0))));
    return image;
}

QByteArray smoothBmp(QSize size)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Goes through Qt's BMP writer, which stores an RGB32 picture as 24-bit rows, the bottom row
    // first.
    smoothPicture(size).save(&buffer, "BMP");
    return buffer.data();
}

QImage textured(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // Red and green are ramps, while the blue term jumps from pixel to pixel. That leaves strong
    // fine detail in the coefficients, so a lost scan or a coarser table shows up in the
    // measurements.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 255) / size.width(), (y * 255) / size.height(), ((x * 7) ^ (y * 13)) & 0xFF));
    return image;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    // Each channel is held to the tolerance by itself; differences are not added up.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

int largestChannelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QString describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// A macro, because QVERIFY2 returns from the function it stands in and reports that place in the
// log. As a function it would merely end itself and let the test go on. Both picture arguments
// appear twice in the expansion, so they must be free of side effects.
#define VERIFY_NEAR(actual, expected, tolerance)                                                               \
    QVERIFY2(near((actual), (expected), (tolerance)),                                                           \
             qPrintable(QStringLiteral("%1 is not near %2").arg(describe(actual), describe(expected))))

// RGB32 promises an opaque fourth byte; later blending and comparisons rely on it.
bool isOpaqueRgb32(const QImage &image)
{
    if (image.format() != QImage::Format_RGB32)
        return false;
    for (int y = 0; y < image.height(); ++y) {
        // Reads the raw rows, since QImage::pixel fills in the alpha of an RGB32 picture and would
        // report 255 whatever is stored.
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

// Every scan decoded, at scaleNum/8, with the decoder's settings: what the partial
// progressive decode has to match.
QImage decodeAllScans(const QByteArray &jpeg, unsigned int scaleNum)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = fixtureError;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Makes libjpeg write pixels in the memory order of QRgb, blue first on little-endian
    // machines, so that rows go straight into the image without a conversion.
    cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    // Output sides are rounded up: a 333 x 203 picture at scaleNum 1 comes out as 42 x 26.
    cinfo.scale_num = scaleNum;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = scaleNum < 8 ? FALSE : TRUE;
    // Smoothing estimates AC terms that have not arrived in full. Switched off, the reference
    // holds what the scans really contain.
    cinfo.do_block_smoothing = FALSE;
    // Buffered mode is not asked for, so this call takes in all scans of a progressive file before
    // the first row comes out.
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
std::optional<QImage> readDcScans(const QByteArray &jpeg)
{
    struct Err {
        // Must stay the first member: the handler gets a pointer to the libjpeg part and casts it
        // back to the whole struct to reach the jump buffer.
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    } err;
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Err *>(c->err)->jump, 1); };
    err.pub.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&cinfo);
    std::optional<QImage> image;
    // A libjpeg error jumps back here with 1, the block is skipped and image is still empty. Both
    // ways lead to the destroy call below. The image is declared before setjmp and assigned last,
    // so its value is certain after a jump.
    if (setjmp(err.jump) == 0) {
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        // The header has to be read first, as the DC reader takes size, components and tables from
        // cinfo.
        image = JpegDecoder::decodeDcScans(jpeg, cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return image;
}

double psnr(const QImage &a, const QImage &b)
{
    // Averages the squared error over all three channels. An error of 1 everywhere gives 48.1 dB,
    // and 40 dB corresponds to about 2.5. The loops follow the size of a, so tests compare the
    // sizes beforehand.
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += double(d) * d;
        }
    const double mse = squares / (3.0 * a.width() * a.height());
    // Identical pictures would divide by zero and get 99 instead. For 160 x 120 a single channel
    // off by one gives about 96 dB, so 99 there means equal.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int frameType(const QByteArray &jpeg)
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

Layout layoutOf(const QByteArray &jpeg)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = fixtureError;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    // Reads up to the first scan and decodes nothing, which is enough as long as the quantisation
    // tables stand before it.
    jpeg_read_header(&cinfo, TRUE);
    Layout layout;
    layout.components = cinfo.num_components;
    layout.lumaH = cinfo.comp_info[0].h_samp_factor;
    layout.lumaV = cinfo.comp_info[0].v_samp_factor;
    for (int k = 0; k < 64; ++k) {
        // A component names its table by number, and luma and chroma may share one, so the lookup
        // goes through the component. A grey picture has no second component and leaves
        // chromaSteps at zero.
        layout.lumaSteps[size_t(k)] = cinfo.quant_tbl_ptrs[cinfo.comp_info[0].quant_tbl_no]->quantval[k];
        if (cinfo.num_components > 1)
            layout.chromaSteps[size_t(k)] = cinfo.quant_tbl_ptrs[cinfo.comp_info[1].quant_tbl_no]->quantval[k];
    }
    jpeg_destroy_decompress(&cinfo);
    return layout;
}


} // namespace

class TestCodec : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts over the whole run, so every stored file gets a fresh name and no test can read or
    // overwrite another's input.
    int m_fileCount = 0;
    // Keyed by width and height as a pair, which has the ordering a std::map needs.
    std::map<std::pair<int, int>, QByteArray> m_plainJpegs;

    QString store(const QByteArray &bytes, const QString &suffix = QStringLiteral(".jpg"))
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1%2").arg(++m_fileCount).arg(suffix));
        QFile file(path);
        // Ends the program instead of using QVERIFY, whose plain return does not fit a function
        // with a result.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

    // A flat grey picture of the given size, made once.
    const QByteArray &plainJpeg(QSize size)
    {
        // The lookup creates an empty entry for a new size, and empty is what triggers the
        // encoding. The returned reference stays valid because later insertions into a std::map do
        // not move its elements. Large pictures such as 4000 x 3000 are asked for by many rows.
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
        // The default minimum is an invalid size, which asks for the full picture.
        return SourceImage::open(store(bytes)).decode(minimum);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // ---- Writer --------------------------------------------------------------------------

    void encodeCropsAndPads_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("progressive");
        const QImage four = quadrants(QSize(64, 64), Red, Green, Blue, Dark);
        QTest::newRow("exact, baseline") << four << 64 << 64 << false;
        QTest::newRow("exact, progressive") << four << 64 << 64 << true;
        QTest::newRow("top-left crop") << four << 48 << 48 << false;
        QTest::newRow("padded right and below") << four << 96 << 80 << false;
        QTest::newRow("padded, progressive") << four << 96 << 80 << true;
        QTest::newRow("wider, shorter") << four << 90 << 40 << false;
        QTest::newRow("odd size") << four << 17 << 9 << false;
        QTest::newRow("one pixel") << four << 1 << 1 << false;
        // 65500 is the largest side accepted; encodeRejectsBadArguments tries one more.
        QTest::newRow("longest side") << four << 65500 << 1 << false;
        // A null image has an empty rectangle, so every sample point counts as padding and has to
        // be white.
        QTest::newRow("no image is all white") << QImage() << 40 << 24 << false;
        QTest::newRow("24-bit input") << four.convertToFormat(QImage::Format_RGB888) << 96 << 80 << false;
        QTest::newRow("premultiplied input") << four.convertToFormat(QImage::Format_ARGB32_Premultiplied) << 48 << 80
                                             << true;
        QTest::newRow("indexed input") << four.convertToFormat(QImage::Format_Indexed8) << 90 << 48 << false;
    }
    void encodeCropsAndPads()
    {
        QFETCH(QImage, image);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, progressive);
        const QByteArray jpeg = encodeJpeg(image, width, height, 90, progressive);
        const QImage decoded = QImage::fromData(jpeg, "JPEG"); // Qt's reader, independent of ours
        QCOMPARE(decoded.size(), QSize(width, height));
        // Points inside each quadrant plus some beyond 64 x 64. In the 96 x 80 rows (80, 16) lies
        // right of the picture and (16, 72) below it, so both must be white. Points outside a
        // small output are skipped, which leaves just (0, 0) for the one pixel row.
        const QList<QPoint> samples = {{0, 0}, {16, 16}, {40, 16}, {16, 40}, {40, 40}, {80, 16}, {16, 72}, {80, 72}};
        for (const QPoint &p : samples) {
            if (!decoded.rect().contains(p))
                continue;
            QRgb expected = White;
            if (image.rect().contains(p))
                expected = p.y() < 32 ? (p.x() < 32 ? Red : Green) : (p.x() < 32 ? Blue : Dark);
            VERIFY_NEAR(decoded.pixel(p), expected, 12);
        }
    }

    void encodeFlattensAlphaOnWhite()
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(qRgba(255, 0, 0, 128));
        const QImage decoded = QImage::fromData(encodeJpeg(image, 32, 32, 95, false), "JPEG");
        // Half-transparent red over white: red stays 255, green and blue become 255 x (255 - 128)
        // / 255 = 127.
        VERIFY_NEAR(decoded.pixel(16, 16), qRgb(255, 127, 127), 6);
    }

    void encodeStreamLayout_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("frameCode");
        QTest::newRow("baseline") << false << 0xC0;
        QTest::newRow("progressive") << true << 0xC2;
    }
    void encodeStreamLayout()
    {
        QFETCH(bool, progressive);
        QFETCH(int, frameCode);
        const QImage image = textured(QSize(160, 120));
        const QByteArray jpeg = encodeJpeg(image, 160, 120, 80, progressive);

        const Marker frame = frameHeader(jpeg);
        QCOMPARE(frame.code, frameCode);
        // The payload without its length bytes. Bytes 0 to 4 hold precision, height and width,
        // byte 5 the component count; then each component takes three bytes (id, sampling, table),
        // which puts the sampling bytes at 7, 10 and 13.
        const QByteArray sof = jpeg.mid(frame.offset + 4, frame.length - 2);
        QCOMPARE(int(uchar(sof[5])), 3);    // Y, Cb, Cr
        QCOMPARE(int(uchar(sof[7])), 0x22); // luma 2 x 2: chroma is 4:2:0
        QCOMPARE(int(uchar(sof[10])), 0x11);
        QCOMPARE(int(uchar(sof[13])), 0x11);

        // Only the JFIF header: no EXIF, ICC or comment segments.
        QList<int> appCodes;
        for (const Marker &m : markersUpToScan(jpeg))
            if ((m.code >= 0xE0 && m.code <= 0xEF) || m.code == 0xFE)
                appCodes.append(m.code);
        QCOMPARE(appCodes, QList<int>{0xE0});
        QCOMPARE(jpeg.mid(markersUpToScan(jpeg).first().offset + 4, 5), QByteArray("JFIF\0", 5));

        if (!progressive) {
            // Tables fitted to the picture beat the standard ones on the same coefficients.
            RawJpeg standard = rawFromImage(image, 80);
            // The comparison file uses the same quality and sampling but the standard Huffman
            // tables, as optimize is off in RawJpeg by default.
            QVERIFY(jpeg.size() < encodeWithLibjpeg(standard).size());
        }
    }

    void encodeQualityChangesSize()
    {
        const QImage image = textured(QSize(160, 120));
        const qsizetype low = encodeJpeg(image, 160, 120, 10, false).size();
        const qsizetype middle = encodeJpeg(image, 160, 120, 50, false).size();
        const qsizetype high = encodeJpeg(image, 160, 120, 95, false).size();
        QVERIFY2(low < middle && middle < high, qPrintable(QStringLiteral("%1 %2 %3").arg(low).arg(middle).arg(high)));
    }

    void encodeRejectsBadArguments_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("quality");
        // The rows step just outside each accepted range: sides run from 1 to 65500 and quality
        // from 1 to 100.
        QTest::newRow("zero width") << 0 << 10 << 80;
        QTest::newRow("negative height") << 10 << -1 << 80;
        QTest::newRow("width over 65500") << 65501 << 10 << 80;
        QTest::newRow("height over 65500") << 10 << 65501 << 80;
        QTest::newRow("quality 0") << 10 << 10 << 0;
        QTest::newRow("quality 101") << 10 << 10 << 101;
    }
    void encodeRejectsBadArguments()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, quality);
        const QImage image = quadrants(QSize(16, 16), Red, Green, Blue, White);
        try {
            encodeJpeg(image, width, height, quality, false);
            QFAIL("encodeJpeg accepted the arguments");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(InvalidPropertyValue));
            // The writer reports under its own source name, and saveReportsFileFailureAsWriter
            // expects the same name for a file error.
            QCOMPARE(f.source(), QStringLiteral("DCSavetoJPEG"));
        }
    }

    void saveWritesFile_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("frameCode");
        QTest::newRow("baseline") << false << 0xC0;
        QTest::newRow("progressive") << true << 0xC2;
    }
    void saveWritesFile()
    {
        QFETCH(bool, progressive);
        QFETCH(int, frameCode);
        const QString path = m_dir.filePath(QStringLiteral("saved.jpeg"));
        // Staging prepares the file, and publish puts it under its name. Both rows use one name,
        // so the second has to replace the file left by the first.
        stageJpeg(path, encodeJpeg(quadrants(QSize(64, 64), Red, Green, Blue, White), 50, 40, 85, progressive)).publish();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(frameType(bytes), frameCode);
        QCOMPARE(QImage::fromData(bytes, "JPEG").size(), QSize(50, 40));
    }

    void saveReportsFileFailureAsWriter()
    {
        const QString path = m_dir.filePath(QStringLiteral("no such folder/s.jpeg"));
        try {
            // The error is expected from staging already; publish is not called.
            stageJpeg(path, encodeJpeg(quadrants(QSize(8, 8), Red, Green, Blue, White), 8, 8, 80, false));
            QFAIL("saved into a missing folder");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(PathNotFound));
            QCOMPARE(f.source(), QStringLiteral("DCSavetoJPEG"));
        }
    }

    // ---- Reader: JPEG --------------------------------------------------------------------

    void decodeChoosesDctScale_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("expected");
        const QSize photo(4000, 3000);
        // The reader is to pick the smallest n/8 whose output covers the minimum in both
        // directions. 4000 x 3000 at 1/8 is 500 x 375, which covers 200 x 150 and exactly 500 x
        // 375; one pixel more in width needs 2/8.
        QTest::newRow("1/8 covers the minimum") << photo << 1 << QSize(200, 150) << QSize(500, 375);
        QTest::newRow("exact 1/8 output") << photo << 1 << QSize(500, 375) << QSize(500, 375);
        QTest::newRow("one pixel more needs 2/8") << photo << 1 << QSize(501, 375) << QSize(1000, 750);
        // 3/8 gives a height of 1125, short of 1200, so 4/8 is needed although the width would be
        // content with 1/8.
        QTest::newRow("height decides") << photo << 1 << QSize(10, 1200) << QSize(2000, 1500);
        QTest::newRow("7/8") << photo << 1 << QSize(3001, 1) << QSize(3500, 2625);
        QTest::newRow("empty minimum is full size") << photo << 1 << QSize() << photo;
        QTest::newRow("zero minimum is full size") << photo << 1 << QSize(0, 0) << photo;
        QTest::newRow("minimum of the full size") << photo << 1 << photo << photo;
        QTest::newRow("minimum beyond the picture") << photo << 1 << QSize(9000, 10) << photo;
        // Sides round up: 1001 / 8 = 125.1 becomes 126 and 999 / 8 = 124.9 becomes 125. Rounding
        // down would miss the minimum by one pixel and go to 2/8 for nothing.
        QTest::newRow("odd size rounds up") << QSize(1001, 999) << 1 << QSize(126, 125) << QSize(126, 125);
        QTest::newRow("odd size, next step") << QSize(1001, 999) << 1 << QSize(127, 1) << QSize(251, 250);
        QTest::newRow("on its side, minimum fits 1/8") << photo << 6 << QSize(375, 500) << QSize(375, 500);
        // Shown upright, 1/8 is 375 x 500, too narrow for a width of 500, so 2/8 is taken.
        // Compared before turning, 500 x 375 would wrongly have been enough.
        QTest::newRow("on its side, compared after turning") << photo << 6 << QSize(500, 375) << QSize(750, 1000);
        QTest::newRow("on its side, full") << photo << 8 << QSize() << QSize(3000, 4000);
    }
    void decodeChoosesDctScale()
    {
        QFETCH(QSize, stored);
        QFETCH(int, orientation);
        QFETCH(QSize, minimum);
        QFETCH(QSize, expected);
        QByteArray jpeg = plainJpeg(stored);
        if (orientation != 1)
            jpeg = withSegment(jpeg, exifSegment(orientation, false));
        const SourceImage source = SourceImage::open(store(jpeg));
        const QImage decoded = source.decode(minimum);
        QCOMPARE(decoded.size(), expected);
        QVERIFY(isOpaqueRgb32(decoded));
    }

    void decodeAppliesOrientation_data()
    {
        QTest::addColumn<QByteArray>("exif");
        // Which stored corner shows at the top-left, top-right, bottom-left and bottom-right:
        // stored corners are R(ed), G(reen), B(lue), W(hite) in that order.
        QTest::addColumn<QString>("corners");
        QTest::addColumn<bool>("sideways");
        QTest::newRow("1 normal") << exifSegment(1, false) << "RGBW" << false;
        QTest::newRow("2 mirrored") << exifSegment(2, false) << "GRWB" << false;
        QTest::newRow("3 upside down") << exifSegment(3, false) << "WBGR" << false;
        QTest::newRow("4 flipped") << exifSegment(4, false) << "BWRG" << false;
        QTest::newRow("5 transposed") << exifSegment(5, false) << "RBGW" << true;
        // Orientation 6 turns the stored picture a quarter to the right: the stored bottom left
        // corner, blue, arrives at the top left, and red moves to the top right.
        QTest::newRow("6 turn right") << exifSegment(6, false) << "BRWG" << true;
        QTest::newRow("7 transversed") << exifSegment(7, false) << "WGBR" << true;
        QTest::newRow("8 turn left") << exifSegment(8, false) << "GWRB" << true;
        QTest::newRow("6, big-endian EXIF") << exifSegment(6, true) << "BRWG" << true;
        QTest::newRow("3, big-endian EXIF") << exifSegment(3, true) << "WBGR" << false;
        QTest::newRow("8 stored as LONG") << exifSegment(8, true, false, true) << "GWRB" << true;
        QTest::newRow("no EXIF") << QByteArray() << "RGBW" << false;
        QTest::newRow("0 is out of range") << exifSegment(0, false) << "RGBW" << false;
        QTest::newRow("9 is out of range") << exifSegment(9, false) << "RGBW" << false;
        // The tag stands in IFD 1 alone, behind an empty IFD 0, and must have no effect.
        QTest::newRow("thumbnail's orientation is not the photo's") << exifSegment(6, false, true) << "RGBW" << false;
    }
    void decodeAppliesOrientation()
    {
        QFETCH(QByteArray, exif);
        QFETCH(QString, corners);
        QFETCH(bool, sideways);
        // Not square, so that a missing turn shows in the size and not just in the colours.
        const QSize stored(96, 64);
        QByteArray jpeg = encodeJpeg(quadrants(stored, Red, Green, Blue, White), 96, 64, 95, false);
        if (!exif.isEmpty())
            jpeg = withSegment(jpeg, exif);
        const SourceImage source = SourceImage::open(store(jpeg));
        const QSize shown = sideways ? stored.transposed() : stored;
        QCOMPARE(source.size(), shown);

        const QImage decoded = source.decode();
        QCOMPARE(decoded.size(), shown);
        QVERIFY(isOpaqueRgb32(decoded));
        const std::map<QChar, QRgb> colours = {{'R', Red}, {'G', Green}, {'B', Blue}, {'W', White}};
        const int w = shown.width(), h = shown.height();
        // Eight pixels in from each corner, in the order of the letters in corners: top left, top
        // right, bottom left, bottom right.
        const QList<QPoint> where = {{8, 8}, {w - 9, 8}, {8, h - 9}, {w - 9, h - 9}};
        for (int i = 0; i < 4; ++i)
            VERIFY_NEAR(decoded.pixel(where[i]), colours.at(corners[i]), 12);

        // Reduced decodes are turned the same way.
        const QImage reduced = source.decode(shown / 4);
        QCOMPARE(reduced.size(), shown / 4);
        const int rw = reduced.width(), rh = reduced.height();
        const QList<QPoint> reducedWhere = {{2, 2}, {rw - 3, 2}, {2, rh - 3}, {rw - 3, rh - 3}};
        for (int i = 0; i < 4; ++i)
            VERIFY_NEAR(reduced.pixel(reducedWhere[i]), colours.at(corners[i]), 16);
    }

    void decodeColourModels_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("grey");
        // The test function repeats this list in the same order, because the patches are looked up
        // by index.
        const QList<QRgb> colours = {Red, Green, Blue, qRgb(200, 120, 40), qRgb(64, 64, 64)};
        QTest::newRow("YCbCr") << encodeWithLibjpeg(patches(colours, JCS_RGB, JCS_YCbCr)) << false;
        QTest::newRow("RGB without transform") << encodeWithLibjpeg(patches(colours, JCS_RGB, JCS_RGB)) << false;
        QTest::newRow("greyscale") << encodeWithLibjpeg(patches(colours, JCS_GRAYSCALE, JCS_GRAYSCALE)) << true;
        QTest::newRow("Adobe CMYK, inverted") << encodeWithLibjpeg(patches(colours, JCS_CMYK, JCS_CMYK)) << false;
        QTest::newRow("Adobe YCCK, inverted") << encodeWithLibjpeg(patches(colours, JCS_CMYK, JCS_YCCK)) << false;
        // Without the marker the inks are stored plain. Inverting them anyway would turn light
        // patches dark.
        QTest::newRow("plain CMYK without Adobe marker")
            << encodeWithLibjpeg(patches(colours, JCS_CMYK, JCS_CMYK, false)) << false;
    }
    void decodeColourModels()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, grey);
        const QList<QRgb> colours = {Red, Green, Blue, qRgb(200, 120, 40), qRgb(64, 64, 64)};
        const QImage decoded = openAndDecode(jpeg);
        QVERIFY(isOpaqueRgb32(decoded));
        for (int i = 0; i < colours.size(); ++i) {
            const int g = qGray(colours[i]);
            VERIFY_NEAR(patchAt(decoded, i), grey ? qRgb(g, g, g) : colours[i], 8);
        }
        // A reduced decode goes through the same conversion.
        const QImage reduced = openAndDecode(jpeg, decoded.size() / 8);
        QCOMPARE(reduced.size(), decoded.size() / 8);
        const int g = qGray(colours[3]);
        // At 1/8 the five patches are 4 pixels wide each, so x = 3 x 4 + 2 = 14 lies in the middle
        // of the fourth.
        VERIFY_NEAR(reduced.pixel(3 * 4 + 2, 2), grey ? qRgb(g, g, g) : colours[3], 10);
    }

    void decodeConvertsIccProfiles_data()
    {
        QTest::addColumn<QByteArray>("icc");
        QTest::addColumn<bool>("converts");
        QTest::newRow("untagged") << QByteArray() << false;
        QTest::newRow("sRGB") << QColorSpace(QColorSpace::SRgb).iccProfile() << false;
        QTest::newRow("Adobe RGB") << QColorSpace(QColorSpace::AdobeRgb).iccProfile() << true;
        QTest::newRow("ProPhoto RGB") << QColorSpace(QColorSpace::ProPhotoRgb).iccProfile() << true;
        // Not a readable profile. The picture still has to open and must come out just as it does
        // without one.
        QTest::newRow("broken profile is ignored") << QByteArray(300, 'x') << false;
    }
    void decodeConvertsIccProfiles()
    {
        QFETCH(QByteArray, icc);
        QFETCH(bool, converts);
        const QList<QRgb> colours = {qRgb(60, 200, 60), qRgb(200, 120, 40), qRgb(128, 128, 128)};
        RawJpeg raw = patches(colours, JCS_RGB, JCS_YCbCr);
        // The same patches without a profile give the values as stored. The tagged decode has to
        // equal them, or equal them after Qt's own conversion to sRGB.
        const QImage untagged = openAndDecode(encodeWithLibjpeg(raw));
        raw.icc = icc;
        const QImage decoded = openAndDecode(encodeWithLibjpeg(raw));
        QVERIFY(isOpaqueRgb32(decoded));
        QCOMPARE(decoded.size(), untagged.size());
        if (!converts) {
            // Compared exactly, since a profile that needs no conversion must not cause even
            // rounding changes.
            for (int i = 0; i < colours.size(); ++i)
                QCOMPARE(describe(patchAt(decoded, i)), describe(patchAt(untagged, i)));
            return;
        }
        const QColorTransform toSrgb = QColorSpace::fromIccProfile(icc).transformationToColorSpace(QColorSpace::SRgb);
        int change = 0;
        for (int i = 0; i < colours.size(); ++i) {
            VERIFY_NEAR(patchAt(decoded, i), toSrgb.map(patchAt(untagged, i)), 3);
            change = std::max(change, largestChannelDifference(patchAt(decoded, i), patchAt(untagged, i)));
        }
        // Makes sure the profile has a visible effect on these colours. Were the change small, the
        // check with tolerance 3 would pass without a conversion too.
        QVERIFY2(change >= 20, qPrintable(QStringLiteral("largest change %1").arg(change)));
    }

    void decodeScanLimit_data()
    {
        QTest::addColumn<int>("scans");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ordinary progression") << 10 << true;
        // The limit lies between this row and the next; 690 comes close to the 694 scans the
        // script can produce.
        QTest::newRow("500 scans") << 500 << true;
        QTest::newRow("501 scans") << 501 << false;
        QTest::newRow("690 scans") << 690 << false;
    }
    void decodeScanLimit()
    {
        QFETCH(int, scans);
        QFETCH(bool, accepted);
        // A flat patch has no AC content, so its value is the same however many scans follow the
        // DC scan.
        RawJpeg raw = patches({qRgb(90, 90, 90)}, JCS_GRAYSCALE, JCS_GRAYSCALE);
        raw.scans = scans;
        const QByteArray jpeg = encodeWithLibjpeg(raw);
        QCOMPARE(frameType(jpeg), 0xC2);
        const QString path = store(jpeg);
        // Outside the try block on purpose: opening has to work for each row, and too many scans
        // may be refused by decode alone.
        const SourceImage source = SourceImage::open(path);
        try {
            const QImage decoded = source.decode();
            QVERIFY(accepted);
            VERIFY_NEAR(decoded.pixel(16, 16), qRgb(90, 90, 90), 4);
        } catch (const Failure &f) {
            QVERIFY2(!accepted, qPrintable(f.description()));
            QCOMPARE(f.number(), int(InvalidPicture));
            QVERIFY(f.description().contains(path));
        }
    }

    // Every header check runs before a pixel buffer exists: under the sanitiser build a huge
    // allocation would abort the test.
    void decodeRefusesHugePictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("size");
        const QImage tiny = quadrants(QSize(16, 16), Red, Green, Blue, White);
        // Changes the size in the header and leaves the data as it is. The file stays tiny while
        // it claims 3.6 thousand million pixels, or 14.4 GB at four bytes each.
        const QByteArray baseline = TestFiles::withFrameSize(encodeJpeg(tiny, 16, 16, 80, false), 60000, 60000);
        const QByteArray progressive = TestFiles::withFrameSize(encodeJpeg(tiny, 16, 16, 80, true), 60000, 60000);
        QTest::newRow("full size") << baseline << ".jpg" << QSize() << QSize(60000, 60000);
        // The minimum is exactly the 4/8 output, still 900 million pixels, so the bound has to
        // look at the reduced size and not just pass every reduced decode.
        QTest::newRow("half size still too big") << baseline << ".jpg" << QSize(30000, 30000) << QSize(60000, 60000);
        // Small output, but libjpeg would have to hold every coefficient of the frame.
        QTest::newRow("progressive, reduced") << progressive << ".jpg" << QSize(100, 100) << QSize(60000, 60000);
        QTest::newRow("on its side") << withSegment(TestFiles::withFrameSize(baseline, 40000, 20000), exifSegment(6, false))
                                     << ".jpg" << QSize() << QSize(20000, 40000);

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "BMP");
        QByteArray bmp = buffer.data();
        // Within the sides Qt's BMP reader accepts (16384), over our bound.
        qToLittleEndian<qint32>(12000, bmp.data() + 18);
        // Bytes 18 and 22 of a BMP hold width and height, each a little-endian 32-bit number.
        qToLittleEndian<qint32>(12000, bmp.data() + 22);
        QTest::newRow("BMP") << bmp << ".bmp" << QSize() << QSize(12000, 12000);
    }
    void decodeRefusesHugePictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, suffix);
        QFETCH(QSize, minimum);
        QFETCH(QSize, size);
        const QString path = store(bytes, suffix);
        const SourceImage source = SourceImage::open(path);
        // The size is known after opening. It is decoding that has to refuse.
        QCOMPARE(source.size(), size);
        try {
            source.decode(minimum);
            QFAIL("decoded a picture over the bound");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(OutOfMemory));
            QVERIFY2(f.description().contains(path), qPrintable(f.description()));
            // The text has to name the size as shown, with the sides already swapped for the
            // picture on its side.
            const QString pixels = QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
            QVERIFY2(f.description().contains(pixels), qPrintable(f.description()));
        }
    }

    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("opens");
        const QImage image = textured(QSize(160, 120));
        const QByteArray baseline = encodeJpeg(image, 160, 120, 90, false);
        const QByteArray progressive = encodeJpeg(image, 160, 120, 90, true);
        const int scan = findMarker(baseline, {0xDA}).offset;
        const Marker firstScan = findMarker(progressive, {0xDA});
        // Halfway between the end of the scan header and the end of its data, so the cut falls
        // inside entropy-coded bytes.
        const int insideFirstScan = (firstScan.offset + 2 + firstScan.length + endOfFirstScan(progressive)) / 2;
        QByteArray badTable = baseline;
        // Behind the marker, the length, the component count and the first component's id comes
        // the byte naming its tables: 0x33 asks for DC table 3 and AC table 3.
        badTable[scan + 6] = char(0x33); // first component asks for Huffman tables never defined

        // The last column says where the failure comes: false when opening refuses the file, true
        // when the header is fine and decoding finds the damage.
        QTest::newRow("empty") << QByteArray() << int(InvalidPicture) << false;
        QTest::newRow("text") << QByteArray("these are not the pixels you are looking for") << int(InvalidPicture)
                              << false;
        QTest::newRow("start marker then zeros") << QByteArray("\xFF\xD8") + QByteArray(200, '\0')
                                                 << int(InvalidPicture) << false;
        QTest::newRow("cut inside the header") << baseline.left(scan / 2) << int(InvalidPicture) << false;
        // The size field can say 65535, but libjpeg stops at 65500. This one is reported as too
        // big, not as damaged.
        QTest::newRow("frame over 65500 pixels") << TestFiles::withFrameSize(baseline, 65535, 100) << int(OutOfMemory) << false;
        QTest::newRow("baseline cut in the scan") << baseline.left(baseline.size() * 6 / 10) << int(InvalidPicture)
                                                  << true;
        QTest::newRow("progressive cut inside a scan") << progressive.left(insideFirstScan) << int(InvalidPicture)
                                                       << true;
        QTest::newRow("progressive cut after a scan") << progressive.left(endOfFirstScan(progressive))
                                                      << int(InvalidPicture) << true;
        QTest::newRow("undefined Huffman table") << badTable << int(InvalidPicture) << true;
        QTest::newRow("BMP signature only") << QByteArray("BM") + QByteArray(20, '\x01') << int(InvalidPicture)
                                            << false;
    }
    void refusesDamagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, number);
        QFETCH(bool, opens);
        const QString path = store(bytes);
        // Set between the two calls, so the check at the end can tell a failure in open from one
        // in decode. The damage has to be noticed at the expected stage as well as with the
        // expected number.
        bool opened = false;
        try {
            const SourceImage source = SourceImage::open(path);
            opened = true;
            source.decode();
            QFAIL("damaged file decoded");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), number);
            QVERIFY2(f.description().contains(path), qPrintable(f.description()));
        }
        QCOMPARE(opened, opens);
    }

    // Scan data that ends early or is corrupt is refused even when an end marker follows, in
    // libjpeg's decode and in the DC reader alike; nothing is filled in with grey.
    void refusesScanDataEndingEarly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("minimum");
        const QImage image = textured(QSize(320, 240));
        const QByteArray baseline = encodeJpeg(image, 320, 240, 90, false);
        RawJpeg raw = rawFromImage(image, 85);
        raw.script = scanScript(QStringLiteral("a:0-0:0/1 0:1-5:0/2 2:1-63:0/1 1:1-63:0/1 0:6-63:0/2 "
                                               "0:1-63:2/1 a:0-0:1/0 2:1-63:1/0 1:1-63:1/0 0:1-63:1/0"));
        const QByteArray progressive = encodeWithLibjpeg(raw);
        const auto firstScan = scans(progressive).first();
        // Counted from 0 in the script above, scan 4 is luma 6-63 and the DC refinement is scan 6.
        // A cut inside scan 4 leaves the DC terms present but one bit short.
        const auto lumaBand = scans(progressive)[4]; // before the DC is refined
        raw.script = scanScript(QStringLiteral("0:0-0:0/0 1:0-0:0/0 2:0-0:0/0 0:1-63:0/0 1:1-63:0/0 2:1-63:0/0"));
        const QByteArray apart = encodeWithLibjpeg(raw);
        const auto chromaDc = scans(apart)[2];
        RawJpeg restarts = rawFromImage(image, 85);
        // With 16 x 16 units a row has 20 of them, so a restart marker follows every fourth. The
        // markers count D0 to D7 in turn; the fourth, D3, is changed to D5 below and breaks the
        // sequence without losing a byte.
        restarts.restartInterval = 4;
        QByteArray wrongRestart = encodeWithLibjpeg(restarts);
        const qsizetype rst = wrongRestart.indexOf(QByteArray("\xFF\xD3", 2));
        QVERIFY(rst > 0);
        wrongRestart[rst + 1] = char(0xD5);

        const QSize eighth(40, 30);
        QTest::newRow("baseline cut in half") << cutWithEnd(baseline, baseline.size() / 2) << QSize();
        QTest::newRow("baseline cut in half, reduced") << cutWithEnd(baseline, baseline.size() / 2) << eighth;
        QTest::newRow("progressive cut in half") << cutWithEnd(progressive, progressive.size() / 2) << QSize();
        QTest::newRow("progressive cut before the DC is refined, at 1/8")
            << cutWithEnd(progressive, (lumaBand.first + lumaBand.second) / 2) << eighth;
        QTest::newRow("progressive cut inside the DC scan, at 1/8")
            << cutWithEnd(progressive, (firstScan.first + firstScan.second) / 2) << eighth;
        // Takes out the second chroma component's DC scan, header and data, while its AC scan
        // stays. The stream is still well formed and ends regularly, so just the bookkeeping of
        // scans can notice.
        QTest::newRow("a component's DC scan missing, at 1/8")
            << apart.left(chromaDc.first) + apart.mid(chromaDc.second) << eighth;
        QTest::newRow("a component's DC scan missing")
            << apart.left(chromaDc.first) + apart.mid(chromaDc.second) << QSize();
        QTest::newRow("wrong restart marker") << wrongRestart << QSize();
        // A few hundred bytes claiming gigapixels: refused at once, not after a grey decode.
        QTest::newRow("65500 square over a tiny scan")
            << TestFiles::withFrameSize(cutWithEnd(baseline, scans(baseline).first().first + 200), 65500, 65500) << QSize(8000, 8000);
    }
    void refusesScanDataEndingEarly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, minimum);
        const QString path = store(bytes);
        const SourceImage source = SourceImage::open(path);
        try {
            source.decode(minimum);
            QFAIL("damaged scan data decoded");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(InvalidPicture));
            QVERIFY2(f.description().contains(path), qPrintable(f.description()));
        }
    }

    // Stray bytes before a marker, as some cameras write, lose nothing: the picture converts.
    void strayBytesBeforeMarkersConvert_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("baseline") << false << QSize();
        QTest::newRow("baseline, reduced") << false << QSize(40, 30);
        QTest::newRow("progressive") << true << QSize();
        QTest::newRow("progressive, at 1/8") << true << QSize(40, 30);
    }
    void strayBytesBeforeMarkersConvert()
    {
        QFETCH(bool, progressive);
        QFETCH(QSize, minimum);
        // Smooth, so the DC reader's chroma and libjpeg's agree closely.
        const QByteArray jpeg = encodeJpeg(TestFiles::gradient(QSize(320, 240)), 320, 240, 85, progressive);
        const QImage intact = openAndDecode(jpeg, minimum);
        const Marker table = findMarker(jpeg, {0xDB});
        QByteArray stray = jpeg;
        // Neither inserted run contains FF, so a reader looking for the next marker passes over
        // it. One stands before the end marker, the other before the first quantisation table.
        stray.insert(stray.size() - 2, QByteArray(5, '\0'));
        stray.insert(table.offset, QByteArray("\0\0\x11", 3));
        const QImage decoded = openAndDecode(stray, minimum);
        QCOMPARE(decoded.size(), intact.size());
        // The DC reader leaves such a stream to libjpeg, whose chroma upsampling differs a little.
        const double value = psnr(decoded, intact);
        // For a 40 x 30 result one channel off by one already gives about 84 dB, so 99 demands
        // equality there. Only the progressive file at 1/8 may differ, because another reader with
        // another chroma upsampling makes it.
        QVERIFY2(value >= (progressive && !minimum.isEmpty() ? 40 : 99), qPrintable(QStringLiteral("PSNR %1 dB").arg(value)));
    }

    void missingFileIs53()
    {
        try {
            SourceImage::open(m_dir.filePath(QStringLiteral("missing.jpg")));
            QFAIL("opened a missing file");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(FileNotFound));
        }
    }

    void openKeepsBytes()
    {
        // The added EXIF segment makes the check stricter: bytes must return the file as stored,
        // with its metadata, and not a cleaned copy.
        const QByteArray jpeg = withSegment(plainJpeg(QSize(40, 30)), exifSegment(6, false));
        const SourceImage source = SourceImage::open(store(jpeg));
        QVERIFY(source.isJpeg());
        QCOMPARE(source.bytes(), jpeg);
    }

    // ---- Reader: other formats -----------------------------------------------------------

    void decodeOtherFormats_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QByteArray>("format");
        // An odd width: 37 x 3 = 111 bytes are padded to 112 in a 24-bit BMP row, so wrong padding
        // would shear the picture.
        const QImage four = quadrants(QSize(37, 21), Red, Green, Blue, qRgb(10, 20, 30));
        QImage translucent(37, 21, QImage::Format_ARGB32);
        for (int y = 0; y < translucent.height(); ++y)
            for (int x = 0; x < translucent.width(); ++x)
                translucent.setPixel(x, y, qRgba(200, 40 + x, 10, x * 7));
        QTest::newRow("24-bit BMP") << four << QByteArray("BMP");
        QTest::newRow("8-bit BMP") << four.convertToFormat(QImage::Format_Indexed8) << QByteArray("BMP");
        QTest::newRow("PNG with alpha") << translucent << QByteArray("PNG");
    }
    void decodeOtherFormats()
    {
        QFETCH(QImage, image);
        QFETCH(QByteArray, format);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, format.constData()));
        // The suffix says nothing about the format, so the reader has to recognise it by content.
        const SourceImage source = SourceImage::open(store(buffer.data(), QStringLiteral(".img")));
        QVERIFY(!source.isJpeg());
        QCOMPARE(source.size(), image.size());
        const QImage decoded = source.decode();
        QVERIFY(isOpaqueRgb32(decoded));

        QImage expected(image.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        // Draws over white, the background expected for transparent pictures. The painter is a
        // temporary and ends with the statement, so the image is complete when it is compared. The
        // two blends may round differently, hence the tolerance of 1.
        QPainter(&expected).drawImage(0, 0, image);
        QCOMPARE(decoded.size(), expected.size());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                VERIFY_NEAR(decoded.pixel(x, y), expected.pixel(x, y), 1);
    }

    // A reduced progressive decode reads only the scans holding the coefficients its IDCT
    // uses, and must give what decoding every scan gives.
    void partialProgressiveMatchesAllScans_data()
    {
        QTest::addColumn<int>("lumaSampling");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<int>("scaleNum");
        // Scans "c:Ss-Se:Ah/Al", c = component (a = Y, Cb and Cr together).
        const QString standard = QStringLiteral("a:0-0:0/1 0:1-5:0/2 2:1-63:0/1 1:1-63:0/1 0:6-63:0/2 "
                                                "0:1-63:2/1 a:0-0:1/0 2:1-63:1/0 1:1-63:1/0 0:1-63:1/0");
        // Luma complete before the chroma has even its DC.
        const QString chromaLast = QStringLiteral("0:0-0:0/0 0:1-9:0/0 0:10-63:0/0 1:0-0:0/1 2:0-0:0/0 "
                                                  "1:1-63:0/0 1:0-0:1/0 2:1-63:0/0");
        // The last Y band lies past what 3/8 reads, but the refinement over every band needs it.
        const QString refinedAcross = QStringLiteral("a:0-0:0/1 0:1-5:0/2 0:6-12:0/2 0:13-63:0/2 1:1-63:0/0 "
                                                     "2:1-63:0/0 0:1-63:2/1 a:0-0:1/0 0:1-63:1/0");
        QTest::newRow("4:4:4, 1/8") << 1 << standard << QSize(40, 30) << 1;
        QTest::newRow("4:2:0, 2/8") << 2 << standard << QSize(80, 60) << 2;
        // 2/8 would be 80 x 60, too small for 100 x 75, so 3/8 is used. scaleNum has to name the
        // scale that the minimum leads to, or the two pictures differ in size.
        QTest::newRow("4:4:4, 3/8") << 1 << standard << QSize(100, 75) << 3;
        QTest::newRow("chroma scans last, 4:4:4, 3/8") << 1 << chromaLast << QSize(100, 75) << 3;
        // 2/8 with the high luma band in a scan of its own.
        QTest::newRow("chroma scans last, 4:4:4, 2/8") << 1 << chromaLast << QSize(80, 60) << 2;
        QTest::newRow("refinement across the band, 3/8") << 1 << refinedAcross << QSize(100, 75) << 3;
    }
    void partialProgressiveMatchesAllScans()
    {
        QFETCH(int, lumaSampling);
        QFETCH(QString, script);
        QFETCH(QSize, minimum);
        QFETCH(int, scaleNum);
        // The textured picture has content in the high coefficients, so leaving out a scan that is
        // needed lowers the PSNR clearly.
        RawJpeg raw = rawFromImage(textured(QSize(320, 240)), 85);
        raw.lumaSampling = lumaSampling;
        raw.script = scanScript(script);
        const QByteArray jpeg = encodeWithLibjpeg(raw);
        QCOMPARE(frameType(jpeg), 0xC2);
        const QImage partial = openAndDecode(jpeg, minimum);
        const QImage whole = decodeAllScans(jpeg, unsigned(scaleNum));
        QCOMPARE(partial.size(), whole.size());
        const double value = psnr(partial, whole);
        // 50 dB allows a mean squared error of about 0.65, less than one step per channel.
        QVERIFY2(value >= 50, qPrintable(QStringLiteral("PSNR %1 dB").arg(value)));
    }

    // At 1/8 a progressive picture is made from its DC scans alone: what libjpeg gives from
    // every scan, exactly for full-resolution components, closely for subsampled chroma
    // (upsampled from the blocks' DC terms).
    void dcScansGiveTheEighth_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("exact");
        // At 1/8 the size is 42 x 26, rounded up from 41.6 and 25.4, so the last column and row
        // come from blocks that the picture fills only in part.
        const QImage picture = TestFiles::gradient(QSize(333, 203)); // sides not multiples of 16
        const auto progressive = [&](int h, int v, const QString &script = QString(), int restart = 0) {
            RawJpeg raw = rawFromImage(picture, 85);
            raw.lumaSampling = h;
            raw.lumaSamplingV = v;
            raw.restartInterval = restart;
            if (script.isEmpty()) {
                raw.script = scanScript(QStringLiteral("a:0-0:0/1 0:1-5:0/2 2:1-63:0/1 1:1-63:0/1 0:6-63:0/2 "
                                                       "0:1-63:2/1 a:0-0:1/0 2:1-63:1/0 1:1-63:1/0 0:1-63:1/0"));
            } else {
                raw.script = scanScript(script);
            }
            return encodeWithLibjpeg(raw);
        };
        // Each component's DC in a scan of its own, the refinement spread over two scans.
        const QString apart = QStringLiteral("0:0-0:0/2 1:0-0:0/0 2:0-0:0/1 0:1-63:0/0 0:0-0:2/1 2:0-0:1/0 "
                                             "0:0-0:1/0 1:1-63:0/0 2:1-63:0/0");
        QTest::newRow("4:4:4") << progressive(1, 1) << true;
        QTest::newRow("4:2:0") << progressive(2, 2) << false;
        QTest::newRow("4:2:2") << progressive(2, 1) << false;
        QTest::newRow("DC scans apart, 4:4:4") << progressive(1, 1, apart) << true;
        QTest::newRow("DC scans apart, 4:2:0") << progressive(2, 2, apart) << false;
        QTest::newRow("restart markers, 4:2:0") << progressive(2, 2, QString(), 5) << false;
        QTest::newRow("restart markers, DC scans apart") << progressive(1, 1, apart, 7) << true;
        RawJpeg grey = patches({Red, Green, Blue, White, qRgb(30, 30, 30)}, JCS_GRAYSCALE, JCS_GRAYSCALE);
        // One DC scan and five AC scans, with the DC already complete after the first.
        grey.scans = 6;
        QTest::newRow("grey") << encodeWithLibjpeg(grey) << true;
        RawJpeg rgb = patches({Red, Green, Blue, qRgb(200, 120, 40)}, JCS_RGB, JCS_RGB);
        rgb.script = scanScript(QStringLiteral("a:0-0:0/0 0:1-63:0/0 1:1-63:0/0 2:1-63:0/0"));
        QTest::newRow("stored as RGB") << encodeWithLibjpeg(rgb) << true;
    }
    void dcScansGiveTheEighth()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, exact);
        QCOMPARE(frameType(jpeg), 0xC2);
        const QImage reference = decodeAllScans(jpeg, 1);
        const std::optional<QImage> dc = readDcScans(jpeg);
        // Checks that the DC reader really takes the stream. Otherwise the decode below would go
        // through libjpeg and the test would compare libjpeg with itself.
        QVERIFY(dc.has_value());
        const QImage decoded = openAndDecode(jpeg, reference.size());
        // Equality shows that an ordinary decode at this size gives the DC reader's picture, so
        // the comparisons with the reference hold for both.
        QCOMPARE(decoded, *dc);
        QCOMPARE(decoded.size(), reference.size());
        QVERIFY(isOpaqueRgb32(decoded));
        if (exact) {
            for (int y = 0; y < reference.height(); ++y)
                for (int x = 0; x < reference.width(); ++x)
                    VERIFY_NEAR(decoded.pixel(x, y), reference.pixel(x, y), 1);
        } else {
            const double value = psnr(decoded, reference);
            QVERIFY2(value >= 40, qPrintable(QStringLiteral("PSNR %1 dB").arg(value)));
        }
    }

    // Damaged progressive files read at 1/8 give a picture or a failure, never anything worse.
    void damagedProgressiveFilesAreSafe()
    {
        RawJpeg raw = rawFromImage(TestFiles::gradient(QSize(120, 90)), 80);
        raw.restartInterval = 3;
        raw.script = scanScript(QStringLiteral("a:0-0:0/1 0:1-63:0/0 a:0-0:1/0 1:1-63:0/0 2:1-63:0/0"));
        const QByteArray good = encodeWithLibjpeg(raw);
        quint32 seed = 12345;
        // A plain generator with a constant seed: each run damages the same bytes, and a failing
        // round can be repeated. Every call moves the seed on.
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        QVERIFY(readDcScans(good).has_value());

        // A DC table promising more codes than its lengths can hold.
        QByteArray overfull = good;
        const qsizetype dht = overfull.indexOf("\xFF\xC4");
        // The byte behind the segment length holds the table class in its high half; 0 means a DC
        // table. The 16 code counts, for lengths 1 to 16, follow from dht + 5.
        QVERIFY(dht > 0 && (uchar(overfull[dht + 4]) >> 4) == 0);
        auto *counts = reinterpret_cast<uchar *>(overfull.data() + dht + 5);
        int longest = 15;
        while (counts[longest] < 2)
            --longest;
        QVERIFY(longest > 0);
        // Moves two codes from the longest length that has two to length 1. The total, and with it
        // the segment length, stays right. But the one-bit codes 0 and 1 already use up every
        // prefix, so nothing is left for the longer codes.
        counts[longest] -= 2;
        counts[0] += 2;
        QVERIFY(!readDcScans(overfull).has_value());
        try {
            // May give a picture or fail, since the file now goes to libjpeg; if it fails, it has
            // to be as a damaged picture.
            openAndDecode(overfull, QSize(15, 12));
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(InvalidPicture));
        }

        int decoded = 0;
        for (int round = 0; round < 300; ++round) {
            QByteArray bad = good;
            // Every third round cuts the file at a random length, 100 of the 300. The others
            // overwrite one to four bytes at random places.
            if (round % 3 == 0) {
                bad.truncate(qsizetype(next() % quint32(good.size())));
            } else {
                for (int k = 0; k < 1 + round % 4; ++k) {
                    const qsizetype at = qsizetype(next() % quint32(good.size()));
                    // Takes the high byte because the low bits of such a generator repeat after
                    // few steps.
                    bad[at] = char(next() >> 24);
                }
            }
            if (const std::optional<QImage> dc = readDcScans(bad)) {
                // The size comes from 120 x 90 at 1/8: 15 and, rounded up, 12. A reader that
                // accepts a stream with a changed size has to fail here.
                QCOMPARE(dc->size(), QSize(15, 12));
                ++decoded;
            }
            try {
                const QImage image = openAndDecode(bad, QSize(15, 12));
                QVERIFY(!image.isNull());
            } catch (const Failure &failure) {
                QVERIFY(failure.number() == InvalidPicture || failure.number() == OutOfMemory);
            }
        }
        // At least one damaged file must get through the DC reader; otherwise the rounds would
        // have tried its refusals alone.
        QVERIFY(decoded > 0);
    }

    // Plain BMPs are averaged down while read; others are read whole.
    void decodeReducesPlainBmps_data()
    {
        QTest::addColumn<QByteArray>("bmp");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("expected");
        const QImage image = smoothPicture(QSize(203, 101));
        const QByteArray bottomUp = smoothBmp(image.size());
        // The same picture stored top row first, as a negative height says.
        QByteArray topDown = bottomUp;
        const qsizetype offset = qFromLittleEndian<quint32>(bottomUp.constData() + 10);
        // BMP rows are padded to a multiple of four bytes: 203 x 3 = 609 becomes 612.
        const qsizetype stride = (203 * 3 + 3) / 4 * 4;
        for (int y = 0; y < 101; ++y)
            std::memcpy(topDown.data() + offset + y * stride, bottomUp.constData() + offset + (100 - y) * stride,
                        size_t(stride));
        // Byte 10 gives the start of the pixels, used above to swap the rows; byte 22 gives the
        // height, and its sign tells the row order. Rows and sign have to change together to show
        // the same picture.
        qToLittleEndian<qint32>(-101, topDown.data() + 22);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(QImage::Format_Indexed8).save(&buffer, "BMP");
        const QByteArray paletted = buffer.data();

        // The largest whole divisor whose result still covers the minimum: 203 / 4 rounds up to 51
        // and 101 / 4 to 26, while dividing by 5 gives 41, under 50. The last column is made from
        // the 3 pixels left over.
        QTest::newRow("24-bit, by 4") << bottomUp << QSize(50, 25) << QSize(51, 26);
        QTest::newRow("24-bit top-down, by 3") << topDown << QSize(60, 30) << QSize(68, 34);
        QTest::newRow("8-bit palette, by 2") << paletted << QSize(100, 40) << QSize(102, 51);
        // Dividing by 2 gives 102, less than the 150 asked for, so the picture stays whole.
        QTest::newRow("no reduction covers the minimum") << bottomUp << QSize(150, 90) << QSize(203, 101);
        QTest::newRow("larger than its header, read in parts") << smoothBmp(QSize(403, 201)) << QSize(100, 50)
                                                              << QSize(101, 51);
    }
    void decodeReducesPlainBmps()
    {
        QFETCH(QByteArray, bmp);
        QFETCH(QSize, minimum);
        QFETCH(QSize, expected);
        const SourceImage source = SourceImage::open(store(bmp, QStringLiteral(".bmp")));
        const QImage reduced = source.decode(minimum);
        QVERIFY(isOpaqueRgb32(reduced));
        QCOMPARE(reduced.size(), expected);
        // The reference is the full decode scaled by Qt. A box average and a smooth resample weigh
        // edge pixels differently, so 30 dB is asked for and not equality.
        const QImage reference =
            source.decode().scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double value = psnr(reduced, reference);
        QVERIFY2(value >= 30, qPrintable(QStringLiteral("PSNR %1 dB").arg(value)));
    }

    // A big BMP is held as its header only: pixels and copy come from the file, and a file
    // that shrinks in between is a damaged picture, not a crash.
    void bigBmpIsReadFromTheFile()
    {
        const QByteArray bmp = smoothBmp(QSize(403, 201));
        const QString path = store(bmp, QStringLiteral(".bmp"));
        const SourceImage source = SourceImage::open(path);
        // Fewer bytes in memory than in the file show that the picture is not held whole, which is
        // what the rest of the test depends on.
        QVERIFY(source.bytes().size() < bmp.size());
        const QString target = m_dir.filePath(QStringLiteral("copy.bmp"));
        FileOps::StagedFile copy = source.stageCopy(target, QStringLiteral("test"));
        copy.publish();
        QCOMPARE(TestFiles::readFile(target), bmp);

        QFile file(path);
        // Cut after opening, so the header in memory promises rows that the file no longer has.
        // The read during decoding has to notice.
        QVERIFY(file.resize(bmp.size() / 2));
        try {
            source.decode(QSize(100, 50));
            QFAIL("a shrunk file was decoded");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(InvalidPicture));
            QVERIFY(failure.description().contains(path));
        }
    }

    // Decodes of every kind running at once must give what they give one at a time.
    void decodeConcurrently()
    {
        QBuffer bmp;
        bmp.open(QIODevice::WriteOnly);
        textured(QSize(50, 40)).save(&bmp, "BMP");
        RawJpeg tagged = patches({qRgb(60, 200, 60), qRgb(200, 120, 40)}, JCS_RGB, JCS_YCbCr);
        tagged.icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        // One path for each route through the decoder: progressive with a turn, YCCK, a profile to
        // convert, baseline, and BMP.
        const QStringList paths = {
            store(withSegment(encodeJpeg(textured(QSize(300, 200)), 300, 200, 85, true), exifSegment(6, false))),
            store(encodeWithLibjpeg(patches({Red, Green, qRgb(64, 64, 64)}, JCS_CMYK, JCS_YCCK))),
            store(encodeWithLibjpeg(tagged)),
            store(encodeJpeg(textured(QSize(333, 222)), 333, 222, 70, false)),
            store(bmp.data(), QStringLiteral(".bmp")),
        };
        QList<QImage> serial;
        for (const QString &path : paths)
            serial.append(SourceImage::open(path).decode(QSize(40, 40)));

        const int threads = 6;
        // Sized before the threads start. Each worker appends to its own list, so no lock is
        // needed and no element moves.
        std::vector<QList<QImage>> results(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int round = 0; round < 4; ++round)
                    for (const QString &path : paths) {
                        // An exception leaving a thread would end the program. A null image is
                        // stored instead, which keeps the positions in step and fails the
                        // comparison below.
                        try {
                            results[t].append(SourceImage::open(path).decode(QSize(40, 40)));
                        } catch (const Failure &) {
                            results[t].append(QImage());
                        }
                    }
            });
        }
        // All threads are joined before the first check, because a failing check returns, and
        // destroying a running std::thread ends the program.
        for (std::thread &w : workers)
            w.join();
        for (const QList<QImage> &result : results) {
            QCOMPARE(result.size(), paths.size() * 4);
            // Each worker went through the 5 paths 4 times in order, so result i belongs to path i
            // % 5: number 12 is the third path again.
            for (int i = 0; i < result.size(); ++i)
                QVERIFY(result[i] == serial[i % paths.size()]);
        }
    }

    // The keep-size thumbnail of one entry, made as a run makes it.
    QByteArray keepSizeThumbnail(const QByteArray &source, int quality, bool progressive, bool requantize = true)
    {
        // Stands among the private slots, but QtTest runs only slots without parameters, so this
        // remains a helper.
        const QString path = store(source);
        QTemporaryDir out;
        EntryOptions options;
        options.width = ThumbnailWidth{.keepSize = true};
        options.previewFrame = QSize(4, 4);
        options.thumbnailFolder = out.path();
        options.quality = quality;
        options.progressive = progressive;
        options.requantize = requantize;
        const QFileInfo file(path);
        // The folder is given with its separator at the end, as the entry keeps name and folder
        // apart.
        EntryResult result = processEntry(ImageEntry{file.fileName(), file.absolutePath() + QDir::separator()}, options);
        // The entry's failure is handed back in the result instead of being thrown. Throwing it
        // again here makes the calling test fail with the real reason.
        if (result.thumbnailError)
            std::rethrow_exception(result.thumbnailError);
        result.thumbnail.publish();
        // A source f12.jpg gives sf12.jpeg. The file is read before the temporary folder is
        // removed at the end of the function.
        return TestFiles::readFile(out.filePath(QStringLiteral("s") + file.completeBaseName() + QStringLiteral(".jpeg")));
    }

    // Keep-size thumbnails of plain JPEGs (no orientation to apply, no converting profile,
    // 8-bit YCbCr or grey) are requantised: they keep the source's sampling and components.
    // Everything else is made from pixels, which always gives 4:2:0 YCbCr.
    void keepSizeTakesThePathItShould_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("requantized");
        QTest::addColumn<QSize>("size");
        RawJpeg raw = rawFromImage(textured(QSize(96, 64)), 92);
        // The sampling thus tells the two routes apart: 1 x 1 in the output can only have been
        // taken over from the source.
        raw.lumaSampling = 1; // 4:4:4, which the pixel path never writes
        const QByteArray plain = encodeWithLibjpeg(raw);
        RawJpeg grey = patches({Red, Green, Blue}, JCS_GRAYSCALE, JCS_GRAYSCALE);
        RawJpeg p3 = raw;
        p3.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        RawJpeg srgb = raw;
        srgb.icc = QColorSpace(QColorSpace::SRgb).iccProfile();
        RawJpeg progressive = raw;
        progressive.script = scanScript(QStringLiteral("a:0-0:0/0 0:1-63:0/0 1:1-63:0/0 2:1-63:0/0"));
        QTest::newRow("plain 4:4:4") << plain << true << QSize(96, 64);
        QTest::newRow("plain, progressive") << encodeWithLibjpeg(progressive) << true << QSize(96, 64);
        QTest::newRow("plain grey") << encodeWithLibjpeg(grey) << true << QSize(96, 32);
        // A profile that needs no conversion must not force the way through pixels, unlike Display
        // P3 in the next row.
        QTest::newRow("sRGB profile") << encodeWithLibjpeg(srgb) << true << QSize(96, 64);
        QTest::newRow("Display P3 profile") << encodeWithLibjpeg(p3) << false << QSize(96, 64);
        QTest::newRow("turned by its orientation") << withSegment(plain, exifSegment(6, false)) << false << QSize(64, 96);
        QTest::newRow("mirrored by its orientation") << withSegment(plain, exifSegment(2, false)) << false << QSize(96, 64);
        QTest::newRow("CMYK") << encodeWithLibjpeg(patches({Red, Green, Blue}, JCS_CMYK, JCS_CMYK)) << false
                              << QSize(96, 32);
    }
    void keepSizeTakesThePathItShould()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, requantized);
        QFETCH(QSize, size);
        // The output can be baseline or progressive whatever the source is, so both are made from
        // each row.
        for (const bool progressive : {false, true}) {
            const QByteArray thumbnail = keepSizeThumbnail(source, 50, progressive);
            QCOMPARE(frameType(thumbnail), progressive ? 0xC2 : 0xC0);
            const Layout from = layoutOf(source);
            const Layout to = layoutOf(thumbnail);
            if (requantized) {
                QCOMPARE(to.components, from.components);
                QCOMPARE(QSize(to.lumaH, to.lumaV), QSize(from.lumaH, from.lumaV));
            } else {
                // Made from pixels, even a source with four components or with 4:4:4 ends as three
                // components with 2 x 2 luma.
                QCOMPARE(to.components, 3);
                QCOMPARE(QSize(to.lumaH, to.lumaV), QSize(2, 2));
            }
            QCOMPARE(SourceImage::open(store(thumbnail)).size(), size);
            // No metadata: neither the orientation nor the profile travels.
            QVERIFY(!thumbnail.contains("Exif"));
            QVERIFY(!thumbnail.contains("ICC_PROFILE"));
        }
    }

    // Requantised output looks at least as much like the source as the pixel path's, at
    // quality 50 and 85; where the source's steps are coarser than the asked ones they are
    // kept, and so is every coefficient: the picture comes out exactly as it was.
    void requantizedOutputStaysWithinTheGuard_data()
    {
        QTest::addColumn<int>("sourceQuality");
        QTest::addColumn<int>("quality");
        QTest::newRow("92 to 50") << 92 << 50;
        QTest::newRow("92 to 85") << 92 << 85;
        QTest::newRow("30 to 85: the source's steps are all coarser") << 30 << 85;
    }
    void requantizedOutputStaysWithinTheGuard()
    {
        QFETCH(int, sourceQuality);
        QFETCH(int, quality);
        const QByteArray source = encodeWithLibjpeg(rawFromImage(textured(QSize(160, 120)), sourceQuality));
        const QImage original = SourceImage::open(store(source)).decode();
        const QByteArray requantized = keepSizeThumbnail(source, quality, false);
        // The same source and quality with requantising switched off, which gives the pixel path's
        // result to measure against.
        const QByteArray pixels = keepSizeThumbnail(source, quality, false, false);
        const double viaCoefficients = psnr(SourceImage::open(store(requantized)).decode(), original);
        const double viaPixels = psnr(SourceImage::open(store(pixels)).decode(), original);
        // The lower limit of 25 dB keeps the test from passing when both results are equally bad.
        QVERIFY2(viaCoefficients >= viaPixels && viaCoefficients >= 25,
                 qPrintable(QStringLiteral("%1 dB, pixel path %2 dB").arg(viaCoefficients).arg(viaPixels)));
        const Layout from = layoutOf(source);
        const Layout to = layoutOf(requantized);
        for (int k = 0; k < 64; ++k) {
            // A step finer than the source's would spend bytes without bringing back detail, so
            // each step may stay or grow but not shrink.
            QVERIFY(to.lumaSteps[size_t(k)] >= from.lumaSteps[size_t(k)]);
            QVERIFY(to.chromaSteps[size_t(k)] >= from.chromaSteps[size_t(k)]);
        }
        // At quality 30 libjpeg scales the first luma step from 16 to 27, at 85 to 5. Keeping 27
        // leaves the coefficients as they are, and the decoded pictures are equal, which psnr
        // reports as 99.
        if (sourceQuality < quality) {
            QCOMPARE(to.lumaSteps, from.lumaSteps);
            QCOMPARE(viaCoefficients, 99.0);
        }
    }
};

QTEST_GUILESS_MAIN(TestCodec)
#include "test_codec.moc"
