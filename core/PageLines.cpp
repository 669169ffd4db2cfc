#include "core/PageLines.h"

#include "core/DestinationLayout.h"

#include <QRegularExpression>
#include <QStringEncoder>

#include <cmath>

namespace {

// Plain decimal with at most `digits` significant digits, never an exponent, however small or
// large the value: an exponent is no number to a page's width or height attribute.
QString plainDecimal(double value, int digits)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // The exponent form rounds to the digits; the point is then moved by hand.
    const QString scientific = QString::number(std::fabs(value), 'e', digits - 1);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString mantissa = scientific.left(e).remove(QLatin1Char('.'));
    const int exponent = scientific.mid(e + 1).toInt();
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.isEmpty())
        return QStringLiteral("0");
    const int whole = exponent + 1; // digits before the point
    QString text;
    if (whole <= 0)
        text = QStringLiteral("0.") + QString(-whole, QLatin1Char('0')) + mantissa;
    else if (whole >= mantissa.size())
        text = mantissa + QString(whole - mantissa.size(), QLatin1Char('0'));
    else
        text = mantissa.left(whole) + QLatin1Char('.') + mantissa.mid(whole);
    return value < 0 ? QLatin1Char('-') + text : text;
}

} // namespace

QString pageNumberText(double value)
{
    return plainDecimal(value, 15);
}

QString pageNumberText(float value)
{
    return plainDecimal(double(value), 7);
}

QString encodeLinkPath(const QString &path)
{
    static const QString Reserved = QStringLiteral(" \"'<>=`&#%?+;\\");
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || Reserved.contains(c)) {
            for (const char byte : QString(c).toUtf8())
                out += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

struct TemplateLine {
    const char *text;
    PageMark mark = PageMark::Plain;
    // What the versions before wrote in its place: null for the same line, an empty text for none.
    const char *earlier = nullptr;
};
using enum PageMark;

// The page says it is UTF-8 before its first non-ASCII byte, whatever a server claims, and
// lets phones lay it out at their own width.
const TemplateLine HeadLines[] = {
    {"<html lang=ja>", Plain, "<html>"},
    {"<head>"},
    {"  <meta charset=utf-8>", Plain, ""},
    {"  <meta name=viewport content=\"width=device-width, initial-scale=1\">", Plain, ""},
    {"  <!--ホームページ名ここから-->", Opens},
    {"  <title>Pseudo Frame Test</title>"},
    {"  <!--ホームページ名ここまで-->", Closes},
    {"  <link rel=stylesheet type=text/css href=sample.css>"},
    {"</head>"},
    {"<body>"},
    {"  <p class=head lang=en>"},
    {"    <!--ホームページ名ここから-->", Opens},
    {"    ホームページ名"},
    {"    <!--ホームページ名ここまで-->", Closes},
    {"  </p>"},
    {"  <div class=contents>"},
    {"    <h1>"},
    {"      <!--ページタイトルここから-->", Opens},
    {"      ここにタイトルを記入"},
    {"      <!--ページタイトルここまで-->", Closes},
    {"    </h1>"},
    {"    <div class=section>"},
    {"      <h2>"},
    {"      <!--小見出しここから-->", Opens},
    {"      ここに見出しを記入"},
    {"      <!--小見出しここまで-->", Closes},
    {"      </h2>"},
};

// One picture's block: its link line between the fixed lines the user fills in.
const TemplateLine EntryLines[] = {
    {"      <p class=graph>"},
    {"        <!--画像-->"},
    {nullptr, Link},
    {"        <!--テキストここから-->", Opens},
    {"        ここにメッセージを記入"},
    {"        <!--テキストここまで-->", Closes},
    {"      </p>"},
};

// The menu block has no opening marker of its own: the menu's name closes before it.
const TemplateLine TailLines[] = {
    {"    </div>"},
    {"    <div class=cl>"},
    {"    </div>"},
    {"    <address>"},
    {"      <!--著作権表示ここから-->", Opens},
    {"      Copyright (C) 2000-2004 XXXXXXXXXXXXXXX. All Rights Reserved. "},
    {"      <!--著作権表示ここまで-->", Closes},
    {"    </address>"},
    {"  </div>"},
    {"  <p class=menu>"},
    {"    <!--メニュー名ここまで-->", Opens},
    {"    <a href=#>メニュー</a>"},
    {"    <!--ここにメニューを追加-->"},
    {"    <!--メニューここまで-->", Closes},
    {"  </p>"},
    {"</body>"},
    {"</html>"},
};

template <size_t N>
QList<PageLine> templateLines(const TemplateLine (&lines)[N], const QString &linkLine = {},
                              PageVersion version = PageVersion::Current)
{
    QList<PageLine> out;
    out.reserve(qsizetype(N));
    for (const TemplateLine &line : lines) {
        const char *text = version == PageVersion::Earlier && line.earlier ? line.earlier : line.text;
        if (line.mark == Link)
            out.append({linkLine, Link});
        else if (*text)
            out.append({QString::fromUtf8(text), line.mark});
    }
    return out;
}

void appendLines(QStringList &out, const QList<PageLine> &lines)
{
    for (const PageLine &line : lines)
        out << line.text;
}

// Width and height as the page writes them, from the image's own source size.
QPair<QString, QString> pageSizeTexts(QSize sourceSize, const ThumbnailWidth &width)
{
    const float sw = float(sourceSize.width());
    const float sh = float(sourceSize.height());
    if (width.keepSize)
        return {pageNumberText(sw), pageNumberText(sh)};
    const double p = widthPercent(width.pixels, sourceSize.width());
    return {pageNumberText(p / 100 * double(sw)), pageNumberText(p / 100 * double(sh))};
}

const QString LinkStart = QStringLiteral("        <a href=");
const QString LinkMiddle = QStringLiteral(" target=_blank><img src=");
// A long page loads the thumbnails as they are scrolled to, and lays out before they decode.
const QString LazyLoading = QStringLiteral(" loading=lazy decoding=async");
const QString LinkEnd = QStringLiteral(" alt=画像") + LazyLoading + QStringLiteral("></a>");
// What the versions before wrote.
const QString EarlierLinkEnd = QStringLiteral(" alt=画像></a>");


} // namespace

