#pragma once

// Internal to SourceImage: the libjpeg side of reading a JPEG. Nothing outside
// SourceImage.cpp includes this.

#include "core/Failure.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <limits>
#include <memory>

namespace JpegDecoder {

struct Header {
    QSize size;        // as stored, before orientation
    QByteArray exif;   // the first APP1 payload starting with "Exif\0\0", or empty
    bool progressive = false;
    // 8-bit YCbCr or grey whose pixels the decode takes as they are (no converting profile):
    // what Coefficients can re-encode without decoding.
    bool requantizable = false;
};

// Parses markers up to the first scan. Throws InvalidPicture (OutOfMemory for a frame libjpeg
// cannot hold), naming path.
Header readJpegHeader(const QByteArray &bytes, const QString &path);

// Decodes at the smallest DCT scale whose output, transposed first when the picture is shown
// on its side, is at least minimumSize (empty: full size). The result is RGB32 in stored
// orientation, converted to sRGB when the file carries a usable profile.
// Throws InvalidPicture for damaged data, OutOfMemory when the output would exceed the decode
// bound.
// Before it allocates, what the decode will hold (by the DC-scan reader, or else by libjpeg,
// which is held to it) is checked against limit: OverLimit when it is more.
QImage decodeJpeg(const QByteArray &bytes, const QString &path, QSize minimumSize, bool transposed,
                  qint64 limit = std::numeric_limits<qint64>::max());

// The most decodeJpeg() holds, from the header alone, unless the DC-scan reader gives the stream
// up to libjpeg: header holds at least the markers up to the first scan of a stream of
// streamBytes. Throws as readJpegHeader does.
qint64 decodeJpegBytes(const QByteArray &header, qint64 streamBytes, const QString &path, QSize minimumSize,
                       bool transposed);

} // namespace JpegDecoder
