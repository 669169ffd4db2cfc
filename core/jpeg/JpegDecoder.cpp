#include "core/jpeg/JpegDecoder.h"

#include "core/jpeg/JpegDcScans.h"
#include "core/jpeg/JpegErrorTrap.h"
#include "core/jpeg/JpegSegments.h"
#include "core/jpeg/JpegWriter.h"
#include "core/Messages.h"

#include "core/SourceImage.h"

#include <QColorSpace>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <bit>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <jpeglib.h>
#include <jerror.h>

namespace {

using JpegDecoder::MaxScans;

// Until a decode knows its own needs (from the header), libjpeg may hold only this much:
// the header's tables and markers.
constexpr long HeaderLibjpegMemory = 16L * 1024 * 1024;

// QImage::Format_RGB32 is 0xffRRGGBB in native order. The alpha variants are used because
// libjpeg only promises to fill the fourth byte with 0xFF for those, and RGB32 needs it.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Order = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE Rgb32Order = JCS_EXT_ARGB;
#endif

constexpr int RowsPerRead = 16;

// Why the trap stopped a decode besides libjpeg's own errors.
constexpr int Damaged = JpegErrorTrap::LibjpegError + 1;
constexpr int TooManyScans = JpegErrorTrap::LibjpegError + 2;

// Warnings after which libjpeg goes on with what it has: nothing of the picture is lost.
bool losesNothing(int code)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA: // stray bytes before a marker, as some cameras write
    case JWRN_JFIF_MAJOR:
    case JWRN_NOT_SEQUENTIAL:  // scan parameters a sequential decode ignores anyway
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:       // the profile is dropped, the pixels are whole
        return true;
    default:
        return false;
    }
}

void onEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    // Every other warning means libjpeg makes up what follows (grey for data that ended or
    // is corrupt), possibly for gigapixels: stop at once and refuse the picture.
    if (!losesNothing(cinfo->err->msg_code))
        JpegErrorTrap::stop(cinfo, Damaged);
    ++cinfo->err->num_warnings;
}

// Told as libjpeg reads a file's coefficients: the arrays it asks for, then, before each
// step of its reading, how far the rows are read. Called inside libjpeg: it must leave no
// object with a destructor alive across a libjpeg call.
class RowObserver {
public:
    virtual void arrayRequested(jvirt_barray_ptr array) = 0;
    virtual void rowsRead(j_decompress_ptr cinfo) = 0;

protected:
    ~RowObserver() = default;
};

// libjpeg hands back the address of its progress manager: what the hooks need rides along.
struct Progress {
    jpeg_progress_mgr manager; // first, so its address is the whole's
    RowObserver *observer;
    jvirt_barray_ptr (*requestArray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
};

Progress &progressOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<Progress *>(cinfo->progress);
}

void onProgress(j_common_ptr cinfo)
{
    const auto d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > MaxScans)
        JpegErrorTrap::stop(cinfo, TooManyScans);
    if (RowObserver *observer = progressOf(cinfo).observer)
        observer->rowsRead(d);
}

