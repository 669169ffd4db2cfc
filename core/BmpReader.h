#pragma once

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

#include <array>

// The BMP files Windows shows: 1, 4, 8, 16, 24 and 32 bits a pixel; uncompressed, RLE8, RLE4
// and bit-field masks; the OS/2 1.x and 2.x headers and the Windows headers of 40 to 124
// bytes; bottom-up and top-down. Alpha is dropped: the colour channels are shown as stored,
// as Windows draws them. Everything else is refused, as is every file whose pixels are not
// all in it.
namespace BmpReader {

// Where the pixels come from, by offset, so a big file is never held whole.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    // Up to count bytes at offset into buffer; fewer only at the end.
    virtual qint64 readAt(qint64 offset, char *buffer, qint64 count) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const QByteArray &bytes) : m_bytes(bytes) {}
    qint64 size() const override { return m_bytes.size(); }
    qint64 readAt(qint64 offset, char *buffer, qint64 count) override;

private:
    const QByteArray &m_bytes;
};

enum class Encoding { Uncompressed, Rle8, Rle4 };

struct Header {
    QSize size;
    int bits = 0;
    Encoding encoding = Encoding::Uncompressed;
    bool topDown = false;
    qint64 pixelOffset = 0;
    qint64 stride = 0;                 // of a stored row, uncompressed files
    std::array<quint32, 3> masks{};    // red, green, blue: 16 and 32 bits a pixel
    std::array<QRgb, 256> palette{};   // opaque; black past the entries the file holds
};

// True when bytes start like a BMP file (then it is read by this reader or refused).
bool isBmp(const QByteArray &bytes);

// Parses the headers and the palette from the start of the file (at least its first 1,400
// bytes, or all of a shorter file). Throws InvalidPicture naming path for anything but a BMP
// this reader reads. Sides are not bounded here.
Header readBmpHeader(const QByteArray &head, const QString &path);

// Width and height of decodeBmp()'s result for a reduction factor.
QSize reducedSize(QSize size, int factor);

// Decodes the picture, averaged over factor x factor boxes (the boxes at the right and bottom
// edges may be smaller), into opaque RGB32. The caller bounds reducedSize() before.
// Throws InvalidPicture naming path when rows are missing from the file or compressed data is
// damaged: it never yields a pixel not decoded from the file; RLE pixels skipped on purpose
// are the first palette entry.
QImage decodeBmp(const Header &header, ByteSource &source, int factor, const QString &path);

} // namespace BmpReader
