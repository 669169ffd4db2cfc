#pragma once

// Small BMP files of every layout, built byte by byte (QtCore/QtGui only: the fuzz seeds use
// them too).

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QtEndian>

#include <array>
#include <bit>

namespace BmpFiles {

inline void put16(QByteArray &b, quint32 v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

inline void put32(QByteArray &b, quint32 v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct Shape {
    int headerSize = 40;
    int width = 0;
    int height = 0; // of the picture; stored negative when topDown
    bool topDown = false;
    int bits = 24;
    quint32 compression = 0;
    QList<QRgb> palette;
    qint64 declaredColours = -1;             // -1: the palette's size
    std::array<quint32, 4> masks{};          // red, green, blue, alpha
    int maskCount = 0;                       // masks written after a 40-byte header
    QByteArray pixels;                       // stored rows or compressed data
};

inline QByteArray build(const Shape &s)
{
    QByteArray info;
    if (s.headerSize == 12) {
        put32(info, 12);
        put16(info, quint32(s.width));
        put16(info, quint32(s.height));
        put16(info, 1);
        put16(info, quint32(s.bits));
    } else {
        put32(info, quint32(s.headerSize));
        put32(info, quint32(s.width));
        put32(info, quint32(s.topDown ? -s.height : s.height));
        put16(info, 1);
        put16(info, quint32(s.bits));
        if (s.headerSize > 16) {
            put32(info, s.compression);
            put32(info, quint32(s.pixels.size()));
            put32(info, 2835);
            put32(info, 2835);
            put32(info, quint32(s.declaredColours < 0 ? s.palette.size() : s.declaredColours));
            put32(info, 0);
        }
        for (int i = 0; i < 4 && info.size() < s.headerSize && s.headerSize >= 52; ++i)
            put32(info, s.masks[size_t(i)]);
        info.append(QByteArray(s.headerSize - info.size(), '\0'));
    }
    for (int i = 0; i < s.maskCount; ++i)
        put32(info, s.masks[size_t(i)]);
    for (const QRgb c : s.palette) {
        info.append(char(qBlue(c)));
        info.append(char(qGreen(c)));
        info.append(char(qRed(c)));
        if (s.headerSize != 12)
            info.append('\0');
    }
    QByteArray file("BM");
    put32(file, quint32(14 + info.size() + s.pixels.size()));
    put32(file, 0);
    put32(file, quint32(14 + info.size()));
    return file + info + s.pixels;
}

// A channel value of 8 bits stored in the bits of mask.
inline quint32 toMask(int value, quint32 mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const quint64 top = mask >> shift;
    return quint32((quint64(value) * top + 127) / 255) << shift;
}

// Stored rows (bottom row first unless topDown) of a picture given as palette indices (bits up
// to 8) or colours: 16 and 32 bits through masks, with filler in the bits no mask covers.
inline QByteArray rows(const QList<QList<int>> &indices, const QList<QRgb> &colours, int bits, bool topDown,
                       std::array<quint32, 3> masks = {})
{
    const int height = int(indices.size());
    const int width = int(indices.first().size());
    const int stride = (width * bits + 31) / 32 * 4;
    QByteArray out;
    for (int i = 0; i < height; ++i) {
        const QList<int> &row = indices[topDown ? i : height - 1 - i];
        QByteArray stored(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const int index = row[x];
            const QRgb c = colours[index];
            quint32 v = toMask(qRed(c), masks[0]) | toMask(qGreen(c), masks[1]) | toMask(qBlue(c), masks[2]);
            v |= 0xA5A5A5A5u & ~(masks[0] | masks[1] | masks[2]);
            switch (bits) {
            case 1:
            case 4: stored[x * bits / 8] = char(stored[x * bits / 8] | index << (8 - bits - (x * bits) % 8)); break;
            case 8: stored[x] = char(index); break;
            case 16: qToLittleEndian<quint16>(quint16(v), stored.data() + 2 * x); break;
            case 24:
                stored[3 * x] = char(qBlue(c));
                stored[3 * x + 1] = char(qGreen(c));
                stored[3 * x + 2] = char(qRed(c));
                break;
            default: qToLittleEndian<quint32>(v, stored.data() + 4 * x); break;
            }
        }
        out += stored;
    }
    return out;
}

// A whole file of a picture given as palette indices into colours (at most 1 << bits of them
// make the palette of a paletted layout): its rows stored as the layout says, with the default
// masks where bit fields are not given, the masks after a 40-byte header where they are.
inline Shape picture(int headerSize, int bits, quint32 compression, std::array<quint32, 4> masks, bool topDown,
                    const QList<QList<int>> &indices, const QList<QRgb> &colours)
{
    Shape s;
    s.headerSize = headerSize;
    s.width = int(indices.first().size());
    s.height = int(indices.size());
    s.topDown = topDown;
    s.bits = bits;
    s.compression = compression;
    s.masks = masks;
    const bool bitFields = compression == 3 || compression == 6;
    if (headerSize == 40 && bitFields)
        s.maskCount = compression == 3 ? 3 : 4;
    std::array<quint32, 3> stored = {masks[0], masks[1], masks[2]};
    if (!bitFields && bits == 16)
        stored = {0x7C00, 0x03E0, 0x001F};
    if (!bitFields && bits == 32)
        stored = {0xFF0000, 0xFF00, 0xFF};
    if (bits <= 8)
        s.palette = colours.mid(0, 1 << bits);
    s.pixels = rows(indices, colours, bits, topDown, stored);
    return s;
}

} // namespace BmpFiles
