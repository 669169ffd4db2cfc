/*
 * Reads the user's texts out of an existing gallery page and matches them to the photos of a new
 * list. PageReader moves one cursor through the bytes and compares them with the page's own
 * template lines: marker counts first, then head, entry blocks and tail, each step starting where
 * the one before stopped. A line that does not fit throws NotCarried, which readOldPage turns into
 * a page with a reason and no texts. On the way m_exact drops to false when the page departs from
 * what the program writes. carryOver works on the finished OldPage and needs no bytes.
 */
#include "core/PageCarryOver.h"

#include "core/DestinationLayout.h"
#include "core/FileOps.h"
#include "core/Limits.h"
#include "core/Messages.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

struct TemplateLine {
    QByteArray text; // UTF-8, as the old page holds it
    PageMark mark;
};

QList<TemplateLine> inUtf8(const QList<PageLine> &lines)
{
    QList<TemplateLine> out;
    out.reserve(lines.size());
    for (const PageLine &line : lines)
        out.append({line.text.toUtf8(), line.mark});
    return out;
}

bool isMarker(PageMark mark)
{
    return mark == PageMark::Opens || mark == PageMark::Closes;
}

// "<!--テキストここから-->" → "テキストここから"
QString markerName(QByteArrayView marker)
{
    // The 4 drops the opening of an HTML comment, and 7 is that plus the three characters of its
    // end, so the argument must be a complete marker.
    const QByteArrayView text = marker.trimmed();
    return QString::fromUtf8(text.sliced(4, text.size() - 7));
}

// Why a page is not read back; thrown inside the reader only.
struct NotCarried {
    QString why;
    // Stays 0 when the marker counts refuse the page, before the walk has begun.
    int line = 0; // how far the page was read
};

// The bytes are only viewed and must outlive the reader. read moves the result out, so one reader
// serves one call. Between steps m_at stands at the start of a line or at the end of the bytes.
class PageReader {
public:
    explicit PageReader(QByteArrayView bytes)
        : m_head(inUtf8(pageHeadTemplate())), m_earlierHead(inUtf8(pageHeadTemplate(PageVersion::Earlier))),
          m_entry(inUtf8(pageEntryTemplate(QString()))), m_tail(inUtf8(pageTailTemplate()))
    {
        static constexpr QByteArrayView Bom("\xEF\xBB\xBF");
        // A byte order mark is dropped so that the first template line can match, but the page
        // then no longer counts as program written.
        if (bytes.startsWith(Bom)) {
            bytes = bytes.sliced(Bom.size());
            m_exact = false;
        }
        m_bytes = bytes;
    }

    OldPage read()
    {
        checkMarkerCounts();
        m_page.places = readHead();
        // A page without entries is fine: the loop ends at the first line that does not open an
        // entry, and the tail decides whether that line belongs there.
        while (nextLineIs(m_entry.first().text))
            readEntry();
        m_page.places += readPart(m_tail);
        skipBlankLines();
        if (!atEnd())
            refuseHere();
        m_page.programWritten = m_exact;
        return std::move(m_page);
    }

private:
    bool atEnd() const { return m_at >= m_bytes.size(); }
    qsizetype lineEnd() const
    {
        const qsizetype newline = m_bytes.indexOf('\n', m_at);
        return newline < 0 ? m_bytes.size() : newline;
    }
    // The line at the cursor, without its line end.
    QByteArrayView line() const
    {
        const QByteArrayView text = m_bytes.sliced(m_at, lineEnd() - m_at);
        return text.endsWith('\r') ? text.chopped(1) : text;
    }
    void advance()
    {
        const qsizetype end = lineEnd();
        // An exact line ends in CR LF. end == m_at has to be tested before the byte at end - 1,
        // which for an empty line belongs to the line before or lies in front of the buffer.
        if (end == m_bytes.size() || end == m_at || m_bytes[end - 1] != '\r')
            m_exact = false;
        // Without a last newline end is already the size, and end + 1 would point past it.
        m_at = std::min(end + 1, m_bytes.size());
        ++m_lineNumber;
    }
    void skipBlankLines()
    {
        while (!atEnd() && line().trimmed().isEmpty()) {
            m_exact = false;
            advance();
        }
    }
    // Moves the cursor past blank lines, and so may clear m_exact, even when the answer is false;
    // the compared line itself stays unread.
    bool nextLineIs(const QByteArray &text)
    {
        skipBlankLines();
        return !atEnd() && line().trimmed() == QByteArrayView(text).trimmed();
    }
    // Only the templates' own markers count, so another HTML comment inside a marked place is read
    // as the user's text.
    bool isMarkerLine(QByteArrayView text) const
    {
        const QByteArrayView trimmed = text.trimmed();
        if (!trimmed.startsWith("<!--"))
            return false;
        for (const QList<TemplateLine> *part : {&m_head, &m_entry, &m_tail})
            for (const TemplateLine &line : *part)
                if (isMarker(line.mark) && trimmed == QByteArrayView(line.text).trimmed())
                    return true;
        return false;
    }

