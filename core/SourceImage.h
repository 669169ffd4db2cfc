#pragma once

#include "BmpReader.h"
#include "FileOps.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// A source photo, read from disk once. The header is parsed on open, so the size is known
// before any pixel is decoded; decode() then produces only as many pixels as the caller needs.
//
// Sizes are always those of the photo as it is meant to be seen: after the EXIF orientation.
class SourceImage {
public:
    // Reads the file and its header. Throws Failure: 53 for a missing file, 481 for a file
    // that is not a loadable JPEG or BMP picture (the description names the file), 7 for a
    // side over PictureSurface::MaxSide.
    static SourceImage open(const QString &path);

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
    // is failure 62 and nothing is staged.
    FileOps::StagedFile stageCopy(const QString &target, const QString &source) const;
    bool isJpeg() const { return m_isJpeg; }

    // Decodes the picture, oriented and converted to sRGB, into a QImage of Format_RGB32.
    // The result is the smallest cheap reduction (JPEG DCT scaling, box averaging of BMPs) whose width and height are still at least minimumSize (pass an empty
    // size, or one at least size(), for full size); it is never larger than size(). Throws Failure: 481 for a damaged or truncated
    // file, 7 when the decoded buffer would exceed the memory bound.
    QImage decode(QSize minimumSize = QSize()) const;

    // Upper bound for one decoded buffer.
    static constexpr qint64 MaxDecodedBytes = 512LL * 1024 * 1024;

private:
    QString m_path;
    QByteArray m_bytes;
    FileOps::FileStamp m_stamp; // the file as it was opened
    bool m_wholeFile = true;
    std::optional<BmpReader::Header> m_bmp; // pixels read from the file while reduced
    QSize m_size;
    bool m_isJpeg = false;
    int m_orientation = 1; // EXIF orientation 1..8
};
