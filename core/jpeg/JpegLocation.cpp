#include "core/jpeg/JpegLocation.h"

#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/Limits.h"
#include "core/jpeg/JpegSegments.h"

#include <algorithm>
#include <cstring>

namespace JpegLocation {

namespace {

constexpr int App1 = 0xE1;
constexpr int StartOfScan = 0xDA;
constexpr quint16 GpsIfdTag = 0x8825;
// An IFD entry's count and type are hostile: no IFD of a segment has more entries than this.
constexpr int IfdEntryBytes = 12;

const QByteArray ExifHeader("Exif\0\0", 6);
const QByteArray XmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray ExtendedXmpHeader("http://ns.adobe.com/xmp/extension/\0", 35);

// The TIFF structure inside an EXIF segment, every read bounded by its size.
class Tiff {
public:
    Tiff(uint8_t *data, qint64 size) : m_data(data), m_size(size)
    {
        if (size >= 8 && data[0] == data[1] && (data[0] == 'I' || data[0] == 'M')) {
            m_bigEndian = data[0] == 'M';
            m_valid = u16(2) == 42;
        }
    }

    bool valid() const { return m_valid; }
    qint64 size() const { return m_size; }

    quint16 u16(qint64 at) const
    {
        return m_bigEndian ? quint16(m_data[at] << 8 | m_data[at + 1]) : quint16(m_data[at + 1] << 8 | m_data[at]);
    }
    quint32 u32(qint64 at) const
    {
        const quint32 a = m_data[at], b = m_data[at + 1], c = m_data[at + 2], d = m_data[at + 3];
        return m_bigEndian ? a << 24 | b << 16 | c << 8 | d : d << 24 | c << 16 | b << 8 | a;
    }
    void putU16(qint64 at, quint16 value)
    {
        m_data[at + (m_bigEndian ? 0 : 1)] = uint8_t(value >> 8);
        m_data[at + (m_bigEndian ? 1 : 0)] = uint8_t(value);
    }
    void zero(qint64 from, qint64 count) { std::memset(m_data + from, 0, size_t(count)); }
    void move(qint64 to, qint64 from, qint64 count) { std::memmove(m_data + to, m_data + from, size_t(count)); }

    // The entry count of the IFD at offset, when the IFD and its next-IFD offset lie within.
    int ifdEntries(qint64 offset) const
    {
        if (offset < 8 || offset + 2 > m_size)
            return -1;
        const int count = u16(offset);
        return offset + 2 + qint64(count) * IfdEntryBytes + 4 <= m_size ? count : -1;
    }

    // The index in IFD 0 of its GPS IFD's entry, or -1.
    int gpsEntry() const
    {
        const qint64 ifd0 = u32(4);
        const int count = ifdEntries(ifd0);
        for (int i = 0; i < count; ++i)
            if (u16(ifd0 + 2 + qint64(i) * IfdEntryBytes) == GpsIfdTag)
                return i;
        return -1;
    }

    // Zeros the GPS IFD at offset and the values it points to, as far as they lie within.
    void zeroGpsIfd(qint64 offset)
    {
        const int count = ifdEntries(offset);
        if (count < 0)
            return;
        for (int i = 0; i < count; ++i) {
            const qint64 entry = offset + 2 + qint64(i) * IfdEntryBytes;
            const qint64 bytes = qint64(typeBytes(u16(entry + 2))) * u32(entry + 4);
            const qint64 value = u32(entry + 8);
            if (bytes > 4 && value >= 8 && value <= m_size && bytes <= m_size - value)
                zero(value, bytes);
        }
        zero(offset, 2 + qint64(count) * IfdEntryBytes + 4);
    }

    // Takes IFD 0's entry index out: the entries after it and the next-IFD offset move up
    // one place, the place freed at the end becomes zeros; no other offset changes.
    void removeIfd0Entry(int index)
    {
        const qint64 ifd0 = u32(4);
        const int count = ifdEntries(ifd0);
        const qint64 entry = ifd0 + 2 + qint64(index) * IfdEntryBytes;
        const qint64 end = ifd0 + 2 + qint64(count) * IfdEntryBytes + 4;
        move(entry, entry + IfdEntryBytes, end - entry - IfdEntryBytes);
        zero(end - IfdEntryBytes, IfdEntryBytes);
        putU16(ifd0, quint16(count - 1));
    }

private:
    static int typeBytes(int type)
    {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
        }
    }