jvirt_barray_ptr requestObservedArray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                      JDIMENSION rows, JDIMENSION maxAccess)
{
    Progress &progress = progressOf(cinfo);
    const jvirt_barray_ptr array = progress.requestArray(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
    progress.observer->arrayRequested(array);
    return array;
}

// Owns one libjpeg decompressor. Every libjpeg call runs inside run(), which is where an
// error lands; the steps passed to it keep no objects with destructors alive across libjpeg
// calls, so the longjmp skips nothing that needs cleaning up.
class Decompressor {
public:
    Decompressor(const QByteArray &bytes, const QString &path) : m_bytes(bytes), m_path(path), m_trap(onEmitMessage)
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&m_progress, 0, sizeof m_progress);
        cinfo.err = m_trap.manager();
        m_progress.manager.progress_monitor = onProgress;
    }
    ~Decompressor()
    {
        jpeg_destroy_decompress(&cinfo);
        std::free(icc);
    }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    template <typename Step>
    bool run(Step &&step)
    {
        return m_trap.run(std::forward<Step>(step));
    }

    // To be called first inside run().
    void create()
    {
        jpeg_create_decompress(&cinfo);
        cinfo.progress = &m_progress.manager;
        cinfo.mem->max_memory_to_use = HeaderLibjpegMemory;
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(m_bytes.constData()),
                     static_cast<unsigned long>(m_bytes.size()));
    }

    // After create(): observer follows the reading of the coefficients from here on.
    void observeRows(RowObserver *observer)
    {
        m_progress.observer = observer;
        m_progress.requestArray = cinfo.mem->request_virt_barray;
        cinfo.mem->request_virt_barray = requestObservedArray;
    }

    QSize fullSize() const
    {
        const QSize stored(int(cinfo.image_width), int(cinfo.image_height));
        return transposed ? stored.transposed() : stored;
    }

    [[noreturn]] void fail() const
    {
        if (m_trap.reason() == JpegErrorTrap::LibjpegError) {
            switch (m_trap.code()) {
            case JERR_OUT_OF_MEMORY:
            case JERR_NO_BACKING_STORE:
            case JERR_IMAGE_TOO_BIG:
            case JERR_WIDTH_OVERFLOW:
                if (cinfo.image_width != 0 && cinfo.image_height != 0)
                    throw pictureTooLarge(m_path, fullSize());
                throw Failure::forFile(OutOfMemory, m_path);
            default: break;
            }
        }
        throw Failure::forFile(InvalidPicture, m_path);
    }

    jpeg_decompress_struct cinfo;
    bool transposed = false;
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;

private:
    const QByteArray &m_bytes;
    const QString &m_path;
    JpegErrorTrap m_trap;
    Progress m_progress;
};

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
std::optional<QColorSpace> convertingProfile(j_decompress_ptr cinfo, const Decompressor &d)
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

bool profileConverts(j_decompress_ptr cinfo, const Decompressor &d)
{
    return convertingProfile(cinfo, d).has_value();
}

} // namespace