    // Picks the message by what stands at the cursor, so a caller must not advance past the
    // offending line first.
    [[noreturn]] void refuseHere() const
    {
        if (atEnd())
            throw NotCarried{Texts::pageEndsEarly(), m_lineNumber};
        if (isMarkerLine(line()))
            throw NotCarried{Texts::pageMarkerOutOfPlace(m_lineNumber), m_lineNumber};
        throw NotCarried{Texts::pageEditedOutside(m_lineNumber), m_lineNumber};
    }

    void expect(const QByteArray &text)
    {
        if (!nextLineIs(text))
            refuseHere();
        // Blanks around a line let it match, but the page is then not byte for byte the program's.
        if (line() != text)
            m_exact = false;
        advance();
    }

    // A marker missing or doubled is named before the page is walked: the walk would only see
    // that something is out of place.
    void checkMarkerCounts() const
    {
        QList<std::pair<QByteArray, int>> expected; // in page order, each once
        QList<QByteArray> entryMarkers;
        for (const QList<TemplateLine> *part : {&m_head, &m_entry, &m_tail})
            for (const TemplateLine &line : *part) {
                if (!isMarker(line.mark))
                    continue;
                const QByteArray text = QByteArrayView(line.text).trimmed().toByteArray();
                // Entry markers have no fixed count, since it depends on the number of photos;
                // they are only compared with each other below.
                if (part == &m_entry) {
                    entryMarkers.append(text);
                    continue;
                }
                // A marker text that stands on several template lines is expected that many times.
                const auto known = std::find_if(expected.begin(), expected.end(),
                                                [&](const auto &marker) { return marker.first == text; });
                if (known == expected.end())
                    expected.append({text, 1});
                else
                    ++known->second;
            }
        QHash<QByteArray, int> found;
        for (qsizetype at = 0; at < m_bytes.size();) {
            const qsizetype newline = m_bytes.indexOf('\n', at);
            const qsizetype end = newline < 0 ? m_bytes.size() : newline;
            const QByteArrayView text = m_bytes.sliced(at, end - at).trimmed();
            if (text.startsWith("<!--") && isMarkerLine(text))
                ++found[text.toByteArray()];
            at = end + 1;
        }
        for (const auto &[text, count] : expected) {
            if (found.value(text) < count)
                throw NotCarried{Texts::pageMarkerMissing(markerName(text))};
            if (found.value(text) > count)
                throw NotCarried{Texts::pageMarkerDoubled(markerName(text))};
        }
        // A marker never seen gives 0, so a page without entries passes with 0 and 0, while three
        // openings and two closings are refused.
        const int opened = found.value(entryMarkers.first());
        const int closed = found.value(entryMarkers.last());
        if (opened != closed)
            throw NotCarried{Texts::pageMarkersUnpaired(markerName(entryMarkers.first()),
                                                        markerName(entryMarkers.last()), opened, closed)};
    }

    // A page the versions before wrote, with their head, is the program's own as well.
    QList<OldPlace> readHead()
    {
        const qsizetype at = m_at;
        const int lineNumber = m_lineNumber;
        const bool exact = m_exact;
        try {
            return readPart(m_head);
        } catch (const NotCarried &current) {
            // The second attempt must start from the same state as the first, or it would begin at
            // the line that failed and inherit its m_exact. When both heads get equally far, the
            // refusal for the current one is thrown.
            m_at = at;
            m_lineNumber = lineNumber;
            m_exact = exact;
            try {
                return readPart(m_earlierHead);
            } catch (const NotCarried &earlier) {
                // The head the page was read furthest by is the one it was written with.
                throw earlier.line > current.line ? earlier : current;
            }
        }
    }

    // Reads the template's lines in order; what stands between two markers is the user's.
    QList<OldPlace> readPart(const QList<TemplateLine> &part)
    {
        QList<OldPlace> places;
        qsizetype placeStart = 0;
        QByteArray placeholder;
        bool inPlace = false;
        for (const TemplateLine &expected : part) {
            switch (expected.mark) {
            case PageMark::Plain:
                // Between two markers the template's plain lines are the placeholder: they are
                // collected for comparison and not demanded of the page.
                if (inPlace)
                    placeholder += expected.text + "\r\n";
                else
                    expect(expected.text);
                break;
            case PageMark::Opens:
                expect(expected.text);
                placeStart = m_at;
                placeholder.clear();
                inPlace = true;
                break;
            case PageMark::Closes: {
                // Stops at whichever template marker comes next, so a wrong one is refused and not
                // swallowed as text. The place runs from the line after the opening marker to the
                // start of the closing line, its last line end included.
                while (!atEnd() && !isMarkerLine(line()))
                    advance();
                if (atEnd() || line().trimmed() != QByteArrayView(expected.text).trimmed())
                    refuseHere();
                places.append(place(m_bytes.sliced(placeStart, m_at - placeStart), placeholder));
                advance();
                inPlace = false;
                break;
            }
            case PageMark::Link:
                readLink();
                break;
            }
        }
        return places;
    }

