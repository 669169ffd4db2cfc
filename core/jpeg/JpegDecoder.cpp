#include "core/jpeg/JpegDecoder.h"

#include "core/jpeg/JpegDcScans.h"
#include "core/jpeg/JpegDecompressor.h"
#include "core/jpeg/JpegSegments.h"
#include "core/DecodeLimits.h"
#include "core/RunLog.h"

#include <QColorSpace>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

using JpegDecoder::MaxScans;

constexpr int RowsPerRead = 16;

// Smallest n/8 whose output covers wanted; full size when nothing smaller does.
void chooseScale(j_decompress_ptr cinfo, QSize wanted)
{
    cinfo->scale_denom = 8;
    cinfo->scale_num = 8;
    if (!wanted.isEmpty()) {
        for (unsigned int num = 1; num <= 8; ++num) {
            cinfo->scale_num = num;
            jpeg_calc_output_dimensions(cinfo);
            if (cinfo->output_width >= JDIMENSION(wanted.width()) && cinfo->output_height >= JDIMENSION(wanted.height()))
                return;
        }
    }
    cinfo->scale_num = 8;
    jpeg_calc_output_dimensions(cinfo);
}

// What one decode holds at its peak, from the header and the chosen scale alone.
struct DecodeNeeds {
    qint64 pixels = 0;  // the decoded picture, and its turned copy when shown on its side
    qint64 dcScans = 0; // the DC-scan reader's blocks and planes, when it makes the picture
    qint64 libjpeg = 0; // libjpeg's own buffers, coefficients included, when it decodes
    qint64 kept = 0;    // the stream without the scans a reduced decode does not need

    qint64 total() const { return pixels + dcScans + libjpeg + kept; }
};