namespace JpegDecoder {

Header readHeader(const QByteArray &bytes, const QString &path)
{
    Decompressor d(bytes, path);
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

QImage inSrgb(QImage image, j_decompress_ptr cinfo, const Decompressor &d)
{
    if (const std::optional<QColorSpace> profile = convertingProfile(cinfo, d)) {
        image.setColorSpace(*profile);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    return image;
}

// Reads the header and chooses the scale and the options of a decode to minimumSize.
bool prepareDecode(Decompressor &d, QSize minimumSize, bool &cmyk)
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
    Decompressor d(bytes, path);
    d.transposed = transposed;
    j_decompress_ptr cinfo = &d.cinfo;
    bool cmyk = false;
    if (!prepareDecode(d, minimumSize, cmyk))
        d.fail();

    // Before any decoding: a progressive file decoded by libjpeg holds every scan at once.
    if (exceedsDecodeBound(cinfo->output_width, cinfo->output_height))
        throw pictureTooLarge(path, d.fullSize());

    // At 1/8 a progressive file needs nothing but its DC scans.
    if (takesDcScans(cinfo, whole)) {
        checkLimit(decodeNeeds(cinfo, bytes.size(), whole, transposed, true).total(), limit, path, d.fullSize());
        if (std::optional<QImage> image = decodeDcScans(bytes, *cinfo))
            return inSrgb(std::move(*image), cinfo, d);
    }
    // Everything libjpeg holds is known and checked before it allocates any of it; past that
    // it fails rather than take more. The stream with scans cut from it was checked whole.
    const DecodeNeeds needs = decodeNeeds(cinfo, bytes.size(), whole, transposed, false);
    if (whole)
        checkLimit(needs.total(), limit, path, d.fullSize());
    cinfo->mem->max_memory_to_use = long(std::max<qint64>(needs.libjpeg, HeaderLibjpegMemory));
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

QImage decode(const QByteArray &bytes, const QString &path, QSize minimumSize, bool transposed, qint64 limit)
{
    return decodeStream(bytes, path, minimumSize, transposed, true, limit);
}

namespace {

// The blocks of every component, padded to whole MCUs as libjpeg stores them for transcoding.
qint64 coefficientBlocks(j_decompress_ptr cinfo)
{
    qint64 blocks = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info &c = cinfo->comp_info[ci];
        const qint64 blocksWide = (qint64(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
        const qint64 blocksHigh = (qint64(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
        blocks += blocksWide * blocksHigh;
    }
    return blocks;
}

// Every quantised coefficient of the frame, as libjpeg reads it for transcoding, with its
// tables and the entropy decoder's state.
qint64 coefficientBytes(j_decompress_ptr cinfo)
{
    return 2 * 1024 * 1024 + coefficientBlocks(cinfo) * qint64(sizeof(JBLOCK));
}

// The re-encoded stream is allowed the source's bytes and two a block: its buffer grows by
// doubling and is copied out once.
qint64 requantizedOutputBytes(j_decompress_ptr cinfo, qint64 streamBytes)
{
    return 3 * (streamBytes + 2 * coefficientBlocks(cinfo) + 64 * 1024);
}

// Everything Coefficients holds: the coefficients, the DC terms kept of them and the picture
// made from those, the re-encoded stream.
qint64 transcodeBytes(j_decompress_ptr cinfo, qint64 streamBytes)
{
    const qint64 dcPicture = 4 * qint64((cinfo->image_width + 7) / 8) * ((cinfo->image_height + 7) / 8);
    const qint64 dcTerms = qint64(sizeof(JCOEF)) * coefficientBlocks(cinfo);
    return coefficientBytes(cinfo) + dcTerms + dcPicture + JpegDecoder::dcScansBytes(*cinfo)
        + requantizedOutputBytes(cinfo, streamBytes);
}

// Reads the header of a stream for transcoding.
bool prepareCoefficients(Decompressor &d)
{
    return d.run([&] {
        d.create();
        jpeg_read_header(&d.cinfo, TRUE);
    });
}

} // namespace

namespace {

// Owns a compressor that shares a decompressor's error manager, so one run() catches both.
struct Transcoder {
    explicit Transcoder(j_decompress_ptr source)
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = source->err;
    }
    ~Transcoder()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(output);
    }
    Transcoder(const Transcoder &) = delete;
    Transcoder &operator=(const Transcoder &) = delete;

    jpeg_compress_struct cinfo;
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
};

// Each coefficient quantised by from[k] again by to[k], rounded to nearest; positions where the
// steps agree keep their value. In double precision a product misses the true quotient by far
// less than any non-tie lies from a rounding boundary (at least 1 / (2 * to[k])), so the
// rounding is exact but for ties, which are as near either way.
//
// Values no 8-bit picture holds (a hostile file's) are clamped to what a baseline or
// progressive scan can send, as a decode would clamp the pixels they make.
class BlockRequantizer {
public:
    BlockRequantizer(const std::array<UINT16, DCTSIZE2> &from, const std::array<UINT16, DCTSIZE2> &to)
    {
        for (int k = 0; k < DCTSIZE2; ++k)
            m_ratio[size_t(k)] = double(from[size_t(k)]) / to[size_t(k)];
    }
    void operator()(JCOEF *block) const
    {
        // Branch-free, so it vectorises: most coefficients are zero and stay zero.
        for (int k = 0; k < DCTSIZE2; ++k)
            block[k] = at(k, block[k]);
    }
    // One coefficient at natural position k.
    JCOEF at(int k, int value) const
    {
        const int magnitude = std::min(int((value < 0 ? -value : value) * m_ratio[size_t(k)] + 0.5), 1023);
        return JCOEF(value < 0 ? -magnitude : magnitude);
    }

private:
    std::array<double, DCTSIZE2> m_ratio{};
};

// How often each symbol of a baseline scan occurs, per Huffman table (0: luma, 1: chroma),
// counted over the coefficients as they will be encoded.
struct SymbolCounts {
    std::array<std::array<long, 257>, 2> dc{};
    std::array<std::array<long, 257>, 2> ac{};
};

int bitLength(int value)
{
    return int(std::bit_width(unsigned(value < 0 ? -value : value)));
}

// Natural position of each coefficient in zigzag order.
constexpr std::array<int, DCTSIZE2> Zigzag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// For each row of a block and each pattern of its eight coefficients that are not zero, their
// bits in zigzag order.
using RowMasks = std::array<std::array<quint64, 256>, 8>;
const RowMasks &zigzagRowMasks()
{
    static const RowMasks masks = [] {
        RowMasks m{};
        std::array<int, DCTSIZE2> zigzagOf{};
        for (int k = 0; k < DCTSIZE2; ++k)
            zigzagOf[size_t(Zigzag[size_t(k)])] = k;
        for (size_t row = 0; row < 8; ++row)
            for (unsigned pattern = 0; pattern < 256; ++pattern)
                for (size_t column = 0; column < 8; ++column)
                    if (pattern & (1u << column))
                        m[row][pattern] |= quint64(1) << zigzagOf[row * 8 + column];
        return m;
    }();
    return masks;
}

// Bit k set where the coefficient k of the block in zigzag order is not zero.
quint64 nonZeroInZigzagOrder(const JCOEF *block, const RowMasks &masks)
{
    quint64 natural = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const auto *at = reinterpret_cast<const __m128i *>(block + 16 * i);
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(at), zero),
                                              _mm_cmpeq_epi16(_mm_loadu_si128(at + 1), zero));
        natural |= quint64(unsigned(_mm_movemask_epi8(zeros)) ^ 0xFFFFu) << (16 * i);
    }
#else
    for (int k = 0; k < DCTSIZE2; ++k)
        natural |= quint64(block[k] != 0) << k;
#endif
    quint64 zigzag = 0;
    for (size_t row = 0; row < 8 && natural != 0; ++row, natural >>= 8)
        if (const unsigned pattern = unsigned(natural & 0xFF))
            zigzag |= masks[row][pattern];
    return zigzag;
}

using QuantTable = std::array<UINT16, DCTSIZE2>;

// The steps a coefficient of each component is requantised from (the source's) and to (the
// asked ones, but none finer than the source's, and at most 255 as a baseline table holds).
struct Requantization {
    std::array<QuantTable, MAX_COMPONENTS> from{};
    std::array<QuantTable, MAX_COMPONENTS> to{};
};

// The tables of quality for luma (0) and chroma (1), as the writer makes them.
std::array<QuantTable, 2> askedTables(j_common_ptr errorSource, int quality)
{
    std::array<QuantTable, 2> asked{};
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = errorSource->err;
    jpeg_create_compress(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (size_t t = 0; t < 2; ++t)
        std::copy(cinfo.quant_tbl_ptrs[t]->quantval, cinfo.quant_tbl_ptrs[t]->quantval + DCTSIZE2, asked[t].begin());
    jpeg_destroy_compress(&cinfo);
    return asked;
}

// Follows the reading of a source's coefficients and, a range of iMCU rows at a time,
// keeps each block's DC term for the 1/8 picture, requantises the block and, for a baseline
// output, counts the symbols its one scan will send. A source read in one scan is so done
// while libjpeg reads it, each row still in the cache; any other once it has been read.
class RowRequantizer : public RowObserver {
public:
    RowRequantizer(int quality, bool countSymbols, bool keepDcTerms)
        : m_quality(quality), m_counting(countSymbols), m_keepingDc(keepDcTerms)
    {
    }

    // Only while libjpeg reads a single scan: its rows are then final as soon as read.
    void arrayRequested(jvirt_barray_ptr array) override
    {
        if (m_requested < MAX_COMPONENTS)
            m_arrays[size_t(m_requested)] = array;
        ++m_requested;
    }
    void rowsRead(j_decompress_ptr cinfo) override
    {
        if (m_requested == cinfo->num_components)
            rows(cinfo, m_arrays.data(), cinfo->input_iMCU_row);
    }

    // Rows up to end (iMCU rows) of the arrays libjpeg reads into; those done already are
    // left alone.
    void rows(j_decompress_ptr cinfo, jvirt_barray_ptr *arrays, JDIMENSION end)
    {
        end = std::min(end, cinfo->total_iMCU_rows);
        if (end <= m_done)
            return;
        if (!m_tablesSet)
            setTables(cinfo);
        const bool interleaved = cinfo->num_components > 1;
        for (int ci = 0; ci < cinfo->num_components; ++ci) {
            const jpeg_component_info &c = cinfo->comp_info[ci];
            const JDIMENSION v = JDIMENSION(c.v_samp_factor);
            if (m_keepingDc)
                keepDcTerms(cinfo, arrays[ci], ci, m_done * v, std::min(end * v, c.height_in_blocks));
            const BlockRequantizer requantize(m_tables.from[size_t(ci)], m_tables.to[size_t(ci)]);
            if (m_counting) {
                const size_t table = ci == 0 ? 0 : 1;
                // A single component is sent block by block, row by row.
                const JDIMENSION first = interleaved ? m_done : m_done * v;
                const JDIMENSION last = interleaved ? end : std::min(end * v, c.height_in_blocks);
                countRows(cinfo, arrays[ci], c, interleaved, first, last, m_lastDc[size_t(ci)], m_counts.dc[table],
                          m_counts.ac[table], requantize);
            } else {
                // Every row libjpeg stores, up to whole MCUs.
                const JDIMENSION stored = (c.height_in_blocks + v - 1) / v * v;
                for (JDIMENSION row = m_done * v; row < std::min(end * v, stored); ++row) {
                    JBLOCKROW blocks = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                         arrays[ci], row, 1, TRUE)[0];
                    for (JDIMENSION b = 0; b < c.width_in_blocks; ++b)
                        requantize(blocks[b]);
                }
            }
        }
        m_done = end;
    }

    const Requantization &tables() const { return m_tables; }
    const SymbolCounts &counts() const { return m_counts; }
    const std::vector<DcPlane> &dcTerms() const { return m_dcTerms; }

private:
    // From the source's own tables, which libjpeg latches as a component's first scan begins,
    // and those of the asked quality. Runs under the source's error trap.
    void setTables(j_decompress_ptr cinfo)
    {
        const std::array<QuantTable, 2> asked = askedTables(reinterpret_cast<j_common_ptr>(cinfo), m_quality);
        for (int ci = 0; ci < cinfo->num_components; ++ci) {
            const JQUANT_TBL *own = cinfo->comp_info[ci].quant_table;
            if (own == nullptr)
                ERREXIT(cinfo, JERR_NO_QUANT_TABLE);
            const QuantTable &steps = asked[ci == 0 ? 0 : 1];
            for (size_t k = 0; k < DCTSIZE2; ++k) {
                m_tables.from[size_t(ci)][k] = own->quantval[k];
                m_tables.to[size_t(ci)][k] = std::min<UINT16>(255, std::max(own->quantval[k], steps[k]));
            }
        }
        m_dcTerms.resize(m_keepingDc ? size_t(cinfo->num_components) : 0);
        for (size_t ci = 0; ci < m_dcTerms.size(); ++ci)
            m_dcTerms[ci].resize(size_t(cinfo->comp_info[ci].width_in_blocks) * cinfo->comp_info[ci].height_in_blocks);
        m_tablesSet = true;
    }

    void keepDcTerms(j_decompress_ptr cinfo, jvirt_barray_ptr array, int ci, JDIMENSION first, JDIMENSION end)
    {
        const JDIMENSION width = cinfo->comp_info[ci].width_in_blocks;
        for (JDIMENSION row = first; row < end; ++row) {
            const JBLOCKROW blocks =
                (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array, row, 1, FALSE)[0];
            JCOEF *dc = m_dcTerms[size_t(ci)].data() + size_t(row) * width;
            for (JDIMENSION b = 0; b < width; ++b)
                dc[b] = blocks[b][0];
        }
    }

    // Counts one component's symbols over rows [first, end) in the order a single baseline
    // scan sends its blocks: by MCU row when the scan interleaves components, else by block
    // row. The blocks an interleaved scan adds past the picture's edge repeat the DC before
    // them and hold no AC: symbols 0 and EOB. Each block is requantised on the way.
    static void countRows(j_decompress_ptr cinfo, jvirt_barray_ptr array, const jpeg_component_info &c,
                          bool interleaved, JDIMENSION first, JDIMENSION end, int &last, std::array<long, 257> &dc,
                          std::array<long, 257> &ac, const BlockRequantizer &requantize)
    {
        const RowMasks &masks = zigzagRowMasks();
        const int h = interleaved ? c.h_samp_factor : 1;
        const int v = interleaved ? c.v_samp_factor : 1;
        // The source's own MCU counts describe its last scan, not the one written.
        const JDIMENSION mcusWide = interleaved
            ? (cinfo->image_width + 8 * JDIMENSION(cinfo->max_h_samp_factor) - 1) / (8 * JDIMENSION(cinfo->max_h_samp_factor))
            : c.width_in_blocks;
        const auto block = [&](JCOEF *b) {
            b[0] = requantize.at(0, b[0]);
            const int diff = b[0] - last;
            last = b[0];
            ++dc[size_t(bitLength(diff))];
            // Only the coefficients that are not zero yet are requantised and counted, found by
            // their bits in zigzag order: a zero stays zero, and most of a block is zero.
            quint64 nonZero = nonZeroInZigzagOrder(b, masks) & ~quint64(1);
            int previous = 0;
            while (nonZero) {
                const int k = std::countr_zero(nonZero);
                nonZero &= nonZero - 1;
                const int at = Zigzag[size_t(k)];
                JCOEF &coefficient = b[at];
                coefficient = requantize.at(at, coefficient);
                if (coefficient == 0)
                    continue; // now part of the next run of zeros
                for (int run = k - previous - 1; run > 15; run -= 16)
                    ++ac[0xF0];
                ++ac[size_t(((k - previous - 1) % 16 << 4) + bitLength(coefficient))];
                previous = k;
            }
            if (previous < DCTSIZE2 - 1)
                ++ac[0];
        };
        for (JDIMENSION my = first; my < end; ++my) {
            JBLOCKARRAY rows = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array,
                                                                  my * JDIMENSION(v), JDIMENSION(v), TRUE);
            for (JDIMENSION mx = 0; mx < mcusWide; ++mx)
                for (int y = 0; y < v; ++y)
                    for (int x = 0; x < h; ++x) {
                        const JDIMENSION bx = mx * JDIMENSION(h) + JDIMENSION(x);
                        const JDIMENSION by = my * JDIMENSION(v) + JDIMENSION(y);
                        if (bx < c.width_in_blocks && by < c.height_in_blocks) {
                            block(rows[y][bx]);
                        } else {
                            ++dc[0];
                            ++ac[0];
                        }
                    }
        }
    }

    int m_quality;
    bool m_counting;
    bool m_keepingDc;
    bool m_tablesSet = false;
    Requantization m_tables;
    SymbolCounts m_counts;
    std::array<int, MAX_COMPONENTS> m_lastDc{};
    std::vector<DcPlane> m_dcTerms;
    std::array<jvirt_barray_ptr, MAX_COMPONENTS> m_arrays{};
    int m_requested = 0;
    JDIMENSION m_done = 0;
};

// The optimal code lengths for the counts, at most 16 bits, no code of all ones (JPEG Annex K.2).
void fillOptimalTable(JHUFF_TBL &table, std::array<long, 257> freq)
{
    std::array<int, 33> bits{};
    std::array<int, 257> codeSize{};
    std::array<int, 257> others;
    others.fill(-1);
    freq[256] = 1; // reserves the all-ones code
    for (;;) {
        int c1 = -1;
        long least = std::numeric_limits<long>::max();
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] != 0 && freq[size_t(i)] <= least) {
                least = freq[size_t(i)];
                c1 = i;
            }
        int c2 = -1;
        least = std::numeric_limits<long>::max();
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] != 0 && freq[size_t(i)] <= least && i != c1) {
                least = freq[size_t(i)];
                c2 = i;
            }
        if (c2 < 0)
            break;
        freq[size_t(c1)] += freq[size_t(c2)];
        freq[size_t(c2)] = 0;
        ++codeSize[size_t(c1)];
        while (others[size_t(c1)] >= 0) {
            c1 = others[size_t(c1)];
            ++codeSize[size_t(c1)];
        }
        others[size_t(c1)] = c2;
        ++codeSize[size_t(c2)];
        while (others[size_t(c2)] >= 0) {
            c2 = others[size_t(c2)];
            ++codeSize[size_t(c2)];
        }
    }
    for (int i = 0; i <= 256; ++i)
        if (codeSize[size_t(i)] != 0)
            ++bits[size_t(codeSize[size_t(i)])];
    for (int i = 32; i > 16; --i) {
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0)
                --j;
            bits[size_t(i)] -= 2;
            ++bits[size_t(i - 1)];
            bits[size_t(j + 1)] += 2;
            --bits[size_t(j)];
        }
    }
    int longest = 16;
    while (bits[size_t(longest)] == 0)
        --longest;
    --bits[size_t(longest)]; // the reserved code
    std::memset(table.bits, 0, sizeof table.bits);
    std::memset(table.huffval, 0, sizeof table.huffval);
    for (int i = 1; i <= 16; ++i)
        table.bits[i] = UINT8(bits[size_t(i)]);
    int p = 0;
    for (int length = 1; length <= 32; ++length)
        for (int symbol = 0; symbol < 256; ++symbol)
            if (codeSize[size_t(symbol)] == length)
                table.huffval[p++] = UINT8(symbol);
    table.sent_table = FALSE;
}

} // namespace