    uint8_t *m_data;
    qint64 m_size;
    bool m_bigEndian = false;
    bool m_valid = false;
};

bool startsWith(const uint8_t *data, qint64 size, const QByteArray &prefix)
{
    return size >= prefix.size() && std::memcmp(data, prefix.constData(), size_t(prefix.size())) == 0;
}

bool isNameChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.' || c >= 0x80;
}

bool isBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A GPS property of XMP text: where its name begins and the range to blank out.
struct XmpProperty {
    qint64 start = -1; // the '<' of an element, the name of an attribute
    qint64 end = -1;   // after the element's end tag or the attribute's closing quote
};

qint64 find(const uint8_t *text, qint64 size, qint64 from, const QByteArray &what)
{
    for (qint64 i = from; i + what.size() <= size; ++i)
        if (std::memcmp(text + i, what.constData(), size_t(what.size())) == 0)
            return i;
    return -1;
}

// The next ":GPS" from from, in any case: some makers' own properties name it "Gps".
qint64 findGps(const uint8_t *text, qint64 size, qint64 from)
{
    for (qint64 i = from; i + 4 <= size; ++i)
        if (text[i] == ':' && (text[i + 1] | 0x20) == 'g' && (text[i + 2] | 0x20) == 'p' && (text[i + 3] | 0x20) == 's')
            return i;
    return -1;
}

// The next property named prefix:GPS… (in any case) from offset from, as an element or an
// attribute; its end is the text's end when the text ends before the property does.
XmpProperty nextGpsProperty(const uint8_t *text, qint64 size, qint64 from)
{
    for (qint64 at = findGps(text, size, from); at >= 0; at = findGps(text, size, at + 1)) {
        qint64 name = at;
        while (name > 0 && isNameChar(text[name - 1]))
            --name;
        if (name == at || name == 0)
            continue; // no prefix, or nothing before it
        qint64 nameEnd = at + 4;
        while (nameEnd < size && isNameChar(text[nameEnd]))
            ++nameEnd;
        const uint8_t before = text[name - 1];
        if (before == '<') {
            // The end of the start tag, then, unless it closes itself, the end tag.
            const qint64 tagEnd = find(text, size, nameEnd, QByteArray(">"));
            if (tagEnd < 0)
                return {name - 1, size};
            if (text[tagEnd - 1] == '/')
                return {name - 1, tagEnd + 1};
            const QByteArray closing = "</" + QByteArray(reinterpret_cast<const char *>(text + name), int(nameEnd - name));
            const qint64 close = find(text, size, tagEnd, closing);
            const qint64 closeEnd = close < 0 ? -1 : find(text, size, close, QByteArray(">"));
            return {name - 1, closeEnd < 0 ? size : closeEnd + 1};
        }
        if (isBlank(before)) {
            qint64 p = nameEnd;
            while (p < size && isBlank(text[p]))
                ++p;
            if (p >= size || text[p] != '=')
                continue; // a word in a text, not an attribute
            ++p;
            while (p < size && isBlank(text[p]))
                ++p;
            if (p >= size || (text[p] != '"' && text[p] != '\''))
                return {name, size};
            const uint8_t quote = text[p];
            const auto *closeQuote =
                static_cast<const uint8_t *>(std::memchr(text + p + 1, quote, size_t(size - p - 1)));
            return {name, closeQuote == nullptr ? size : closeQuote - text + 1};
        }
    }
    return {};
}

// Where to look on after the blanks that now run from start to end: a word before them that
// names a GPS property was passed over as a word of the text, but when an '=' follows the
// blanks it is now an attribute, so it is looked at again; otherwise the search goes on at end.
qint64 wordBeforeBlanks(const uint8_t *text, qint64 size, qint64 textStart, qint64 start, qint64 end)
{
    qint64 next = end;
    while (next < size && isBlank(text[next]))
        ++next;
    if (next >= size || text[next] != '=')
        return end;
    qint64 wordEnd = start;
    while (wordEnd > textStart && isBlank(text[wordEnd - 1]))
        --wordEnd;
    qint64 word = wordEnd; // prefix, colon and name
    while (word > textStart && (isNameChar(text[word - 1]) || text[word - 1] == ':'))
        --word;
    return findGps(text, wordEnd, word) >= 0 ? word : end;
}