// Everything libjpeg allocates for a decode at the chosen scale: a multi-scan file holds
// every coefficient of the frame; the rest is rows of samples and fixed tables.
qint64 libjpegBytes(j_decompress_ptr cinfo)
{
    const bool multiScan = cinfo->progressive_mode || cinfo->comps_in_scan < cinfo->num_components;
    qint64 bytes = 2 * 1024 * 1024;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info &c = cinfo->comp_info[ci];
        const qint64 blocksWide = (qint64(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
        const qint64 blocksHigh = (qint64(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
        if (multiScan)
            bytes += blocksWide * blocksHigh * qint64(sizeof(JBLOCK));
        // Sample rows with their context, twice over for the upsampler's work rows.
        bytes += 8 * blocksWide * c.DCT_scaled_size * qint64(c.v_samp_factor) * c.DCT_scaled_size;
    }
    bytes += 2 * qint64(cinfo->output_width) * 4 * cinfo->max_v_samp_factor * cinfo->min_DCT_scaled_size;
    return bytes;
}

DecodeNeeds decodeNeeds(j_decompress_ptr cinfo, qint64 streamBytes, bool whole, bool transposed, bool dcScans)
{
    DecodeNeeds needs;
    needs.pixels = qint64(cinfo->output_width) * cinfo->output_height * 4 * (transposed ? 2 : 1);
    if (dcScans)
        needs.dcScans = JpegDecoder::dcScansBytes(*cinfo);
    else
        needs.libjpeg = libjpegBytes(cinfo);
    if (!dcScans && whole && cinfo->progressive_mode && cinfo->scale_num < cinfo->scale_denom)
        needs.kept = streamBytes;
    return needs;
}

bool takesDcScans(j_decompress_ptr cinfo, bool whole)
{
    return whole && cinfo->progressive_mode && cinfo->scale_num == 1 && cinfo->scale_denom == 8
        && JpegDecoder::handlesDcScans(*cinfo);
}

// ---- Partial progressive decode --------------------------------------------------------
//
// A progressive file sends the picture in scans, each a band of zig-zag coefficients of one
// component (or the DC of several). A reduced decode only reads the low coefficients, so the
// scans holding nothing else need not be entropy-decoded at all: they are cut from the
// stream before libjpeg sees it, which costs one byte search over the file instead of
// Huffman-decoding it.

// Highest zig-zag index the IDCT reads for a component decoded at n/8. The 1-point kernel
// reads the DC alone and the 3-, 5-, 6- and 7-point kernels the top-left n x n; libjpeg's
// 2- and 4-point kernels also read odd coefficients up to 7, so those need every band.
int neededBand(int scaledSize)
{
    static constexpr std::array<std::array<int, 8>, 8> Zigzag{{
        {0, 1, 5, 6, 14, 15, 27, 28},     {2, 4, 7, 13, 16, 26, 29, 42},
        {3, 8, 12, 17, 25, 30, 41, 43},   {9, 11, 18, 24, 31, 40, 44, 53},
        {10, 19, 23, 32, 39, 45, 52, 54}, {20, 22, 33, 38, 46, 51, 55, 60},
        {21, 34, 37, 47, 50, 56, 59, 61}, {35, 36, 48, 49, 57, 58, 62, 63},
    }};
    switch (scaledSize) {
    case 1: return 0;
    case 3: case 5: case 6: case 7: {
        int highest = 0;
        for (int r = 0; r < scaledSize; ++r)
            for (int c = 0; c < scaledSize; ++c)
                highest = std::max(highest, Zigzag[size_t(r)][size_t(c)]);
        return highest;
    }
    default: return 63;
    }
}

struct ScanInfo {
    qsizetype begin = 0; // the SOS marker
    qsizetype end = 0;   // the marker after the entropy-coded data
    int component = -1;  // AC scans: the one component (index into comp_info)
    int ss = 0, se = 0, ah = 0;
};

// The stream without the scans that hold no coefficient up to band[c] of their component,
// or nothing when no scan can be dropped or the layout is anything but plain (then the
// whole stream is decoded, and libjpeg judges it as before).
std::optional<QByteArray> keepNeededScans(const QByteArray &bytes, j_decompress_ptr cinfo, const std::vector<int> &band)
{
    std::vector<ScanInfo> scans;
    std::vector<int> dcBit(size_t(cinfo->num_components), -1); // where each DC is known down to
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    JpegSegments walk(bytes);
    JpegSegments::Segment segment;
    for (;;) {
        const JpegSegments::Step step = walk.next(segment);
        if (step == JpegSegments::Step::Broken)
            return std::nullopt; // cut short or stray bytes
        if (step == JpegSegments::Step::End)
            break;
        if (segment.marker != 0xDA)
            continue;
        if (int(scans.size()) >= MaxScans)
            return std::nullopt;
        ScanInfo scan;
        scan.begin = segment.start - data;
        const std::optional<JpegSegments::ScanHeader> header = JpegSegments::scanHeader(segment);
        if (!header)
            return std::nullopt;
        for (int k = 0; k < header->count; ++k) {
            const int id = header->ids[size_t(k)];
            int index = -1;
            for (int ci = 0; ci < cinfo->num_components; ++ci)
                if (cinfo->comp_info[ci].component_id == id)
                    index = ci;
            if (index < 0)
                return std::nullopt;
            scan.component = index;
            if (header->se == 0) // a DC scan
                dcBit[size_t(index)] = header->al;
        }
        scan.ss = header->ss;
        scan.se = header->se;
        scan.ah = header->ah;
        if (scan.ss > scan.se || scan.se > 63 || (scan.ss > 0 && header->count != 1))
            return std::nullopt;
        if (!walk.skipScanData())
            return std::nullopt;
        scan.end = walk.position() - data;
        scans.push_back(scan);
    }
    const qsizetype eoiEnd = walk.position() - data;

    // A DC short of its last bit is what a file cut short leaves: decoding every scan lets
    // libjpeg meet the cut.
    if (std::any_of(dcBit.begin(), dcBit.end(), [](int bit) { return bit != 0; }))
        return std::nullopt;

    std::vector<bool> keep(scans.size());
    for (size_t i = 0; i < scans.size(); ++i)
        keep[i] = scans[i].ss == 0 || scans[i].ss <= band[size_t(scans[i].component)];
    // A refinement scan only makes sense over every earlier scan of its coefficients: keep
    // those too, so kept coefficients come out exact.
    for (size_t i = scans.size(); i-- > 0;) {
        const ScanInfo &r = scans[i];
        if (!keep[i] || r.ah == 0 || r.ss == 0)
            continue;
        for (size_t j = 0; j < i; ++j) {
            const ScanInfo &e = scans[j];
            if (e.ss > 0 && e.component == r.component && e.ss <= r.se && r.ss <= e.se)
                keep[j] = true;
        }
    }
    if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; }))
        return std::nullopt;

    QByteArray kept;
    kept.reserve(eoiEnd);
    qsizetype from = 0;
    for (size_t i = 0; i < scans.size(); ++i) {
        if (keep[i])
            continue;
        kept.append(bytes.constData() + from, scans[i].begin - from);
        from = scans[i].end;
    }
    kept.append(bytes.constData() + from, eoiEnd - from);
    return kept;
}

