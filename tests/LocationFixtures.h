#pragma once

// Photos as cameras and phones write them, with and without the position where they were
// taken: an EXIF block (IFD 0 with the EXIF and GPS IFDs and the thumbnail's IFD 1) of either
// byte order, an XMP packet with GPS properties as attributes and as elements, and an APP1
// segment of another kind.
// Free of Qt Test: the fuzz seeds are made from them too.
#include "core/jpeg/JpegWriter.h"

#include <QByteArray>
#include <QImage>
#include <QList>

namespace LocationFixtures {

struct Entry {
    quint16 tag;
    quint16 type; // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED
    quint32 count;
    QByteArray value; // in the file's byte order, as many bytes as type and count say
};

class Tiff {
public:
    explicit Tiff(bool bigEndian) : m_bigEndian(bigEndian) {}

    QByteArray u16(quint32 v) const
    {
        const char hi = char((v >> 8) & 0xFF), lo = char(v & 0xFF);
        QByteArray bytes;
        return m_bigEndian ? bytes.append(hi).append(lo) : bytes.append(lo).append(hi);
    }
    QByteArray u32(quint32 v) const
    {
        return m_bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    }
    Entry ascii(quint16 tag, const QByteArray &text) const { return {tag, 2, quint32(text.size() + 1), text + '\0'}; }
    Entry shortValue(quint16 tag, quint32 v) const { return {tag, 3, 1, u16(v)}; }
    Entry rationals(quint16 tag, const QList<quint32> &parts) const
    {
        QByteArray value;
        for (quint32 p : parts)
            value += u32(p);
        return {tag, 5, quint32(parts.size() / 2), value};
    }
    Entry pointer(quint16 tag) const { return {tag, 4, 1, u32(0)}; } // filled when laid out

    // IFD 0, and the IFDs its 0x8769 (EXIF) and 0x8825 (GPS) entries point to, and IFD 1 after
    // IFD 0 when given; each IFD's values follow it.
    QByteArray layOut(QList<Entry> ifd0, const QList<Entry> &exif, const QList<Entry> &gps,
                      const QList<Entry> &ifd1) const
    {
        const auto blockSize = [](const QList<Entry> &ifd) {
            qsizetype size = 2 + 12 * ifd.size() + 4;
            for (const Entry &e : ifd)
                if (e.value.size() > 4)
                    size += (e.value.size() + 1) & ~1;
            return quint32(size);
        };
        const quint32 exifAt = 8 + blockSize(ifd0);
        const quint32 gpsAt = exifAt + (exif.isEmpty() ? 0 : blockSize(exif));
        const quint32 ifd1At = gpsAt + (gps.isEmpty() ? 0 : blockSize(gps));
        for (Entry &e : ifd0) {
            if (e.tag == 0x8769)
                e.value = u32(exifAt);
            if (e.tag == 0x8825)
                e.value = u32(gpsAt);
        }
        QByteArray tiff = QByteArray(m_bigEndian ? "MM" : "II") + u16(42) + u32(8);
        const auto put = [&](const QList<Entry> &ifd, quint32 next) {
            quint32 values = quint32(tiff.size()) + 2 + 12 * quint32(ifd.size()) + 4;
            QByteArray area;
            tiff += u16(quint32(ifd.size()));
            for (const Entry &e : ifd) {
                tiff += u16(e.tag) + u16(e.type) + u32(e.count);
                if (e.value.size() <= 4) {
                    tiff += e.value + QByteArray(4 - e.value.size(), '\0');
                } else {
                    tiff += u32(values + quint32(area.size()));
                    area += e.value;
                    if (area.size() % 2 != 0)
                        area += '\0';
                }
            }
            tiff += u32(next) + area;
        };
        put(ifd0, ifd1.isEmpty() ? 0 : ifd1At);
        if (!exif.isEmpty())
            put(exif, 0);
        if (!gps.isEmpty())
            put(gps, 0);
        if (!ifd1.isEmpty())
            put(ifd1, 0);
        return tiff;
    }

private:
    bool m_bigEndian;
};

inline QByteArray app1(const QByteArray &payload)
{
    return QByteArray("\xFF\xE1", 2) + char((payload.size() + 2) >> 8) + char((payload.size() + 2) & 0xFF) + payload;
}

// An EXIF segment as a phone writes it, with a GPS IFD or without, taken when given.
inline QByteArray exifSegment(bool bigEndian, bool withGps, const QByteArray &taken = "2026:08:14 10:21:07")
{
    const Tiff t(bigEndian);
    QList<Entry> ifd0{t.ascii(0x010F, "Maker"), t.ascii(0x0110, "Phone 12"), t.shortValue(0x0112, 1),
                      t.ascii(0x0132, "2026:08:14 10:21:07"), t.pointer(0x8769)};
    const QList<Entry> exif{t.ascii(0x9003, taken), t.rationals(0x829A, {1, 120})};
    QList<Entry> gps;
    if (withGps) {
        ifd0.append(t.pointer(0x8825));
        gps = {{0x0000, 1, 4, QByteArray("\x02\x02\x00\x00", 4)},
               t.ascii(0x0001, "N"),
               t.rationals(0x0002, {35, 1, 39, 1, 2945, 100}),
               t.ascii(0x0003, "E"),
               t.rationals(0x0004, {139, 1, 44, 1, 2830, 100}),
               t.rationals(0x0006, {4000, 100})};
    }
    const QList<Entry> ifd1{t.shortValue(0x0103, 6), t.shortValue(0x0128, 2)};
    return app1(QByteArray("Exif\0\0", 6) + t.layOut(ifd0, exif, gps, ifd1));
}

// An XMP packet, with GPS properties as an attribute and as an element or without.
inline QByteArray xmpSegment(bool withGps)
{
    QByteArray packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "   xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmp:CreatorTool=\"Phone 12\"";
    if (withGps)
        packet += "\n   exif:GPSLatitude=\"35,39.4908N\" exif:GPSVersionID='2.2.0.0'";
    packet += ">\n  <xmp:Rating>3</xmp:Rating>\n";
    if (withGps)
        packet += "  <exif:GPSLongitude>139,44.4717E</exif:GPSLongitude>\n  <exif:GPSAltitude/>\n";
    packet += " </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return app1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

// An APP1 of another kind whose bytes happen to look like both.
inline QByteArray otherApp1()
{
    return app1(QByteArray("FLIR\0\x01", 6) + "II*\0 exif:GPSLatitude=\"1\" <exif:GPSLongitude>2</exif:GPSLongitude>");
}

// A photo with the segments given after its JFIF header.
inline QByteArray photo(const QByteArray &segments)
{
    QImage picture(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 255 / picture.width(), y * 255 / picture.height(), (x * y) % 256));
    const QByteArray plain = encodeJpeg(picture, 96, 64, 85, false);
    // After SOI and the JFIF APP0, as cameras place them.
    const int app0End = 4 + ((uchar(plain[4]) << 8) | uchar(plain[5]));
    return plain.left(app0End) + segments + plain.mid(app0End);
}

} // namespace LocationFixtures
