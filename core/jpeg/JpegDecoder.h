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

// Parses markers up to the first scan. Throws Failure 481 (7 for a frame libjpeg cannot
// hold), naming path.
Header readHeader(const QByteArray &bytes, const QString &path);

// Decodes at the smallest DCT scale whose output, transposed first when the picture is shown
// on its side, is at least minimumSize (empty: full size). The result is RGB32 in stored
// orientation, converted to sRGB when the file carries a usable profile.
// Throws Failure 481 for damaged data, 7 when the output would exceed the decode bound.
// Before it allocates, what the decode will hold (by the DC-scan reader, or else by libjpeg,
// which is held to it) is checked against limit: OverLimit when it is more.
QImage decode(const QByteArray &bytes, const QString &path, QSize minimumSize, bool transposed,
              qint64 limit = std::numeric_limits<qint64>::max());

// The most decode() holds, from the header alone, unless the DC-scan reader gives the stream
// up to libjpeg: header holds at least the markers up to the first scan of a stream of
// streamBytes. Throws as readHeader does.
qint64 decodeBytes(const QByteArray &header, qint64 streamBytes, const QString &path, QSize minimumSize,
                   bool transposed);

// Every quantised coefficient of a JPEG, read once (entropy decoding alone), to be written
// again at another quality without leaving the DCT domain.
class Coefficients {
public:
    // Reads them and requantises them to the tables of quality (each step no finer than the
    // source's: where the source's is coarser it is kept, and so is the coefficient), rounded
    // to nearest; a file of one scan while it is read. keepDcPicture keeps each block's DC
    // term as read, for dcPicture(). The bytes reading and writing hold (see requantizeBytes())
    // are checked against limit first: OverLimit when they are more. Throws Failure 481 for
    // damaged data, 7 for more than the bytes told, naming path.
    Coefficients(const QByteArray &bytes, const QString &path, int quality, bool progressive, bool keepDcPicture,
                 qint64 limit = std::numeric_limits<qint64>::max());
    ~Coefficients();
    Coefficients(const Coefficients &) = delete;
    Coefficients &operator=(const Coefficients &) = delete;

    // The requantised picture: optimised Huffman tables, baseline or progressive as asked,
    // the source's sampling, JFIF header only. Once per object; throws Failure with the
    // writer's source.
    QByteArray write();
    // The picture at 1/8 as read, each block shown as its DC term (as a 1/8 decode shows it),
    // RGB32 as stored; null when not kept or for a layout it does not handle.
    QImage dcPicture() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The bytes Coefficients holds for a stream of streamBytes, from its header alone.
qint64 requantizeBytes(const QByteArray &header, qint64 streamBytes, const QString &path);

} // namespace JpegDecoder

// Shared by both decode paths (defined in SourceImage.cpp).
bool exceedsDecodeBound(qint64 width, qint64 height);
