#pragma once

// Internal to SourceImage: keep-size thumbnails made from a JPEG's coefficients, re-encoded at
// another quality without decoding a pixel. Nothing outside SourceImage.cpp includes this.

#include "core/Failure.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <limits>
#include <memory>

namespace JpegRequantizer {

// Every quantised coefficient of a JPEG, read once (entropy decoding alone), to be written
// again at another quality without leaving the DCT domain.
class Coefficients {
public:
    // Reads them and requantises them to the tables of quality (each step no finer than the
    // source's: where the source's is coarser it is kept, and so is the coefficient), rounded
    // to nearest; a file of one scan while it is read. keepDcPicture keeps each block's DC
    // term as read, for dcPicture(). The bytes reading and writing hold (see requantizeJpegBytes())
    // are checked against limit first: OverLimit when they are more. Throws InvalidPicture
    // for damaged data, OutOfMemory for more than the bytes told, naming path.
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
qint64 requantizeJpegBytes(const QByteArray &header, qint64 streamBytes, const QString &path);

} // namespace JpegRequantizer
