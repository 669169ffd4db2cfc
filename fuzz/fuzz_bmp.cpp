// The BMP reader over any bytes: headers, palettes, bit fields and RLE codes.
#include "core/BmpReader.h"
#include "core/Failure.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = QStringLiteral("fuzz.bmp");
    try {
        const BmpReader::Header header = BmpReader::readBmpHeader(bytes, path);
        const QSize picture = header.size;
        // Sides over 65500 are refused by the caller. Time grows with the pixels an RLE file
        // claims; their handling does not change with it.
        if (picture.width() > 65500 || picture.height() > 65500 || qint64(picture.width()) * picture.height() > 4096LL * 4096)
            return 0;
        BmpReader::MemorySource source(bytes);
        // Full size when small, and always a reduction as thumbnails use it.
        for (const int factor : {1, std::max(1, std::max(picture.width(), picture.height()) / 64)}) {
            const QSize out = BmpReader::reducedSize(picture, factor);
            if (qint64(out.width()) * out.height() > 256 * 256)
                continue;
            const QImage image = BmpReader::decodeBmp(header, source, factor, path);
            if (image.size() != out || image.format() != QImage::Format_RGB32)
                std::abort();
        }
    } catch (const Failure &failure) {
        if (failure.number() != InvalidPicture && failure.number() != OutOfMemory)
            std::abort();
    }
    return 0;
}
