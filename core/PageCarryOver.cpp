#include "core/PageCarryOver.h"

#include "core/DestinationLayout.h"
#include "core/FileOps.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "platform/NativeNames.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

constexpr QByteArrayView Bom("\xEF\xBB\xBF");

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

QByteArray asciiLower(QByteArrayView bytes)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    std::transform(bytes.begin(), bytes.end(), out.begin(), lower);
    return out;
}

int lineAt(QByteArrayView bytes, qsizetype at)
{
    return int(std::count(bytes.begin(), bytes.begin() + std::min(at, bytes.size()), '\n')) + 1;
}

// The page's own line end: the first line's, CR LF when there is none.
QByteArray lineEndOf(QByteArrayView bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    return newline > 0 && bytes[newline - 1] != '\r' ? QByteArray("\n") : QByteArray("\r\n");
}

struct Attribute {
    QByteArray name; // lower case
    PageRange value; // within quotes; start == end for an empty or missing value
    bool bare = true; // no '=': the value stands just after the name
};

// One tag as the page spells it: <name attributes...>. Attribute values are raw bytes.
struct Tag {
    QByteArray name; // lower case
    bool closing = false;
    qsizetype start = 0;
    qsizetype end = 0; // after its '>'
    qsizetype slash = -1; // the '/' of a "/>" that ends it, not one of an unquoted value
    qsizetype nameEnd = 0;
    QList<Attribute> attributes;

    const Attribute *attribute(QByteArrayView wanted) const
    {
        for (const Attribute &attribute : attributes)
            if (attribute.name == wanted)
                return &attribute;
        return nullptr;
    }
};

QByteArrayView valueOf(QByteArrayView bytes, const Attribute *attribute)
{
    return attribute ? bytes.sliced(attribute->value.start, attribute->value.end - attribute->value.start)
                     : QByteArrayView();
}

// Why a page is not read back; thrown inside the reader only.
struct NotCarried {
    QString why;
};

// Walks a page as browsers split it into comments, tags and text (raw-text elements skipped
// whole), and picks out the entry blocks. Every step moves forward: linear in the page's size.
class EntryScanner {
public:
    EntryScanner(QByteArrayView bytes, bool wholePage)
        : m_bytes(bytes), m_lower(asciiLower(bytes)), m_wholePage(wholePage)
    {
    }

    QList<OldEntry> scan()
    {
        qsizetype at = 0;
        while (at < m_bytes.size()) {
            const qsizetype lt = m_bytes.indexOf('<', at);
            if (lt < 0)
                break;
            at = step(lt);
        }
        if (m_open)
            throw NotCarried{Texts::pageEntryNotClosed(lineAt(m_bytes, m_entry.block.start))};
        return std::move(m_entries);
    }

    // The meta tags that declare a character set, before the first entry, and where the
    // first head and html tags end.
    QList<PageRange> charsetDeclarations;
    qsizetype headTagEnd = -1;
    qsizetype htmlTagEnd = -1;

private:
    // Handles what starts at lt; returns where to go on.
    qsizetype step(qsizetype lt)
    {
        const QByteArrayView rest = m_bytes.sliced(lt);
        if (rest.startsWith("<!--")) {
            const qsizetype close = m_bytes.indexOf("-->", lt + 4);
            // An unclosed comment runs to the end of the page.
            const qsizetype end = close < 0 ? m_bytes.size() : close + 3;
            if (close >= 0)
                comment(lt, end, m_bytes.sliced(lt + 4, close - lt - 4).trimmed());
            return end;
        }
        if (rest.startsWith("<!") || rest.startsWith("<?")) {
            const qsizetype gt = m_bytes.indexOf('>', lt);
            return gt < 0 ? m_bytes.size() : gt + 1;
        }
        const bool closing = rest.startsWith("</");
        const qsizetype nameStart = lt + (closing ? 2 : 1);
        if (nameStart >= m_bytes.size() || lower(m_bytes[nameStart]) < 'a' || lower(m_bytes[nameStart]) > 'z')
            return lt + 1;
        Tag tag;
        tag.closing = closing;
        tag.start = lt;
        if (!readTag(tag, nameStart))
            return m_bytes.size(); // a tag never closed: the rest is not markup
        handle(tag);
        // Raw text: a script or a title holds no tags.
        static const QByteArrayView RawText[] = {"script", "style", "title", "textarea", "xmp"};
        if (!closing && std::find(std::begin(RawText), std::end(RawText), QByteArrayView(tag.name)) != std::end(RawText)) {
            const qsizetype close = m_lower.indexOf("</" + tag.name, tag.end);
            return close < 0 ? m_bytes.size() : close;
        }
        return tag.end;
    }

