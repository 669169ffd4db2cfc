#include "JpegDecoder.h"

#include "SourceImage.h"

#include <QColorSpace>
#include <QtGlobal>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// A progressive file may hold any number of scans and every one is a pass over the whole
// picture; real encoders use about ten. Beyond this the file is hostile or broken.
constexpr int MaxScans = 500;

// Multi-scan files keep all coefficients in memory while decoding (up to 6 bytes a pixel at
// 4:4:4). Twice the pixel bound admits every picture the bound admits; bigger frames fail
// inside libjpeg with JERR_NO_BACKING_STORE instead of asking the system for gigabytes.
constexpr long MaxLibjpegMemory = long(2 * SourceImage::MaxDecodedBytes);

// QImage::Format_RGB32 is 0xffRRGGBB in native order. The alpha variants are used because
// libjpeg only promises to fill the fourth byte with 0xFF for those, and RGB32 needs it.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Order = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE Rgb32Order = JCS_EXT_ARGB;
#endif

constexpr int RowsPerRead = 16;

enum class Stop { None, Error, Truncated, TooManyScans };

struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer is also ours
    std::jmp_buf jump;
    Stop stop;
    int code;
};

[[noreturn]] void stopDecoding(j_common_ptr cinfo, Stop why)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    err->stop = why;
    err->code = cinfo->err->msg_code;
    std::longjmp(err->jump, 1);
}

void onErrorExit(j_common_ptr cinfo)
{
    stopDecoding(cinfo, Stop::Error);
}

void onEmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    // The memory source reports running out of data as a warning and pads with a fake EOI;
    // the picture would come out with a grey bottom, so it is refused instead.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        stopDecoding(cinfo, Stop::Truncated);
    ++cinfo->err->num_warnings;
}

void onOutputMessage(j_common_ptr)
{
    // Nothing is ever printed to stderr.
}

void onProgress(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxScans)
        stopDecoding(cinfo, Stop::TooManyScans);
}

// Owns one libjpeg decompressor. Every libjpeg call runs inside run(), which is where an
// error lands; the steps passed to it keep no objects with destructors alive across libjpeg
// calls, so the longjmp skips nothing that needs cleaning up.
class Decompressor {
public:
    Decompressor(const QByteArray &bytes, const QString &path) : m_bytes(bytes), m_path(path)
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&m_err, 0, sizeof m_err);
        std::memset(&m_progress, 0, sizeof m_progress);
        cinfo.err = jpeg_std_error(&m_err.pub);
        m_err.pub.error_exit = onErrorExit;
        m_err.pub.emit_message = onEmitMessage;
        m_err.pub.output_message = onOutputMessage;
        m_progress.progress_monitor = onProgress;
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
        if (setjmp(m_err.jump) != 0)
            return false;
        step();
        return true;
    }

    // To be called first inside run().
    void create()
    {
        jpeg_create_decompress(&cinfo);
        cinfo.progress = &m_progress;
        cinfo.mem->max_memory_to_use = MaxLibjpegMemory;
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(m_bytes.constData()),
                     static_cast<unsigned long>(m_bytes.size()));
    }

    QSize fullSize() const
    {
        const QSize stored(int(cinfo.image_width), int(cinfo.image_height));
        return transposed ? stored.transposed() : stored;
    }

    [[noreturn]] void fail() const
    {
        if (m_err.stop == Stop::Error) {
            switch (m_err.code) {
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
    ErrorManager m_err;
    jpeg_progress_mgr m_progress;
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

} // namespace

namespace JpegDecoder {

Header readHeader(const QByteArray &bytes, const QString &path)
{
    Decompressor d(bytes, path);
    j_decompress_ptr cinfo = &d.cinfo;
    if (!d.run([&] {
            d.create();
            jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
            jpeg_read_header(cinfo, TRUE);
        }))
        d.fail();
    // libjpeg only learns at decode time that it cannot convert an odd component layout.
    if (cinfo->jpeg_color_space == JCS_UNKNOWN)
        throw Failure::forFile(InvalidPicture, path);

    Header header;
    header.size = QSize(int(cinfo->image_width), int(cinfo->image_height));
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            header.exif = QByteArray(reinterpret_cast<const char *>(m->data), qsizetype(m->data_length));
            break;
        }
    }
    return header;
}

QImage decode(const QByteArray &bytes, const QString &path, QSize minimumSize, bool transposed)
{
    Decompressor d(bytes, path);
    d.transposed = transposed;
    j_decompress_ptr cinfo = &d.cinfo;
    const QSize wanted = transposed ? minimumSize.transposed() : minimumSize;
    bool cmyk = false;

    if (!d.run([&] {
            d.create();
            jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
            jpeg_read_header(cinfo, TRUE);
            cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
            cinfo->out_color_space = cmyk ? JCS_CMYK : Rgb32Order;
            cinfo->dct_method = JDCT_ISLOW;
            chooseScale(cinfo, wanted);
            // A reduced picture hides the difference, and plain upsampling is much faster.
            cinfo->do_fancy_upsampling = cinfo->scale_num < cinfo->scale_denom ? FALSE : TRUE;
            if (!jpeg_read_icc_profile(cinfo, &d.icc, &d.iccLength)) {
                d.icc = nullptr;
                d.iccLength = 0;
            }
        }))
        d.fail();

    // Before start_decompress: for a progressive file that already decodes every scan.
    if (exceedsDecodeBound(cinfo->output_width, cinfo->output_height))
        throw pictureTooLarge(path, d.fullSize());

    if (!d.run([&] { jpeg_start_decompress(cinfo); }))
        d.fail();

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

    // Profiles only describe our pixels for three-component colour files; a CMYK or grey
    // profile says nothing about the RGB we derived.
    const bool colour = cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_RGB;
    if (colour && d.icc != nullptr) {
        const QColorSpace profile =
            QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(d.icc), qsizetype(d.iccLength)));
        if (profile.isValid() && profile != QColorSpace(QColorSpace::SRgb)) {
            image.setColorSpace(profile);
            image.convertToColorSpace(QColorSpace::SRgb);
        }
    }
    return image;
}

} // namespace JpegDecoder
