// The DC-scan reader alone, given libjpeg's view of the header as the decoder gives it.
#include "core/jpeg/JpegDcScans.h"

#include <QByteArray>
#include <QImage>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, which onError() casts to the
// whole Trap.
struct Trap {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, so this jumps back to the setjmp in the fuzz
// entry point.
void onError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Trap *>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    jpeg_decompress_struct cinfo;
    Trap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = onError;
    trap.pub.output_message = onMessage;
    jpeg_create_decompress(&cinfo);
    bool header = false;
    // An error while reading the header lands here with a nonzero value; header is then still
    // false, so decoding is skipped but cinfo is still destroyed.
    if (setjmp(trap.jump) == 0) {
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
        jpeg_read_header(&cinfo, TRUE);
        header = true;
    }
    // Bigger frames are the memory budget's concern, not the parser's.
    if (header && qint64(cinfo.image_width) * cinfo.image_height <= 8192LL * 8192) {
        if (const std::optional<QImage> image = JpegDecoder::decodeDcScans(bytes, cinfo)) {
            // Rounded up, so a partial block still gets a pixel: 17 wide gives 3.
            const QSize expected(int((cinfo.image_width + 7) / 8), int((cinfo.image_height + 7) / 8));
            if (image->size() != expected || image->format() != QImage::Format_RGB32)
                std::abort();
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
}