    bool readTag(Tag &tag, qsizetype at)
    {
        const qsizetype size = m_bytes.size();
        const qsizetype nameStart = at;
        // Names end where browsers end them: a quote or a '<' is part of one.
        while (at < size && !isBlank(m_bytes[at]) && m_bytes[at] != '>' && m_bytes[at] != '/')
            ++at;
        tag.name = m_lower.sliced(nameStart, at - nameStart);
        tag.nameEnd = at;
        // Only the tags of an entry and meta tags keep their attributes.
        const bool keep = !tag.closing && (tag.name == "a" || tag.name == "img" || tag.name == "p" || tag.name == "meta");
        while (at < size) {
            const char c = m_bytes[at];
            if (c == '>') {
                tag.end = at + 1;
                return true;
            }
            if (isBlank(c) || c == '/') {
                if (c == '/' && at + 1 < size && m_bytes[at + 1] == '>')
                    tag.slash = at;
                ++at;
                continue;
            }
            const qsizetype attrStart = at++; // its first character may be '='
            while (at < size && !isBlank(m_bytes[at]) && m_bytes[at] != '>' && m_bytes[at] != '/' && m_bytes[at] != '=')
                ++at;
            Attribute attribute{m_lower.sliced(attrStart, at - attrStart), {at, at}};
            qsizetype probe = at;
            while (probe < size && isBlank(m_bytes[probe]))
                ++probe;
            if (probe < size && m_bytes[probe] == '=') {
                attribute.bare = false;
                at = probe + 1;
                while (at < size && isBlank(m_bytes[at]))
                    ++at;
                if (at < size && (m_bytes[at] == '"' || m_bytes[at] == '\'')) {
                    const qsizetype close = m_bytes.indexOf(m_bytes[at], at + 1);
                    if (close < 0)
                        return false;
                    attribute.value = {at + 1, close};
                    at = close + 1;
                } else {
                    const qsizetype valueStart = at;
                    while (at < size && !isBlank(m_bytes[at]) && m_bytes[at] != '>')
                        ++at;
                    attribute.value = {valueStart, at};
                }
            }
            if (keep)
                tag.attributes.append(std::move(attribute));
        }
        return false;
    }

    [[noreturn]] void outOfPlace(qsizetype at) const { throw NotCarried{Texts::pageMarkerOutOfPlace(lineAt(m_bytes, at))}; }
    [[noreturn]] void notClosed() const
    {
        throw NotCarried{Texts::pageEntryNotClosed(lineAt(m_bytes, m_entry.block.start))};
    }

    // Where a block starting at `at` begins: with its line's indentation when nothing else
    // stands before it on the line.
    qsizetype blockStart(qsizetype at) const
    {
        qsizetype start = at;
        while (start > m_lastEnd && (m_bytes[start - 1] == ' ' || m_bytes[start - 1] == '\t'))
            --start;
        return start == 0 || m_bytes[start - 1] == '\n' ? start : at;
    }
    // Where a block ending at `at` ends: with its line end when nothing else follows on it.
    qsizetype blockEnd(qsizetype at) const
    {
        qsizetype end = at;
        while (end < m_bytes.size() && (m_bytes[end] == ' ' || m_bytes[end] == '\t'))
            ++end;
        if (end < m_bytes.size() && m_bytes[end] == '\r' && end + 1 < m_bytes.size() && m_bytes[end + 1] == '\n')
            return end + 2;
        if (end < m_bytes.size() && m_bytes[end] == '\n')
            return end + 1;
        return end == m_bytes.size() ? end : at;
    }