inline int mul255(int a, int b)
{
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Photoshop and most cameras write Adobe CMYK inverted (255 = no ink); plain CMYK stores ink.
void cmykRowToRgb32(uchar *row, JDIMENSION width, bool inverted)
{
    QRgb *out = reinterpret_cast<QRgb *>(row);
    for (JDIMENSION x = 0; x < width; ++x) {
        const uchar *p = row + 4 * x;
        int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(mul255(c, k), mul255(m, k), mul255(y, k));
    }
}

// The file's colour profile, when the decode converts its pixels to sRGB by it. Profiles only
// describe our pixels for three-component colour files; a CMYK or grey profile says nothing
// about the RGB we derived.
std::optional<QColorSpace> convertingProfile(j_decompress_ptr cinfo, const JpegDecompressor &d)
{
    const bool colour = cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_RGB;
    if (!colour || d.icc == nullptr)
        return std::nullopt;
    const QColorSpace profile =
        QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(d.icc), qsizetype(d.iccLength)));
    if (!profile.isValid() || profile == QColorSpace(QColorSpace::SRgb))
        return std::nullopt;
    return profile;
}

bool profileConverts(j_decompress_ptr cinfo, const JpegDecompressor &d)
{
    return convertingProfile(cinfo, d).has_value();
}

} // namespace

namespace JpegDecoder {

Header readJpegHeader(const QByteArray &bytes, const QString &path)
{
    JpegDecompressor d(bytes, path);
    j_decompress_ptr cinfo = &d.cinfo;
    if (!d.run([&] {
            d.create();
            jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
            jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
            jpeg_read_header(cinfo, TRUE);
            if (!jpeg_read_icc_profile(cinfo, &d.icc, &d.iccLength)) {
                d.icc = nullptr;
                d.iccLength = 0;
            }
        }))
        d.fail();
    // libjpeg only learns at decode time that it cannot convert an odd component layout.
    if (cinfo->jpeg_color_space == JCS_UNKNOWN)
        throw Failure::forFile(InvalidPicture, path);

    Header header;
    header.size = QSize(int(cinfo->image_width), int(cinfo->image_height));
    header.progressive = cinfo->progressive_mode;
    const bool ycc = cinfo->jpeg_color_space == JCS_YCbCr && cinfo->num_components == 3;
    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE && cinfo->num_components == 1;
    header.requantizable = cinfo->data_precision == 8 && (ycc || grey) && !profileConverts(cinfo, d);
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            header.exif = QByteArray(reinterpret_cast<const char *>(m->data), qsizetype(m->data_length));
            break;
        }
    }
    return header;
}

