#pragma once

#include "core/Failure.h"
#include "core/Limits.h"

#include <QSize>
#include <QString>
#include <QtGlobal>

// The rules both decode paths (libjpeg's and the other readers') apply to the bounds in
// Limits.h before they allocate.

// Whether a decoded picture of width x height pixels would exceed Limits::MaxImageBytes.
bool exceedsDecodeBound(qint64 width, qint64 height);

// OutOfMemory for a picture too large to load, naming the file and its size in pixels.
Failure pictureTooLargeFailure(const QString &path, QSize size);

// The same refusal from a decode that would hold more bytes than it was given. excessBytes()
// says how many more: a caller that can make that much room may draw again within it.
class OverLimit : public Failure {
public:
    OverLimit(const QString &path, QSize size, qint64 excessBytes);
    qint64 excessBytes() const { return m_excessBytes; }

private:
    qint64 m_excessBytes;
};

// Throws OverLimit when bytes exceed limit.
void checkLimit(qint64 bytes, qint64 limit, const QString &path, QSize size);