    void open(qsizetype at, bool byParagraph)
    {
        m_open = true;
        m_entry = OldEntry{};
        m_entry.block.start = blockStart(at);
        m_byParagraph = byParagraph;
        m_imageMarker = !byParagraph;
        m_inLink = false;
        m_textOpens = m_textCloses = -1;
        m_textStart = m_textEnd = -1;
    }

    void comment(qsizetype start, qsizetype end, QByteArrayView name)
    {
        if (!name.startsWith("\xE7\x94\xBB") && !name.startsWith("\xE3\x83\x86")) // 画, テ: no marker of an entry
            return;
        const QString marker = QString::fromUtf8(name);
        if (marker == ImageMarkerName) {
            if (!m_open)
                open(start, false);
            else if (m_imageMarker || m_entry.link.found())
                notClosed();
            m_imageMarker = true;
        } else if (marker == TextOpensName) {
            if (!m_open || m_inLink || m_textOpens >= 0 || m_textCloses >= 0)
                outOfPlace(start);
            m_textOpens = start;
            m_textStart = end;
        } else if (marker == TextClosesName) {
            if (!m_open || m_inLink || m_textCloses >= 0)
                outOfPlace(start);
            m_textCloses = start;
            m_textEnd = start;
        }
    }

    void handle(const Tag &tag)
    {
        if (m_wholePage && !m_open && m_entries.isEmpty() && !tag.closing) {
            if (tag.name == "meta" && declaresCharset(tag))
                charsetDeclarations.append({tag.start, tag.end});
            else if (tag.name == "head" && headTagEnd < 0)
                headTagEnd = tag.end;
            else if (tag.name == "html" && htmlTagEnd < 0)
                htmlTagEnd = tag.end;
        }
        if (tag.name == "p" && !tag.closing) {
            const QList<QByteArray> classes = asciiLower(valueOf(m_bytes, tag.attribute("class"))).simplified().split(' ');
            if (classes.contains("graph")) {
                if (m_open)
                    notClosed();
                open(tag.start, true);
            }
            return;
        }
        if (!m_open)
            return;
        if (tag.name == "a") {
            if (tag.closing) {
                if (m_inLink) {
                    m_inLink = false;
                    m_entry.link.end = tag.end;
                }
            } else if (!m_entry.link.found() && m_textOpens < 0 && m_textCloses < 0) {
                linkOpens(tag);
            }
        } else if (tag.name == "img" && !tag.closing && m_inLink && m_entry.imgTagEnd < 0) {
            imageOf(tag);
        } else if (tag.name == "p" && tag.closing) {
            if (m_inLink)
                notClosed();
            close(tag);
        }
    }

    bool declaresCharset(const Tag &tag) const
    {
        return tag.attribute("charset")
            || (asciiLower(valueOf(m_bytes, tag.attribute("http-equiv"))) == "content-type"
                && asciiLower(valueOf(m_bytes, tag.attribute("content"))).contains("charset"));
    }

    void linkOpens(const Tag &tag)
    {
        const Attribute *href = tag.attribute("href");
        if (!href)
            return;
        const QString copy = QString::fromUtf8(QByteArray::fromPercentEncoding(valueOf(m_bytes, href).toByteArray()));
        if (!copy.startsWith(DestinationLayout::copyLink(QString())))
            return;
        m_entry.copyLink = copy;
        m_entry.link.start = tag.start;
        m_entry.href = {href->value, href->bare};
        m_inLink = true;
    }

    void imageOf(const Tag &tag)
    {
        const auto range = [&](QByteArrayView name) {
            const Attribute *attribute = tag.attribute(name);
            return attribute ? PageValue{attribute->value, attribute->bare} : PageValue{};
        };
        m_entry.src = range("src");
        m_entry.width = range("width");
        m_entry.height = range("height");
        m_entry.hasLoading = tag.attribute("loading") != nullptr;
        m_entry.hasDecoding = tag.attribute("decoding") != nullptr;
        // Missing attributes go before the blanks that end the tag; after its name where an
        // empty value would take them for its own.
        qsizetype end = tag.slash >= 0 ? tag.slash : tag.end - 1;
        while (isBlank(m_bytes[end - 1]))
            --end;
        m_entry.imgTagEnd = m_bytes[end - 1] == '=' ? tag.nameEnd : end;
    }