// Where an APP1 segment's XMP text begins, or -1 when it holds none.
qint64 xmpTextStart(const uint8_t *payload, qint64 size)
{
    if (startsWith(payload, size, XmpHeader))
        return XmpHeader.size();
    // The GUID, the full length and this part's offset come before the text.
    if (startsWith(payload, size, ExtendedXmpHeader))
        return std::min<qint64>(size, ExtendedXmpHeader.size() + 40);
    return -1;
}

// Finds (and with strip on, removes) the position an APP1 segment holds; true when it held one.
bool app1Location(uint8_t *payload, qint64 size, bool strip)
{
    if (startsWith(payload, size, ExifHeader)) {
        Tiff tiff(payload + ExifHeader.size(), size - ExifHeader.size());
        if (!tiff.valid())
            return false;
        bool found = false;
        // Each GPS entry, should IFD 0 hold more than one: every turn takes one out, and zeros
        // never make a count larger, so the turns end.
        for (int index = tiff.gpsEntry(); index >= 0; index = strip ? tiff.gpsEntry() : -1) {
            found = true;
            if (!strip)
                break;
            const qint64 gps = tiff.u32(tiff.u32(4) + 2 + qint64(index) * IfdEntryBytes + 8);
            tiff.removeIfd0Entry(index);
            tiff.zeroGpsIfd(gps);
        }
        return found;
    }
    const qint64 text = xmpTextStart(payload, size);
    if (text < 0)
        return false;
    bool found = false;
    for (XmpProperty p = nextGpsProperty(payload, size, text); p.start >= 0;) {
        found = true;
        if (!strip)
            break;
        std::memset(payload + p.start, ' ', size_t(p.end - p.start));
        p = nextGpsProperty(payload, size, wordBeforeBlanks(payload, size, text, p.start, p.end));
    }
    return found;
}

// Walks the segments before the first scan, handing each APP1 to app1Location.
Scan walk(QByteArray &bytes, bool strip)
{
    if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xD8)
        return Scan::NotFound;
    auto *base = reinterpret_cast<uint8_t *>(strip ? bytes.data() : const_cast<char *>(bytes.constData()));
    JpegSegments segments(bytes);
    JpegSegments::Segment segment;
    bool found = false;
    for (;;) {
        const JpegSegments::Step step = segments.next(segment);
        if (step == JpegSegments::Step::End)
            break;
        if (step == JpegSegments::Step::Broken) {
            // A segment's header or body past the bytes given: more of the file may hold it.
            const uint8_t *p = segments.position();
            const qint64 left = segments.streamEnd() - p;
            const bool cut = left < 4 || (p[0] == 0xFF && ((p[2] << 8) | p[3]) + 2 > left);
            if (cut && !found)
                return Scan::CutShort;
            break;
        }
        if (segment.marker == StartOfScan)
            break;
        if (segment.marker == App1) {
            auto *payload = base + (segment.payload - reinterpret_cast<const uint8_t *>(bytes.constData()));
            found = app1Location(payload, segment.length - 2, strip) || found;
            if (found && !strip)
                return Scan::Found;
        }
    }
    return found ? Scan::Found : Scan::NotFound;
}

} // namespace

Scan scan(const QByteArray &bytes)
{
    QByteArray shared = bytes; // read only: walk() writes only when it strips
    return walk(shared, false);
}

bool fileCarriesLocation(const QString &path)
{
    try {
        FileOps::FileReader file(path);
        QByteArray head;
        for (qint64 want = 64 * 1024;; want *= 2) {
            const qint64 size = std::min({want, file.size(), Limits::MaxLocationScanBytes});
            const qint64 had = head.size();
            head.resize(size);
            if (file.readAt(had, head.data() + had, size - had) < size - had)
                return false;
            const Scan found = scan(head);
            if (found != Scan::CutShort || size == file.size() || size == Limits::MaxLocationScanBytes)
                return found == Scan::Found;
        }
    } catch (const Failure &) {
        return false;
    }
}

QByteArray withoutLocation(QByteArray bytes)
{
    if (scan(bytes) == Scan::Found) {
        bytes.detach();
        walk(bytes, true);
    }
    return bytes;
}

} // namespace JpegLocation