namespace {

QImage inSrgb(QImage image, j_decompress_ptr cinfo, const JpegDecompressor &d)
{
    if (const std::optional<QColorSpace> profile = convertingProfile(cinfo, d)) {
        image.setColorSpace(*profile);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    return image;
}

// Reads the header and chooses the scale and the options of a decode to minimumSize.
bool prepareDecode(JpegDecompressor &d, QSize minimumSize, bool &cmyk)
{
    j_decompress_ptr cinfo = &d.cinfo;
    const QSize wanted = d.transposed ? minimumSize.transposed() : minimumSize;
    return d.run([&] {
        d.create();
        jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(cinfo, TRUE);
        cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
        cinfo->out_color_space = cmyk ? JCS_CMYK : Rgb32Order;
        cinfo->dct_method = JDCT_ISLOW;
        chooseScale(cinfo, wanted);
        // A reduced picture hides the difference, and plain upsampling is much faster.
        cinfo->do_fancy_upsampling = cinfo->scale_num < cinfo->scale_denom ? FALSE : TRUE;
        // Smoothing only guesses coefficients that are missing; the partial decode below
        // drops only those the IDCT never reads, so it would be wasted work.
        cinfo->do_block_smoothing = FALSE;
        if (!jpeg_read_icc_profile(cinfo, &d.icc, &d.iccLength)) {
            d.icc = nullptr;
            d.iccLength = 0;
        }
    });
}

QImage decodeStream(const QByteArray &bytes, const QString &path, QSize minimumSize, bool transposed, bool whole,
                    qint64 limit)
{
    JpegDecompressor d(bytes, path);
    d.transposed = transposed;
    j_decompress_ptr cinfo = &d.cinfo;
    bool cmyk = false;
    if (!prepareDecode(d, minimumSize, cmyk))
        d.fail();

    // Before any decoding: a progressive file decoded by libjpeg holds every scan at once.
    if (exceedsDecodeBound(cinfo->output_width, cinfo->output_height))
        throw pictureTooLargeFailure(path, d.fullSize());

    qCDebug(runLog).noquote() << "decode" << path << (cinfo->progressive_mode ? "progressive" : "baseline")
                              << "at" << QStringLiteral("%1/%2").arg(cinfo->scale_num).arg(cinfo->scale_denom)
                              << QSize(int(cinfo->output_width), int(cinfo->output_height))
                              << (whole ? "whole" : "the scans it needs");
    // At 1/8 a progressive file needs nothing but its DC scans.
    if (takesDcScans(cinfo, whole)) {
        checkLimit(decodeNeeds(cinfo, bytes.size(), whole, transposed, true).total(), limit, path, d.fullSize());
        if (std::optional<QImage> image = decodeDcScans(bytes, *cinfo)) {
            qCDebug(runLog).noquote() << "decode" << path << "from its DC scans alone";
            return inSrgb(std::move(*image), cinfo, d);
        }
    }
    // Everything libjpeg holds is known and checked before it allocates any of it; past that
    // it fails rather than take more. The stream with scans cut from it was checked whole.
    const DecodeNeeds needs = decodeNeeds(cinfo, bytes.size(), whole, transposed, false);
    if (whole)
        checkLimit(needs.total(), limit, path, d.fullSize());
    cinfo->mem->max_memory_to_use = long(std::max<qint64>(needs.libjpeg, Limits::HeaderLibjpegBytes));
    if (whole && cinfo->progressive_mode && cinfo->scale_num < cinfo->scale_denom) {
        std::vector<int> band(size_t(cinfo->num_components));
        for (int ci = 0; ci < cinfo->num_components; ++ci)
            band[size_t(ci)] = neededBand(cinfo->comp_info[ci].DCT_scaled_size);
        if (std::any_of(band.begin(), band.end(), [](int b) { return b < 63; })) {
            if (const std::optional<QByteArray> kept = keepNeededScans(bytes, cinfo, band))
                return decodeStream(*kept, path, minimumSize, transposed, false, limit);
        }
    }

    if (!d.run([&] { jpeg_start_decompress(cinfo); }))
        d.fail();
    // A multi-scan file is read whole by now; a component whose DC never came would be flat
    // grey made up by libjpeg.
    if (cinfo->progressive_mode) {
        for (int ci = 0; ci < cinfo->num_components; ++ci)
            if (cinfo->coef_bits[ci][0] < 0)
                throw Failure::forFile(InvalidPicture, path);
    }

    QImage image(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGB32);
    if (image.isNull())
        throw Failure::forFile(OutOfMemory, path);
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const bool inverted = cinfo->saw_Adobe_marker;
    bool stalled = false;

    if (!d.run([&] {
            JSAMPROW rows[RowsPerRead];
            while (cinfo->output_scanline < cinfo->output_height) {
                const JDIMENSION first = cinfo->output_scanline;
                const JDIMENSION count = std::min<JDIMENSION>(RowsPerRead, cinfo->output_height - first);
                for (JDIMENSION i = 0; i < count; ++i)
                    rows[i] = bits + qsizetype(first + i) * stride;
                const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
                if (got == 0) {
                    stalled = true; // cannot happen with a memory source; never loop on it
                    return;
                }
                if (cmyk) {
                    for (JDIMENSION i = 0; i < got; ++i)
                        cmykRowToRgb32(rows[i], cinfo->output_width, inverted);
                }
            }
            jpeg_finish_decompress(cinfo);
        }))
        d.fail();
    if (stalled)
        throw Failure::forFile(InvalidPicture, path);

    return inSrgb(std::move(image), cinfo, d);
}

} // namespace

QImage decodeJpeg(const QByteArray &bytes, const QString &path, QSize minimumSize, bool transposed, qint64 limit)
{
    return decodeStream(bytes, path, minimumSize, transposed, true, limit);
}

qint64 decodeJpegBytes(const QByteArray &header, qint64 streamBytes, const QString &path, QSize minimumSize,
                       bool transposed)
{
    JpegDecompressor d(header, path);
    d.transposed = transposed;
    bool cmyk = false;
    if (!prepareDecode(d, minimumSize, cmyk))
        d.fail();
    return decodeNeeds(&d.cinfo, streamBytes, true, transposed, takesDcScans(&d.cinfo, true)).total();
}

} // namespace JpegDecoder
