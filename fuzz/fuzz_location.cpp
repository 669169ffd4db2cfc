// Finding and removing the position a JPEG's EXIF and XMP hold, over hostile segments: the
// result keeps the length and never holds a position, a stream without one comes back as it is.
#include "core/jpeg/JpegLocation.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const JpegLocation::Scan found = JpegLocation::scan(bytes);
    const QByteArray stripped = JpegLocation::withoutLocation(bytes);
    if (stripped.size() != bytes.size())
        std::abort();
    if (found != JpegLocation::Scan::Found && stripped != bytes)
        std::abort();
    if (JpegLocation::scan(stripped) == JpegLocation::Scan::Found)
        std::abort();
    return 0;
}