    OldPlace place(QByteArrayView raw, const QByteArray &placeholder)
    {
        // Exactness compares raw bytes, edited compares normalized text: a placeholder saved again
        // with bare LF line ends is not exact, yet not edited either.
        if (raw != QByteArrayView(placeholder))
            m_exact = false;
        QString text = QString::fromUtf8(raw);
        // CR LF pairs become LF first; replacing LF directly would turn them into CR CR LF.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        const bool edited = text != QString::fromUtf8(placeholder);
        return OldPlace{std::move(text), edited};
    }

    void readLink()
    {
        skipBlankLines();
        if (atEnd())
            refuseHere();
        const QString text = QString::fromUtf8(line());
        const std::optional<PageLinkTargets> targets = readLinkLine(text);
        if (!targets)
            refuseHere();
        const auto decoded = [](const QString &link) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(link.toUtf8()));
        };
        // The thumbnail must be the one of the linked picture: a link the user pointed elsewhere
        // would be lost without a word.
        const QString copy = decoded(targets->copy);
        // The link for an empty name serves as the prefix, and what follows it in copy is the file
        // name the expected thumbnail link is built from.
        const QString prefix = DestinationLayout::copyLink(QString());
        if (!copy.startsWith(prefix)
            || decoded(targets->thumbnail) != DestinationLayout::thumbnailLink(copy.mid(prefix.size())))
            refuseHere();
        if (!targets->asWritten)
            m_exact = false;
        m_link = copy;
        advance();
    }

    void readEntry()
    {
        // Has to come before the append, because readPart sets m_link when it passes the link
        // line. The entry template must contain a marked place for first to be valid.
        const QList<OldPlace> text = readPart(m_entry);
        m_page.entries.append(OldEntry{m_link, text.first()});
    }

    const QList<TemplateLine> m_head;
    const QList<TemplateLine> m_earlierHead;
    const QList<TemplateLine> m_entry;
    const QList<TemplateLine> m_tail;
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    int m_lineNumber = 1;
    bool m_exact = true;
    QString m_link;
    OldPage m_page;
};

} // namespace

OldPage readOldPage(QByteArrayView bytes)
{
    // Decoding would put replacement characters in place of invalid bytes, so such a page is
    // refused whole before its texts are touched.
    if (!bytes.isValidUtf8())
        return OldPage{Texts::pageNotUtf8(), false, {}, {}};
    try {
        return PageReader(bytes).read();
    } catch (const NotCarried &refusal) {
        return OldPage{refusal.why, false, {}, {}};
    }
}

OldPageFile readOldPageFile(const QString &path)
{
    FileOps::FileReader reader(path);
    // Tested ahead of readRest, which would otherwise load a page of whatever size.
    if (reader.size() > Limits::MaxOldPageBytes)
        return OldPageFile{{}, OldPage{Texts::pageTooLarge(reader.size(), Limits::MaxOldPageBytes), false, {}, {}}};
    OldPageFile file;
    reader.readRest(file.bytes);
    file.page = readOldPage(file.bytes);
    return file;
}

CarriedTexts carryOver(const OldPage &old, const QList<GalleryItem> &items)
{
    CarriedTexts out;
    for (const OldPlace &place : old.places) {
        // Places go over by position whether edited or not; only the edited ones are counted.
        out.texts.places.append(place.text);
        out.carried += place.edited ? 1 : 0;
    }
    QHash<QString, QList<qsizetype>> byLink; // old entries in page order
    for (qsizetype i = 0; i < old.entries.size(); ++i)
        byLink[old.entries[i].copyLink].append(i);
    // Totals are needed in advance, since the first item of a link already has to know how many
    // share it.
    QHash<QString, int> listed;
    for (const GalleryItem &item : items)
        ++listed[DestinationLayout::copyLink(item.fileName)];

    QSet<qsizetype> used;
    QHash<QString, int> seen;
    out.texts.entries.reserve(items.size());
    for (const GalleryItem &item : items) {
        const QString link = DestinationLayout::copyLink(item.fileName);
        const int nth = seen[link]++;
        const QList<qsizetype> olds = byLink.value(link);
        const auto sameText = [&](qsizetype i) { return old.entries[i].text.text == old.entries[olds.first()].text.text; };
        std::optional<QString> text;
        // Equal counts pair by position; the link is listed at least once, so olds is not empty
        // here and nth stays below its size. With two old entries and three listed photos, all
        // three get the text if both old ones agree, otherwise none does.
        if (olds.size() == listed.value(link)) {
            text = old.entries[olds[nth]].text.text;
            used.insert(olds[nth]);
        } else if (!olds.isEmpty() && std::all_of(olds.begin(), olds.end(), sameText)) {
            text = old.entries[olds.first()].text.text;
            // The shared text stands for every old entry of the link, so all of them count as
            // used.
            for (qsizetype i : olds)
                used.insert(i);
        }
        out.texts.entries.append(text);
    }
    // Each edited old entry falls into exactly one count. used holds old entries, not photos, so a
    // text given to three photos is still carried once.
    for (qsizetype i = 0; i < old.entries.size(); ++i) {
        if (!old.entries[i].text.edited)
            continue;
        if (used.contains(i))
            ++out.carried;
        else if (listed.contains(old.entries[i].copyLink))
            ++out.unplaced;
        else
            ++out.leftOut;
    }
    return out;
}
