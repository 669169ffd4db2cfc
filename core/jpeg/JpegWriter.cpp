#include "core/jpeg/JpegWriter.h"

#include "core/jpeg/JpegDecompressor.h"
#include "core/jpeg/JpegErrorTrap.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/Limits.h"
#include "core/Messages.h"

#include <QPainter>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Owns one libjpeg compressor and its output buffer. libjpeg calls run inside run(); the
// steps keep no objects with destructors alive across them, so a longjmp skips nothing.
class Compressor {
public:
    Compressor()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        // The encoder's warnings and traces carry nothing we act on.
        cinfo.err = m_trap.manager();
    }
    ~Compressor()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(output); // jpeg_mem_dest's buffer is malloc'd and always ours to free
    }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    template <typename Step>
    bool run(Step &&step)
    {
        return m_trap.run(std::forward<Step>(step));
    }

    [[noreturn]] void fail() const
    {
        if (m_trap.code() == JERR_OUT_OF_MEMORY || m_trap.code() == JERR_NO_BACKING_STORE)
            throw Failure(OutOfMemory, Failure::standardDescription(OutOfMemory), writerSource());
        throw Failure(InternalError, Texts::withDetail(Failure::standardDescription(InternalError), m_trap.message()),
                      writerSource());
    }

    jpeg_compress_struct cinfo;
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;

private:
    JpegErrorTrap m_trap;
};

// The pixels the encoder reads, as RGB32. RGB32 input is used as it is; anything else has
// only its used part converted, laid on white like the padding.
QImage usedPixels(const QImage &image, int width, int height)
{
    if (image.isNull() || image.format() == QImage::Format_RGB32)
        return image;
    const QSize used(std::min(width, image.width()), std::min(height, image.height()));
    QImage converted(used, QImage::Format_RGB32);
    if (converted.isNull())
        throw Failure(OutOfMemory, Failure::standardDescription(OutOfMemory), writerSource());
    converted.fill(Qt::white);
    QPainter painter(&converted);
    painter.drawImage(QPoint(0, 0), image, QRect(QPoint(0, 0), used));
    painter.end();
    return converted;
}

} // namespace

QString writerSource()
{
    return QStringLiteral("DCSavetoJPEG");
}

QByteArray encodeJpeg(const QImage &image, int width, int height, int quality, bool progressive)
{
    if (width <= 0 || width > Limits::MaxSide || height <= 0 || height > Limits::MaxSide || quality < 1
        || quality > 100)
        throw Failure(InvalidPropertyValue, Failure::standardDescription(InvalidPropertyValue), writerSource());

    const QImage source = usedPixels(image, width, height);
    const int sourceWidth = source.isNull() ? 0 : std::min(width, source.width());
    const int sourceHeight = source.isNull() ? 0 : std::min(height, source.height());
    const std::vector<JSAMPLE> whiteRow(size_t(width) * 4, 0xFF);
    // A row that runs past the image's right edge: the image part is copied in, the tail
    // stays white.
    std::vector<JSAMPLE> edgeRow;
    if (sourceWidth < width && sourceHeight > 0)
        edgeRow.assign(size_t(width) * 4, 0xFF);

    Compressor c;
    j_compress_ptr cinfo = &c.cinfo;
    if (!c.run([&] {
            jpeg_create_compress(cinfo);
            cinfo->mem->max_memory_to_use = Limits::MaxEncoderLibjpegBytes;
            jpeg_mem_dest(cinfo, &c.output, &c.outputSize);
            cinfo->image_width = JDIMENSION(width);
            cinfo->image_height = JDIMENSION(height);
            cinfo->input_components = 4;
            cinfo->in_color_space = Rgb32Order;
            jpeg_set_defaults(cinfo); // YCbCr 4:2:0, JFIF APP0
            jpeg_set_quality(cinfo, quality, TRUE);
            if (progressive)
                jpeg_simple_progression(cinfo);
            else
                cinfo->optimize_coding = TRUE;
            jpeg_start_compress(cinfo, TRUE);
            while (cinfo->next_scanline < cinfo->image_height) {
                const int y = int(cinfo->next_scanline);
                JSAMPROW row;
                if (y >= sourceHeight) {
                    row = const_cast<JSAMPLE *>(whiteRow.data());
                } else if (sourceWidth == width) {
                    row = const_cast<JSAMPLE *>(source.constScanLine(y)); // libjpeg only reads it
                } else {
                    std::memcpy(edgeRow.data(), source.constScanLine(y), size_t(sourceWidth) * 4);
                    row = edgeRow.data();
                }
                jpeg_write_scanlines(cinfo, &row, 1);
            }
            jpeg_finish_compress(cinfo);
        }))
        c.fail();

    return QByteArray(reinterpret_cast<const char *>(c.output), qsizetype(c.outputSize));
}

qint64 encodeBytes(int width, int height)
{
    // 4:2:0: six blocks of 64 coefficients a 16 x 16 MCU; the output is allowed one byte a
    // coefficient, held up to three times while its buffer grows and is copied out.
    const qint64 mcus = ((qint64(width) + 15) / 16) * ((qint64(height) + 15) / 16);
    const qint64 coefficients = 6 * 64 * mcus;
    return coefficients * qint64(sizeof(JCOEF)) + 3 * coefficients + 64 * qint64(width) * 4 + 1024 * 1024;
}

FileOps::StagedFile stageJpeg(const QString &path, const QByteArray &jpeg, FileOps::Durability durability)
{
    return FileOps::StagedFile::stage(path, jpeg, writerSource(), durability);
}
