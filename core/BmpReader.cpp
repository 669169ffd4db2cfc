#include "core/BmpReader.h"

#include "core/Failure.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

namespace BmpReader {

namespace {

// Rows read from the file at a time, uncompressed files; compressed data is read in parts
// of the same size.
constexpr qint64 ChunkBytes = 256 * 1024;

[[noreturn]] void refuse(const QString &path)
{
    throw Failure::forFile(InvalidPicture, path);
}

quint16 u16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

// One colour channel of a 16- or 32-bit pixel, scaled to 8 bits.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint64 top = 0; // the largest value the mask holds

    explicit Channel(quint32 m) : mask(m)
    {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            top = mask >> shift;
        }
    }
    int operator()(quint32 pixel) const
    {
        if (top == 0)
            return 0;
        const quint64 v = (pixel & mask) >> shift;
        return top == 255 ? int(v) : int((v * 255 + top / 2) / top);
    }
};

// Sums stored rows into factor x factor boxes and writes each row of boxes once complete.
// Rows come in stored order; the rows of one box are always stored together.
class BoxReducer {
public:
    BoxReducer(QImage &out, const Header &header, int factor)
        : m_out(out), m_width(header.size.width()), m_height(header.size.height()), m_factor(factor),
          m_topDown(header.topDown), m_sums(size_t(out.width()) * 3, 0)
    {
    }

    // pixel(x) gives the stored row's pixel x as QRgb.
    template <typename Pixel>
    void addRow(Pixel pixel)
    {
        quint64 *sum = startRow();
        for (int x = 0; x < m_width; sum += 3) {
            const int end = std::min(x + m_factor, m_width);
            quint32 r = 0, g = 0, b = 0;
            for (; x < end; ++x) {
                const QRgb p = pixel(x);
                r += quint32(qRed(p));
                g += quint32(qGreen(p));
                b += quint32(qBlue(p));
            }
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
        }
    }

    // The same for stored blue-green-red bytes, summed as they lie: the common 24-bit file.
    void addBgrRow(const uchar *row)
    {
        quint64 *sum = startRow();
        for (int x = 0; x < m_width; sum += 3) {
            const int end = std::min(x + m_factor, m_width);
            quint32 r = 0, g = 0, b = 0;
            for (const uchar *p = row + 3 * x, *last = row + 3 * end; p < last; p += 3) {
                b += p[0];
                g += p[1];
                r += p[2];
            }
            x = end;
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
        }
    }

    // A row of one colour, in time proportional to the reduced width.
    void addBlankRow(QRgb colour)
    {
        quint64 *sum = startRow();
        for (int x = 0; x < m_width; x += m_factor, sum += 3) {
            const quint64 n = quint64(std::min(m_factor, m_width - x));
            sum[0] += n * quint64(qRed(colour));
            sum[1] += n * quint64(qGreen(colour));
            sum[2] += n * quint64(qBlue(colour));
        }
    }

    void finish()
    {
        if (m_box >= 0)
            flush();
    }

private:
    quint64 *startRow()
    {
        const int y = m_topDown ? m_stored : m_height - 1 - m_stored;
        ++m_stored;
        const int box = y / m_factor;
        if (box != m_box) {
            if (m_box >= 0)
                flush();
            m_box = box;
        }
        return m_sums.data();
    }

    void flush()
    {
        const int rows = std::min(m_factor, m_height - m_box * m_factor);
        QRgb *out = reinterpret_cast<QRgb *>(m_out.scanLine(m_box));
        quint64 *sum = m_sums.data();
        for (int ox = 0; ox < m_out.width(); ++ox, sum += 3) {
            const quint64 count = quint64(rows) * quint64(std::min(m_factor, m_width - ox * m_factor));
            out[ox] = qRgb(int((sum[0] + count / 2) / count), int((sum[1] + count / 2) / count),
                           int((sum[2] + count / 2) / count));
            sum[0] = sum[1] = sum[2] = 0;
        }
    }

    QImage &m_out;
    int m_width;
    int m_height;
    int m_factor;
    bool m_topDown;
    int m_stored = 0;
    int m_box = -1;
    std::vector<quint64> m_sums; // red, green, blue of each box in the row
};