struct Coefficients::State {
    State(const QByteArray &bytes, const QString &path, int quality, bool baseline,
          bool keepDcTerms)
        : source(bytes, path), requantizer(quality, baseline, keepDcTerms), progressive(!baseline)
    {
    }
    Decompressor source;
    RowRequantizer requantizer;
    bool progressive;
    jvirt_barray_ptr *arrays = nullptr;
};

Coefficients::Coefficients(const QByteArray &bytes, const QString &path, int quality, bool progressive,
                           bool keepDcPicture, qint64 limit)
    : m_state(std::make_unique<State>(bytes, path, quality, !progressive, keepDcPicture))
{
    Decompressor &d = m_state->source;
    if (!prepareCoefficients(d))
        d.fail();
    checkLimit(transcodeBytes(&d.cinfo, bytes.size()), limit, path, d.fullSize());
    d.cinfo.mem->max_memory_to_use = long(coefficientBytes(&d.cinfo));
    RowRequantizer &requantizer = m_state->requantizer;
    const bool oneScan = !jpeg_has_multiple_scans(&d.cinfo);
    if (oneScan)
        d.observeRows(&requantizer);
    if (!d.run([&] {
            m_state->arrays = jpeg_read_coefficients(&d.cinfo);
            if (m_state->arrays != nullptr)
                requantizer.rows(&d.cinfo, m_state->arrays, d.cinfo.total_iMCU_rows);
        })
        || m_state->arrays == nullptr)
        d.fail();
}