PageLinkValues pageLinkValues(const GalleryItem &item, const ThumbnailWidth &width)
{
    const auto [widthText, heightText] = pageSizeTexts(item.sourceSize, width);
    return {encodeLinkPath(DestinationLayout::copyLink(item.fileName)),
            encodeLinkPath(DestinationLayout::thumbnailLink(item.fileName)), widthText, heightText};
}

QString pageLinkLine(const GalleryItem &item, const ThumbnailWidth &width)
{
    const PageLinkValues values = pageLinkValues(item, width);
    return LinkStart + values.href + LinkMiddle + values.src + QStringLiteral(" width=") + values.width
        + QStringLiteral(" height=") + values.height + LinkEnd;
}

QList<PageLine> pageHeadTemplate(PageVersion version)
{
    return templateLines(HeadLines, QString(), version);
}

QList<PageLine> pageEntryTemplate(const QString &linkLine)
{
    return templateLines(EntryLines, linkLine);
}

QList<PageLine> pageTailTemplate()
{
    return templateLines(TailLines);
}

std::optional<PageLinkTargets> readLinkLine(QStringView line)
{
    // Link paths are percent-encoded, so they hold no blank.
    static const QString start = LinkStart.trimmed();
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(start) + QStringLiteral("([^ ]+)") + QRegularExpression::escape(LinkMiddle)
        + QStringLiteral("([^ ]+) width=[0-9.]+ height=[0-9.]+(?:") + QRegularExpression::escape(LinkEnd)
        + QLatin1Char('|') + QRegularExpression::escape(EarlierLinkEnd) + QStringLiteral(")")));
    const QStringView trimmed = line.trimmed();
    const QRegularExpressionMatch match = form.match(trimmed.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const bool asWritten = line.size() == trimmed.size() + LinkStart.size() - start.size() && line.startsWith(LinkStart);
    return PageLinkTargets{match.captured(1), match.captured(2), asWritten};
}

QStringList galleryPageLines(const QList<GalleryItem> &items, const ThumbnailWidth &width)
{
    QStringList lines;
    lines.reserve(44 + 7 * items.size());
    appendLines(lines, pageHeadTemplate());
    for (const GalleryItem &item : items)
        appendLines(lines, pageEntryTemplate(pageLinkLine(item, width)));
    appendLines(lines, pageTailTemplate());
    return lines;
}

QByteArray utf8TextFile(const QStringList &lines)
{
    QStringEncoder encoder(QStringConverter::Utf8);
    QByteArray out;
    for (const QString &line : lines) {
        out += encoder.encode(line);
        out += "\r\n";
    }
    return out;
}
