#pragma once

#include "core/BmpReader.h"
#include "core/DecodeLimits.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/StagedFile.h"
#include "core/Limits.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <limits>
#include <optional>

// A source photo, read from disk once. The header is parsed on open, so the size is known
// before any pixel is decoded; decode() then produces only as many pixels as the caller needs.
//
// Sizes are always those of the photo as it is meant to be seen: after the EXIF orientation.
class SourceImage {
public:
    // Reads the file and its header. Throws Failure: FileNotFound for a missing file,
    // InvalidPicture for a file that is not a loadable JPEG or BMP picture (the description
    // names the file), OutOfMemory for a side over Limits::MaxSide.
    static SourceImage open(const QString &path);

    // The same from the start of the file alone, enough to tell its size and what decoding it
    // needs (decodeBytes()); it cannot decode. Throws as open() does.
    static SourceImage openHeader(const QString &path);

    // A weight that grows with the time the picture at path takes to load, from the start of
    // its file alone; only for ordering work. 0 when the file cannot be read.
    static qint64 workEstimate(const QString &path);

    const QString &path() const { return m_path; }
    // The picture's full size in pixels, after orientation.
    QSize size() const { return m_size; }
    // The bytes of the file it holds: all of them, but for a BMP, whose pixels are read only
    // while it is reduced; then just its start.
    const QByteArray &bytes() const { return m_bytes; }
    // Stages a byte copy of the original at target (see FileOps::StagedFile), from the bytes
    // already read when it holds them all; otherwise a file that changed since it was opened
    // is SourceChanged and nothing is staged.
    FileOps::StagedFile stageCopy(const QString &target, const QString &source) const;
    bool isJpeg() const { return m_isJpeg; }

    // Decodes the picture, oriented and converted to sRGB, into a QImage of Format_RGB32.
    // The result is the smallest cheap reduction (JPEG DCT scaling, box averaging of BMPs)
    // whose width and height are still at least minimumSize (pass an empty size, or one at
    // least size(), for full size); it is never larger than size(). limit is the most bytes
    // the decode may hold: before allocating, it is checked against what the reader really
    // needs (see decodeBytes()). Throws Failure: InvalidPicture for a damaged or truncated
    // file, OutOfMemory when the decoded buffer would exceed the memory bound, OverLimit when the decode would hold
    // more than limit.
    QImage decode(QSize minimumSize = QSize(), qint64 limit = Limits::MaxDecodeBytes) const;
    // The most decode(minimumSize) holds, from the header alone, unless the DC-scan reader gives
    // the stream up to libjpeg (a reduced progressive JPEG). Throws as open() does.
    qint64 decodeBytes(QSize minimumSize) const;
    // Whether requantize() can make the keep-size thumbnail: a JPEG shown as stored (no
    // orientation to apply) of 8-bit YCbCr or grey whose pixels need no colour conversion.
    bool canRequantize() const { return m_isJpeg && m_requantizable && m_orientation == 1; }
    // The picture re-encoded at quality from its coefficients, without decoding a pixel (see
    // JpegRequantizer::Coefficients). preview gets the picture at 1/8 from the same coefficients when
    // that is at least previewSize (else it is left null). It holds requantizeBytes(), which
    // may not be more than limit (none by default). Throws Failure: InvalidPicture or
    // OutOfMemory naming the file for the source (OverLimit over limit), with the writer's source for the encoding.
    QByteArray requantize(int quality, bool progressive, QSize previewSize, QImage &preview,
                          qint64 limit = std::numeric_limits<qint64>::max()) const;
    qint64 requantizeBytes() const;
    // The size of the file on disk; bytes() holds all of it or its start.
    qint64 fileSize() const { return m_fileSize; }

private:
    static SourceImage read(const QString &path, bool whole);
    void loadJpegHeader();

    QString m_path;
    QByteArray m_bytes;
    FileOps::FileStamp m_stamp; // the file as it was opened
    bool m_wholeFile = true;
    std::optional<BmpReader::Header> m_bmp; // pixels read from the file while reduced
    qint64 m_fileSize = 0;
    QSize m_size;
    bool m_isJpeg = false;
    bool m_requantizable = false;
    int m_orientation = 1; // EXIF orientation 1..8
};
