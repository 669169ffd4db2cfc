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
#include <memory>
#include <optional>

// A source photo, read from disk once. The header is parsed on open, so the size is known
// before any pixel is decoded; decode() then produces only as many pixels as the caller needs.
//
// Sizes are always those of the photo as it is meant to be seen: after the EXIF orientation.
// The EXIF DateTimeOriginal ("YYYY:MM:DD HH:MM:SS") in the start of a JPEG, or empty.
QString exifDateTimeOriginal(const QByteArray &jpegStart);

class SourceImage {
public:
    // Reads the file and its header. Throws Failure: FileNotFound for a missing file,
    // InvalidPicture for a file that is not a loadable JPEG or BMP picture (the description
    // names the file), OutOfMemory for a side over Limits::MaxSide.
    static SourceImage open(const QString &path);

    // The same from the start of the file alone (never more: nothing is held before the budget
    // admits it), which for most pictures tells their size and what decoding them needs
    // (decodeBytes()); it cannot decode until readRest(). The file stays open for that, so it is
    // opened once. Throws as open() does, but a header longer than the start read is left for
    // readRest() to parse (hasHeader()).
    static SourceImage openHeader(const QString &path);
    // Reads what openHeader() left (but a BMP's pixels, which are read while it is reduced) from
    // the same open file, and parses the header when the start did not hold it. Throws as open()
    // does, and SourceChanged for a file that changed since it was opened.
    void readRest();
    // Whether size() and the byte figures are known yet.
    bool hasHeader() const { return m_size.isValid(); }

    // A weight that grows with the time the picture takes to load, from its size on disk and
    // its header; only for ordering work.
    qint64 workEstimate() const;

    const QString &path() const { return m_path; }
    // The picture's full size in pixels, after orientation.
    QSize size() const { return m_size; }
    // The bytes of the file it holds: all of them, but for a BMP, whose pixels are read only
    // while it is reduced; then just its start.
    const QByteArray &bytes() const { return m_bytes; }
    // Stages a byte copy of the original at target (see FileOps::StagedFile) from the file it
    // keeps open (within the kernel where the file systems allow it); a file that
    // changed since it was opened, or that its path no longer names, is SourceChanged and nothing
    // is staged.
    FileOps::StagedFile stageCopy(const QString &target, const QString &source,
                                  FileOps::Durability durability = FileOps::Durability::InFile) const;
    // The same, of a JPEG without the position it holds (JpegLocation::withoutLocation); the
    // file itself is never changed. Any other file, or a JPEG that holds none, as stageCopy.
    FileOps::StagedFile stageCopyWithoutLocation(const QString &target, const QString &source,
                                                 FileOps::Durability durability = FileOps::Durability::InFile) const;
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
    // that is at least previewSize (else, and for an invalid previewSize, it is left null). It holds requantizeBytes(), which
    // may not be more than limit (none by default). Throws Failure: InvalidPicture or
    // OutOfMemory naming the file for the source (OverLimit over limit), with the writer's source for the encoding.
    QByteArray requantize(int quality, bool progressive, QSize previewSize, QImage &preview,
                          qint64 limit = std::numeric_limits<qint64>::max()) const;
    qint64 requantizeBytes() const;
    // The size of the file on disk; bytes() holds all of it or its start.
    qint64 fileSize() const { return m_fileSize; }
    // The file as it was opened.
    const FileOps::FileStamp &stamp() const { return m_stamp; }

private:
    void loadJpegHeader();
    // Refuses a progressive JPEG whose scans stop short of the whole picture; on the whole file.
    void checkScans() const;

    QString m_path;
    QByteArray m_bytes;
    // The file as it was opened, kept open for the rest of its bytes and for the copy.
    std::shared_ptr<FileOps::FileReader> m_file;
    FileOps::FileStamp m_stamp;
    bool m_wholeFile = true;
    bool m_progressive = false;
    std::optional<BmpReader::Header> m_bmp; // pixels read from the file while reduced
    qint64 m_fileSize = 0;
    QSize m_size;
    bool m_isJpeg = false;
    bool m_requantizable = false;
    int m_orientation = 1; // EXIF orientation 1..8
};