void decodeUncompressed(const Header &h, ByteSource &source, BoxReducer &reducer, const QString &path)
{
    const int width = h.size.width();
    const int height = h.size.height();
    const qint64 rowsPerRead = std::clamp<qint64>(ChunkBytes / h.stride, 1, height);
    std::vector<char> chunk(size_t(rowsPerRead * h.stride));
    std::vector<uchar> indices(h.bits < 8 ? size_t(width) : 0);
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
    // Every 16-bit value looked up once: cheaper than scaling each pixel of a big picture.
    std::vector<QRgb> table16;
    const bool lookUp = h.bits == 16 && qint64(width) * height > 65536;
    if (lookUp) {
        table16.resize(65536);
        for (quint32 v = 0; v < 65536; ++v)
            table16[v] = qRgb(red(v), green(v), blue(v));
    }
    const QRgb *palette = h.palette.data();
    for (int stored = 0; stored < height;) {
        const int rows = int(std::min<qint64>(rowsPerRead, height - stored));
        const qint64 bytes = rows * h.stride;
        // The file may have shrunk since its size was checked.
        if (source.readAt(h.pixelOffset + stored * h.stride, chunk.data(), bytes) != bytes)
            refuse(path);
        for (int i = 0; i < rows; ++i) {
            const uchar *row = reinterpret_cast<const uchar *>(chunk.data()) + i * h.stride;
            switch (h.bits) {
            case 1:
            case 4: {
                const int perByte = 8 / h.bits;
                const int mask = (1 << h.bits) - 1;
                for (int x = 0; x < width; ++x)
                    indices[size_t(x)] =
                        uchar((row[x / perByte] >> ((perByte - 1 - x % perByte) * h.bits)) & mask);
                reducer.addRow([&](int x) { return palette[indices[size_t(x)]]; });
                break;
            }
            case 8: reducer.addRow([&](int x) { return palette[row[x]]; }); break;
            case 16:
                if (lookUp) {
                    reducer.addRow([&](int x) { return table16[u16(row + 2 * x)]; });
                } else {
                    reducer.addRow([&](int x) {
                        const quint32 v = u16(row + 2 * x);
                        return qRgb(red(v), green(v), blue(v));
                    });
                }
                break;
            case 24: reducer.addBgrRow(row); break;
            default:
                reducer.addRow([&](int x) {
                    const quint32 v = u32(row + 4 * x);
                    return qRgb(red(v), green(v), blue(v));
                });
                break;
            }
        }
        stored += rows;
    }
}

// Compressed data read front to back in parts.
class ByteStream {
public:
    ByteStream(ByteSource &source, qint64 offset)
        : m_source(source), m_offset(offset),
          m_buffer(size_t(std::clamp<qint64>(source.size() - offset, 1, ChunkBytes)))
    {
    }

    // The next byte, or -1 past the end of the file.
    int next()
    {
        if (m_at == m_have) {
            m_have = qsizetype(m_source.readAt(m_offset, m_buffer.data(), qint64(m_buffer.size())));
            m_offset += m_have;
            m_at = 0;
            if (m_have <= 0) {
                m_have = 0;
                return -1;
            }
        }
        return uchar(m_buffer[size_t(m_at++)]);
    }

private:
    ByteSource &m_source;
    qint64 m_offset;
    std::vector<char> m_buffer;
    qsizetype m_have = 0;
    qsizetype m_at = 0;
};

void decodeRle(const Header &h, ByteSource &source, BoxReducer &reducer, const QString &path)
{
    const int width = h.size.width();
    const int height = h.size.height();
    const bool four = h.encoding == Encoding::Rle4;
    const QRgb *palette = h.palette.data();
    ByteStream in(source, h.pixelOffset);
    // Pixels not set by the data stay at index 0, as Windows shows them.
    std::vector<uchar> row(size_t(width), 0);
    int x = 0;
    int y = 0; // stored row
    const auto endRow = [&] {
        reducer.addRow([&](int i) { return palette[row[size_t(i)]]; });
        std::fill(row.begin(), row.end(), uchar(0));
        ++y;
        x = 0;
    };
    const auto blankRows = [&](int count) {
        for (int i = 0; i < count; ++i)
            reducer.addBlankRow(palette[0]);
        y += count;
    };
    const auto byte = [&] {
        const int b = in.next();
        if (b < 0)
            refuse(path); // data ending inside a code
        return b;
    };
    for (;;) {
        const int count = in.next();
        if (count < 0) {
            // Data may end without its end-of-bitmap code once every pixel is set.
            if (y == height - 1 && x == width)
                endRow();
            if (y != height)
                refuse(path);
            break;
        }
        const int value = byte();
        if (count > 0) {
            if (y >= height || count > width - x)
                refuse(path); // a run past the row or the picture
            for (int i = 0; i < count; ++i, ++x)
                row[size_t(x)] = uchar(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) { // end of line
            if (y < height)
                endRow();
        } else if (value == 1) { // end of bitmap
            if (y < height) {
                endRow();
                blankRows(height - y);
            }
            break;
        } else if (value == 2) { // delta: right and up (down the stored rows)
            const int dx = byte();
            const int dy = byte();
            if (y >= height || dx > width - x || dy >= height - y)
                refuse(path);
            if (dy > 0) {
                const int column = x + dx;
                endRow();
                blankRows(dy - 1);
                x = column;
            } else {
                x += dx;
            }
        } else { // absolute run of value pixels, padded to a 16-bit boundary
            if (y >= height || value > width - x)
                refuse(path);
            const int bytes = four ? (value + 1) / 2 : value;
            for (int i = 0; i < bytes; ++i) {
                const int b = byte();
                if (four) {
                    row[size_t(x++)] = uchar(b >> 4);
                    if (2 * i + 1 < value)
                        row[size_t(x++)] = uchar(b & 15);
                } else {
                    row[size_t(x++)] = uchar(b);
                }
            }
            if (bytes % 2 != 0)
                byte();
        }
    }
}

} // namespace

