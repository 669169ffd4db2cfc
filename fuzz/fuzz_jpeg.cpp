// The JPEG reader's whole path over any bytes: marker walking, the header, the scan cut of
// reduced progressive decodes, the DC reader and libjpeg's decode; then keep-size's
// requantising of the coefficients as they are read.
#include "core/Failure.h"
#include "core/jpeg/JpegDecoder.h"
#include "core/jpeg/JpegRequantizer.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = QStringLiteral("fuzz.jpg");
    try {
        const JpegDecoder::Header header = JpegDecoder::readJpegHeader(bytes, path);
        const QSize stored = header.size;
        const qint64 pixels = qint64(stored.width()) * stored.height();
        // Bigger frames are the memory budget's concern, not the parser's.
        if (pixels > 4096LL * 4096)
            return 0;
        // Every scale the thumbnails use: 1/8 (DC scans), 3/8 (scans cut), full size.
        const QSize sizes[] = {QSize(1, 1), (stored * 3) / 8, QSize()};
        for (const QSize &minimum : sizes) {
            if (minimum.isEmpty() && pixels > 1024 * 1024)
                continue;
            const QImage image = JpegDecoder::decodeJpeg(bytes, path, minimum, (size & 1) != 0);
            if (image.isNull() || image.format() != QImage::Format_RGB32)
                std::abort();
        }
        JpegRequantizer::Coefficients coefficients(bytes, path, 50, (size & 2) != 0, true);
        (void)coefficients.dcPicture();
        try {
            if (coefficients.write().isEmpty())
                std::abort();
        } catch (const Failure &failure) {
            // A layout the writer cannot send again is refused as such.
            if (failure.number() != InternalError)
                std::abort();
        }
    } catch (const Failure &failure) {
        if (failure.number() != InvalidPicture && failure.number() != OutOfMemory)
            std::abort();
    }
    return 0;
}
