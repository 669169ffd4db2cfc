/*
 * Turns the byte bounds into a yes or no, or into a thrown refusal that names the picture and the
 * excess.
 */
#include "core/DecodeLimits.h"

#include "core/Messages.h"

bool exceedsDecodeBound(qint64 width, qint64 height)
{
    // Four bytes a pixel: 1000 x 500 counts as 2,000,000; a picture exactly at the bound passes.
    return width * height * 4 > Limits::MaxImageBytes;
}

Failure pictureTooLargeFailure(const QString &path, QSize size)
{
    return Failure(OutOfMemory, Texts::pictureTooLarge(path, size)).concerning(path);
}

OverLimit::OverLimit(const QString &path, QSize size, qint64 excessBytes)
    : Failure(pictureTooLargeFailure(path, size)), m_excessBytes(excessBytes)
{
}

void checkLimit(qint64 bytes, qint64 limit, const QString &path, QSize size)
{
    if (bytes > limit)
        throw OverLimit(path, size, bytes - limit);
}