qint64 MemorySource::readAt(qint64 offset, char *buffer, qint64 count)
{
    if (offset < 0 || offset >= m_bytes.size() || count <= 0)
        return 0;
    const qint64 n = std::min<qint64>(count, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
    return n;
}

bool isBmp(const QByteArray &bytes)
{
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

Header readBmpHeader(const QByteArray &head, const QString &path)
{
    const auto *b = reinterpret_cast<const uchar *>(head.constData());
    const qint64 have = head.size();
    if (!isBmp(head) || have < 18)
        refuse(path);
    const quint32 headerSize = u32(b + 14);
    switch (headerSize) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: break;
    default: refuse(path);
    }
    if (have < 14 + qint64(headerSize))
        refuse(path);

    Header h;
    qint64 width = 0;
    qint64 height = 0;
    quint32 compression = 0;
    quint32 colours = 0;
    int entrySize = 4;
    if (headerSize == 12) { // OS/2 1.x: 16-bit sides, 3-byte palette entries
        width = u16(b + 18);
        height = u16(b + 20);
        h.bits = u16(b + 24);
        entrySize = 3;
    } else {
        width = qint32(u32(b + 18));
        height = qint32(u32(b + 22));
        h.bits = u16(b + 28);
        if (headerSize >= 40) {
            compression = u32(b + 30);
            colours = u32(b + 46);
        }
    }
    if (width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min())
        refuse(path);
    h.topDown = height < 0;
    h.size = QSize(int(width), int(std::abs(height)));

    // Compression 3 and 4 mean other things under the OS/2 2.x header.
    const bool os2 = headerSize < 40 || headerSize == 64;
    qint64 paletteAt = 14 + headerSize;
    switch (compression) {
    case 0:
        if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            refuse(path);
        if (h.bits == 16)
            h.masks = {0x7C00, 0x03E0, 0x001F};
        else if (h.bits == 32)
            h.masks = {0xFF0000, 0x00FF00, 0x0000FF};
        break;
    case 1:
    case 2:
        if (os2 || h.bits != (compression == 1 ? 8 : 4))
            refuse(path);
        h.encoding = compression == 1 ? Encoding::Rle8 : Encoding::Rle4;
        break;
    case 3: // BI_BITFIELDS
    case 6: // BI_ALPHABITFIELDS
        if (os2 || (h.bits != 16 && h.bits != 32))
            refuse(path);
        // After a 40-byte header the masks follow it; longer headers hold them.
        if (headerSize == 40)
            paletteAt += compression == 3 ? 12 : 16;
        if (have < 54 + 12)
            refuse(path);
        h.masks = {u32(b + 54), u32(b + 58), u32(b + 62)};
        break;
    default: refuse(path);
    }

    if (h.bits <= 8) {
        // Of more than 256 declared entries, the first 256 are all an index can reach.
        qint64 entries = colours == 0 ? qint64(1) << h.bits : std::min<qint64>(colours, 256);
        const quint32 declaredOffset = u32(b + 10);
        // A palette may be shorter than declared when the pixels start right after it.
        if (declaredOffset >= paletteAt)
            entries = std::min(entries, (qint64(declaredOffset) - paletteAt) / entrySize);
        if (have < paletteAt + entries * entrySize)
            refuse(path);
        for (qint64 i = 0; i < entries; ++i) {
            const uchar *e = b + paletteAt + i * entrySize;
            h.palette[size_t(i)] = qRgb(e[2], e[1], e[0]);
        }
        std::fill(h.palette.begin() + entries, h.palette.end(), qRgb(0, 0, 0));
    }
    h.pixelOffset = u32(b + 10);
    if (h.pixelOffset < paletteAt)
        refuse(path); // pixels inside the headers
    h.stride = (width * h.bits + 31) / 32 * 4;
    return h;
}

QSize reducedSize(QSize size, int factor)
{
    return QSize((size.width() + factor - 1) / factor, (size.height() + factor - 1) / factor);
}

QImage decodeBmp(const Header &header, ByteSource &source, int factor, const QString &path)
{
    factor = std::max(factor, 1);
    if (header.encoding == Encoding::Uncompressed
        && (source.size() - header.pixelOffset) / header.stride < header.size.height())
        refuse(path); // rows missing from the file
    QImage image(reducedSize(header.size, factor), QImage::Format_RGB32);
    if (image.isNull())
        throw Failure::forFile(OutOfMemory, path);
    BoxReducer reducer(image, header, factor);
    if (header.encoding == Encoding::Uncompressed)
        decodeUncompressed(header, source, reducer, path);
    else
        decodeRle(header, source, reducer, path);
    reducer.finish();
    return image;
}

} // namespace BmpReader