    void close(const Tag &tag)
    {
        // A paragraph of the entries' class with neither a photo's link nor a marker is the
        // user's own (a note drawn as a card): it stays where it is, as any other markup.
        if (m_byParagraph && !m_imageMarker && !m_entry.link.found() && m_textOpens < 0 && m_textCloses < 0) {
            m_open = false;
            return;
        }
        if (!m_entry.link.found() || m_entry.link.end < 0 || m_entry.imgTagEnd < 0)
            throw NotCarried{Texts::pageEntryWithoutLink(lineAt(m_bytes, m_entry.block.start))};
        // A text marker deleted: the text runs from the link, or to the paragraph's end.
        const qsizetype textStart = m_textStart >= 0 ? m_textStart : m_entry.link.end;
        const qsizetype textEnd = m_textEnd >= 0 ? m_textEnd : tag.start;
        const QString text = QString::fromUtf8(m_bytes.sliced(textStart, std::max<qsizetype>(0, textEnd - textStart)));
        m_entry.textEdited = text.simplified() != EntryPlaceholder;
        m_entry.block.end = blockEnd(tag.end);
        m_entry.asWritten = m_byParagraph && m_imageMarker && m_textOpens >= 0 && m_textCloses >= 0
            && !m_entry.textEdited && asWritten();
        m_lastEnd = m_entry.block.end;
        m_entries.append(std::move(m_entry));
        m_open = false;
    }

    // The block is the program's own entry, byte for byte, for some link line of its form.
    bool asWritten() const
    {
        const OldEntry &e = m_entry;
        const std::optional<PageLinkTargets> targets
            = readLinkLine(QString::fromUtf8(m_bytes.sliced(e.link.start, e.link.end - e.link.start)));
        const QString prefix = DestinationLayout::copyLink(QString());
        if (!targets || !targets->copy.startsWith(prefix)
            || QString::fromUtf8(QByteArray::fromPercentEncoding(targets->thumbnail.toUtf8()))
                != DestinationLayout::thumbnailLink(e.copyLink.mid(prefix.size())))
            return false;
        // The entry as written around a link line that is one character.
        static const QByteArray Expected = [] {
            const QString line = pageLinkLine(GalleryItem{QStringLiteral("a"), QSize(1, 1)}, ThumbnailWidth{});
            QStringList lines;
            for (const PageLine &entryLine : pageEntryTemplate(line.left(line.indexOf(QLatin1Char('<'))) + QLatin1Char('\x01')))
                lines << entryLine.text;
            return utf8TextFile(lines);
        }();
        const qsizetype at = Expected.indexOf('\x01');
        return m_bytes.sliced(e.block.start, e.link.start - e.block.start) == QByteArrayView(Expected).sliced(0, at)
            && m_bytes.sliced(e.link.end, e.block.end - e.link.end) == QByteArrayView(Expected).sliced(at + 1);
    }

    QByteArrayView m_bytes;
    QByteArray m_lower;
    bool m_wholePage;
    QList<OldEntry> m_entries;
    OldEntry m_entry;
    bool m_open = false;
    bool m_byParagraph = false;
    bool m_imageMarker = false;
    bool m_inLink = false;
    qsizetype m_textOpens = -1;
    qsizetype m_textCloses = -1;
    qsizetype m_textStart = -1;
    qsizetype m_textEnd = -1;
    qsizetype m_lastEnd = 0;
};

QByteArray joinedLines(const QList<PageLine> &lines)
{
    QStringList texts;
    for (const PageLine &line : lines)
        texts << line.text;
    return utf8TextFile(texts);
}