Coefficients::~Coefficients() = default;

QImage Coefficients::dcPicture() const
{
    std::optional<QImage> image = dcImage(m_state->source.cinfo, m_state->requantizer.dcTerms());
    return image ? std::move(*image) : QImage();
}

QByteArray Coefficients::write()
{
    Decompressor &d = m_state->source;
    j_decompress_ptr source = &d.cinfo;
    Transcoder t(source);
    j_compress_ptr cinfo = &t.cinfo;
    const Requantization &tables = m_state->requantizer.tables();
    const bool written = d.run([&] {
        jpeg_create_compress(cinfo);
        jpeg_mem_dest(cinfo, &t.output, &t.outputSize);
        jpeg_copy_critical_parameters(source, cinfo);
        for (int ci = 0; ci < source->num_components; ++ci) {
            int slot = ci;
            for (int earlier = 0; earlier < ci; ++earlier)
                if (tables.to[size_t(earlier)] == tables.to[size_t(ci)]) {
                    slot = earlier;
                    break;
                }
            if (slot == ci) {
                if (cinfo->quant_tbl_ptrs[slot] == nullptr)
                    cinfo->quant_tbl_ptrs[slot] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(cinfo));
                std::copy(tables.to[size_t(ci)].begin(), tables.to[size_t(ci)].end(), cinfo->quant_tbl_ptrs[slot]->quantval);
                cinfo->quant_tbl_ptrs[slot]->sent_table = FALSE;
            }
            cinfo->comp_info[ci].quant_tbl_no = slot;
        }
        if (m_state->progressive) {
            cinfo->optimize_coding = TRUE;
            jpeg_simple_progression(cinfo);
        } else {
            // Optimal tables from the counts taken as the blocks were requantised, rather than
            // from a second pass of libjpeg's over every block.
            cinfo->optimize_coding = FALSE;
            const SymbolCounts &counts = m_state->requantizer.counts();
            const bool interleaved = source->num_components > 1;
            for (int t = 0; t < (interleaved ? 2 : 1); ++t) {
                for (JHUFF_TBL **slot : {&cinfo->dc_huff_tbl_ptrs[t], &cinfo->ac_huff_tbl_ptrs[t]})
                    if (*slot == nullptr)
                        *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
                fillOptimalTable(*cinfo->dc_huff_tbl_ptrs[t], counts.dc[size_t(t)]);
                fillOptimalTable(*cinfo->ac_huff_tbl_ptrs[t], counts.ac[size_t(t)]);
            }
            for (int ci = 0; ci < source->num_components; ++ci) {
                cinfo->comp_info[ci].dc_tbl_no = ci == 0 ? 0 : 1;
                cinfo->comp_info[ci].ac_tbl_no = ci == 0 ? 0 : 1;
            }
        }
        jpeg_write_coefficients(cinfo, m_state->arrays);
        jpeg_finish_compress(cinfo);
    });
    if (!written) {
        char message[JMSG_LENGTH_MAX] = {};
        (*source->err->format_message)(reinterpret_cast<j_common_ptr>(source), message);
        throw Failure(InternalError,
                      Texts::withDetail(Failure::standardDescription(InternalError), QString::fromLocal8Bit(message)),
                      writerSource());
    }
    return QByteArray(reinterpret_cast<const char *>(t.output), qsizetype(t.outputSize));
}

qint64 requantizeBytes(const QByteArray &header, qint64 streamBytes, const QString &path)
{
    Decompressor d(header, path);
    if (!prepareCoefficients(d))
        d.fail();
    return transcodeBytes(&d.cinfo, streamBytes);
}

qint64 decodeBytes(const QByteArray &header, qint64 streamBytes, const QString &path, QSize minimumSize,
                   bool transposed)
{
    Decompressor d(header, path);
    d.transposed = transposed;
    bool cmyk = false;
    if (!prepareDecode(d, minimumSize, cmyk))
        d.fail();
    return decodeNeeds(&d.cinfo, streamBytes, true, transposed, takesDcScans(&d.cinfo, true)).total();
}

} // namespace JpegDecoder