// How many of the template's marked places in part hold other than their placeholder; places
// whose markers are gone are not counted.
int editedPlacesIn(QByteArrayView part, const QList<PageLine> &lines)
{
    int edited = 0;
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].mark != PageMark::Opens)
            continue;
        QString placeholder;
        qsizetype j = i + 1;
        for (; j < lines.size() && lines[j].mark != PageMark::Closes; ++j)
            placeholder += lines[j].text + QLatin1Char('\n');
        if (j == lines.size())
            break;
        const QByteArray opens = lines[i].text.trimmed().toUtf8();
        const QByteArray closes = lines[j].text.trimmed().toUtf8();
        const qsizetype open = part.indexOf(opens, at);
        if (open < 0)
            continue;
        const qsizetype close = part.indexOf(closes, open + opens.size());
        if (close < 0)
            continue;
        const QString text = QString::fromUtf8(part.sliced(open + opens.size(), close - open - opens.size()));
        edited += text.simplified() != placeholder.simplified() ? 1 : 0;
        at = close + closes.size();
    }
    return edited;
}

OldPage readPage(QByteArrayView raw, bool wholePage)
{
    OldPage page;
    const QByteArrayView body = raw.startsWith(Bom) ? raw.sliced(Bom.size()) : raw;
    if (body.isValidUtf8()) {
        page.bytes = raw.toByteArray();
    } else {
        const QString decoded = NativeNames::decodeCp932(body.toByteArray());
        if (decoded.isNull()) {
            page.notCarried = Texts::pageUnknownEncoding();
            return page;
        }
        page.bytes = decoded.toUtf8();
    }
    try {
        EntryScanner scanner(page.bytes, wholePage);
        page.entries = scanner.scan();
        page.charsetDeclarations = scanner.charsetDeclarations;
        page.charsetPlace = scanner.headTagEnd >= 0 ? scanner.headTagEnd : std::max<qsizetype>(scanner.htmlTagEnd, 0);
    } catch (const NotCarried &refusal) {
        page.notCarried = refusal.why;
        page.entries.clear();
        return page;
    }
    if (!wholePage)
        return page;
    static const QByteArray CurrentHead = joinedLines(pageHeadTemplate());
    static const QByteArray EarlierHead = joinedLines(pageHeadTemplate(PageVersion::Earlier));
    static const QByteArray Tail = joinedLines(pageTailTemplate());
    if (page.entries.isEmpty()) {
        // As written for no photos at all: nothing of the user's.
        page.programWritten = raw == CurrentHead + Tail || raw == EarlierHead + Tail;
        if (!page.programWritten)
            page.notCarried = Texts::pageNoEntries();
        return page;
    }
    const QByteArrayView bytes(page.bytes);
    const QByteArrayView head = bytes.sliced(0, page.entries.first().block.start);
    const QByteArrayView tail = bytes.sliced(page.entries.last().block.end);
    page.editedPlaces = editedPlacesIn(head, pageHeadTemplate()) + editedPlacesIn(tail, pageTailTemplate());
    bool own = body.size() == raw.size() && body.isValidUtf8() && (head == CurrentHead || head == EarlierHead)
        && tail == Tail;
    for (qsizetype i = 0; own && i < page.entries.size(); ++i)
        own = page.entries[i].asWritten && (i == 0 || page.entries[i - 1].block.end == page.entries[i].block.start);
    page.programWritten = own;
    return page;
}

// Replaces the page's charset declaration by the one of UTF-8, or adds one after the head tag
// (the html tag, or at the start, where there is none): the page is written in UTF-8 whatever it
// was read in. Browsers look for it in the first 1024 bytes; a later declaration, or a second
// one, is dropped.
QByteArray withUtf8Charset(QByteArrayView head, const QList<PageRange> &declarations, qsizetype place,
                           const QByteArray &lineEnd)
{
    static constexpr qsizetype Prescan = 1024;
    static const QByteArray Declaration = "<meta charset=utf-8>";
    QByteArray out;
    out.reserve(head.size() + Declaration.size() + 4);
    qsizetype at = 0;
    bool declared = false;
    if (declarations.isEmpty() || declarations.first().end > Prescan) {
        const qsizetype start = head.startsWith(Bom) ? Bom.size() : 0;
        qsizetype insertAt = place > start && place + Declaration.size() + 4 <= Prescan ? place : start;
        // On a line of its own where the tag ends its line, else just after the tag.
        qsizetype lineEndAt = insertAt;
        while (lineEndAt < head.size() && (head[lineEndAt] == ' ' || head[lineEndAt] == '\t' || head[lineEndAt] == '\r'))
            ++lineEndAt;
        out += head.sliced(0, insertAt);
        if (insertAt == start || head[insertAt - 1] == '\n') {
            out += Declaration + lineEnd;
        } else if (lineEndAt < head.size() && head[lineEndAt] == '\n') {
            out += head.sliced(insertAt, lineEndAt + 1 - insertAt);
            out += "  " + Declaration + lineEnd;
            insertAt = lineEndAt + 1;
        } else {
            out += Declaration;
        }
        at = insertAt;
        declared = true;
    }
    for (const PageRange &declaration : declarations) {
        if (declaration.start < at)
            continue;
        out += head.sliced(at, declaration.start - at);
        if (!declared)
            out += Declaration;
        declared = true;
        at = declaration.end;
    }
    out += head.sliced(at);
    return out;
}

QByteArray freshEntry(const GalleryItem &item, const ThumbnailWidth &width, const QByteArray &lineEnd)
{
    QByteArray out;
    for (const PageLine &line : pageEntryTemplate(pageLinkLine(item, width)))
        out += line.text.toUtf8() + lineEnd;
    return out;
}

// The entry's block with the link's values the program owns brought up to date.
QByteArray rewrittenBlock(QByteArrayView bytes, const OldEntry &entry, const GalleryItem &item,
                          const ThumbnailWidth &width, const QByteArray &lineEnd)
{
    const PageLinkValues values = pageLinkValues(item, width);
    struct Edit {
        PageRange range;
        QByteArray text;
    };
    QList<Edit> edits;
    QByteArray missing;
    // A bare attribute gets its value after its name, and a blank where more follows at once.
    const auto valueText = [&](const PageValue &old, const QString &text) {
        if (!old.bare)
            return text.toUtf8();
        const char next = old.range.end < bytes.size() ? bytes[old.range.end] : '>';
        return '=' + text.toUtf8() + (isBlank(next) || next == '>' ? "" : " ");
    };
    const auto value = [&](const PageValue &old, const char *name, const QString &text) {
        if (old.found())
            edits.append({old.range, valueText(old, text)});
        else
            missing += QByteArray(" ") + name + '=' + text.toUtf8();
    };
    edits.append({entry.href.range, valueText(entry.href, values.href)});
    value(entry.src, "src", values.src);
    value(entry.width, "width", values.width);
    value(entry.height, "height", values.height);
    if (!entry.hasLoading)
        missing += " loading=lazy";
    if (!entry.hasDecoding)
        missing += " decoding=async";
    if (!missing.isEmpty()) {
        const char next = bytes[entry.imgTagEnd];
        if (!isBlank(next) && next != '>')
            missing += ' ';
        edits.append({{entry.imgTagEnd, entry.imgTagEnd}, missing});
    }
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.range.start < b.range.start; });
    QByteArray out;
    out.reserve(entry.block.end - entry.block.start + 64);
    qsizetype at = entry.block.start;
    for (const Edit &edit : edits) {
        if (edit.range.start < at) // two values in one place: a page that cannot be; keep the first
            continue;
        out += bytes.sliced(at, edit.range.start - at);
        out += edit.text;
        at = edit.range.end;
    }
    out += bytes.sliced(at, entry.block.end - at);
    // The last block of a file without a last line end: the next entry starts on a line of its own.
    if (entry.block.end == bytes.size() && !out.endsWith('\n'))
        out += lineEnd;
    return out;
}

QByteArrayView blockOf(const OldPage &page, const OldEntry &entry)
{
    return QByteArrayView(page.bytes).sliced(entry.block.start, entry.block.end - entry.block.start);
}

} // namespace

OldPage readOldPage(QByteArrayView bytes)
{
    return readPage(bytes, true);
}

OldPage readEntryBlocks(QByteArrayView bytes)
{
    return readPage(bytes, false);
}

std::optional<QByteArray> readOldPageFile(const QString &path)
{
    try {
        FileOps::FileReader reader(path);
        if (reader.size() > Limits::MaxOldPageBytes)
            return std::nullopt;
        QByteArray bytes;
        reader.readRest(bytes);
        return bytes;
    } catch (const Failure &failure) {
        // Reading the page is no write, whatever the number says.
        if (failure.number() == PermissionDenied)
            throw Failure(PermissionDenied, Texts::pageNotReadable(path), failure.source());
        throw;
    }
}

CarriedPage carryOver(const OldPage &old, const QList<GalleryItem> &items, const ThumbnailWidth &width,
                      const OldPage &kept)
{
    CarriedPage out;
    const QByteArrayView bytes(old.bytes);
    const QByteArray lineEnd = lineEndOf(bytes);
    const QList<OldEntry> &entries = old.entries;

    // Old entries and kept blocks by their links, each list in page order, taken from the front.
    QHash<QString, QList<qsizetype>> onPage;
    for (qsizetype i = 0; i < entries.size(); ++i)
        onPage[entries[i].copyLink].append(i);
    QHash<QString, QList<qsizetype>> inKept;
    for (qsizetype i = 0; i < kept.entries.size(); ++i)
        inKept[kept.entries[i].copyLink].append(i);
    QHash<QString, qsizetype> takenOnPage;
    QHash<QString, qsizetype> takenKept;
    QList<bool> used(entries.size(), false);
    QList<bool> restored(kept.entries.size(), false);

    if (entries.isEmpty()) {
        out.page = utf8TextFile(galleryPageLines(items, width));
        return out;
    }
    out.page = withUtf8Charset(bytes.sliced(0, entries.first().block.start), old.charsetDeclarations,
                               std::min(old.charsetPlace, entries.first().block.start), lineEnd);
    out.page.reserve(old.bytes.size() + items.size() * 400);
    const auto gapAfter = [&](qsizetype i) {
        return bytes.sliced(entries[i].block.end, entries[i + 1].block.start - entries[i].block.end);
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Whatever the user put between the entries keeps its place among them.
        if (i > 0 && i < entries.size())
            out.page += gapAfter(i - 1);
        const QString link = DestinationLayout::copyLink(items[i].fileName);
        const auto pageIt = onPage.constFind(link);
        if (pageIt != onPage.cend() && takenOnPage.value(link) < pageIt->size()) {
            const qsizetype at = (*pageIt)[takenOnPage[link]++];
            used[at] = true;
            out.page += rewrittenBlock(bytes, entries[at], items[i], width, lineEnd);
            out.carried += entries[at].textEdited ? 1 : 0;
            continue;
        }
        const auto keptIt = inKept.constFind(link);
        if (keptIt != inKept.cend() && takenKept.value(link) < keptIt->size()) {
            const qsizetype at = (*keptIt)[takenKept[link]++];
            restored[at] = true;
            out.restored += blockOf(kept, kept.entries[at]);
            if (!out.restored.endsWith('\n'))
                out.restored += '\n';
            out.page += rewrittenBlock(kept.bytes, kept.entries[at], items[i], width, lineEnd);
            out.carried += kept.entries[at].textEdited ? 1 : 0;
            continue;
        }
        out.page += freshEntry(items[i], width, lineEnd);
    }
    for (qsizetype i = std::max<qsizetype>(items.size(), 1) - 1; i + 1 < entries.size(); ++i)
        out.page += gapAfter(i);
    out.page += bytes.sliced(entries.last().block.end);
    out.carried += old.editedPlaces;

    // What the user wrote into entries of photos no longer listed is kept for their return.
    QSet<QByteArrayView> keptBlocks;
    // A copy of an entry that is on the page is no loss.
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (used[i])
            keptBlocks.insert(blockOf(old, entries[i]));
    const auto keep = [&](QByteArrayView block) {
        if (keptBlocks.contains(block))
            return false;
        keptBlocks.insert(block);
        out.kept += block;
        if (!block.endsWith('\n'))
            out.kept += '\n';
        return true;
    };
    for (qsizetype i = 0; i < kept.entries.size(); ++i)
        if (!restored[i])
            keep(blockOf(kept, kept.entries[i]));
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!used[i] && !entries[i].asWritten && keep(blockOf(old, entries[i])))
            out.setAside += entries[i].textEdited ? 1 : 0;
    return out;
}
