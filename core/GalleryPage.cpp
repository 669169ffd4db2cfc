#include "core/GalleryPage.h"

#include "core/DestinationLayout.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/StagedFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <iterator>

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

// The page says it is UTF-8 before its first non-ASCII byte, whatever a server claims, and
// lets phones lay it out at their own width.
const char *const HeadLines[] = {
    "<html lang=ja>",
    "<head>",
    "  <meta charset=utf-8>",
    "  <meta name=viewport content=\"width=device-width, initial-scale=1\">",
    "  <!--ホームページ名ここから-->",
    "  <title>Pseudo Frame Test</title>",
    "  <!--ホームページ名ここまで-->",
    "  <link rel=stylesheet type=text/css href=sample.css>",
    "</head>",
    "<body>",
    "  <p class=head lang=en>",
    "    <!--ホームページ名ここから-->",
    "    ホームページ名",
    "    <!--ホームページ名ここまで-->",
    "  </p>",
    "  <div class=contents>",
    "    <h1>",
    "      <!--ページタイトルここから-->",
    "      ここにタイトルを記入",
    "      <!--ページタイトルここまで-->",
    "    </h1>",
    "    <div class=section>",
    "      <h2>",
    "      <!--小見出しここから-->",
    "      ここに見出しを記入",
    "      <!--小見出しここまで-->",
    "      </h2>",
};
// The head lines that earlier versions did not write.
constexpr qsizetype DeclarationsAt = 2;
constexpr qsizetype DeclarationCount = 2;

const char *const TailLines[] = {
    "    </div>",
    "    <div class=cl>",
    "    </div>",
    "    <address>",
    "      <!--著作権表示ここから-->",
    "      Copyright (C) 2000-2004 XXXXXXXXXXXXXXX. All Rights Reserved. ",
    "      <!--著作権表示ここまで-->",
    "    </address>",
    "  </div>",
    "  <p class=menu>",
    "    <!--メニュー名ここまで-->",
    "    <a href=#>メニュー</a>",
    "    <!--ここにメニューを追加-->",
    "    <!--メニューここまで-->",
    "  </p>",
    "</body>",
    "</html>",
};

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

// One picture's block: its link line between the fixed lines the user fills in.
constexpr int BlockLineCount = 7;
constexpr int LinkLineInBlock = 2;
QStringList blockLines(const QString &linkLine)
{
    return {QStringLiteral("      <p class=graph>"),
            QStringLiteral("        <!--画像-->"),
            linkLine,
            QStringLiteral("        <!--テキストここから-->"),
            QStringLiteral("        ここにメッセージを記入"),
            QStringLiteral("        <!--テキストここまで-->"),
            QStringLiteral("      </p>")};
}

QStringList headLines()
{
    QStringList lines;
    for (const char *line : HeadLines)
        lines << QString::fromUtf8(line);
    return lines;
}

// The head as earlier versions wrote it: no language, no declarations.
QStringList previousHeadLines()
{
    QStringList lines = headLines();
    lines[0] = QStringLiteral("<html>");
    lines.remove(DeclarationsAt, DeclarationCount);
    return lines;
}

// How many of the first lines are a head this program writes or wrote; 0 when none is.
qsizetype programHeadLength(const QStringList &lines)
{
    for (const QStringList &head : {headLines(), previousHeadLines()})
        if (lines.mid(0, head.size()) == head)
            return head.size();
    return 0;
}

// Larger than any page the program writes (32767 entries): such a file was not written by it.
constexpr qint64 MaxProgramPageBytes = 64LL * 1024 * 1024;

// True when the page holds nothing but what this program writes for some list: replacing it
// loses no edit of the user's, so it needs no backup.
bool isProgramWrittenPage(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    const QString lineEnd = QStringLiteral("\r\n");
    if (decoder.hasError() || !text.endsWith(lineEnd))
        return false;
    QStringList lines = text.split(lineEnd);
    lines.removeLast();
    const qsizetype head = programHeadLength(lines);
    const qsizetype tail = qsizetype(std::size(TailLines));
    const qsizetype body = lines.size() - head - tail;
    if (head == 0 || body < 0 || body % BlockLineCount != 0)
        return false;
    for (qsizetype i = 0; i < tail; ++i)
        if (lines[head + body + i] != QString::fromUtf8(TailLines[i]))
            return false;
    // Link paths are percent-encoded, so they hold no blank.
    static const QRegularExpression link(QStringLiteral(
        "^        <a href=image/[^ ]+ target=_blank><img src=image/Thumbnail/[^ ]+ width=[0-9.]+ height=[0-9.]+ alt=画像></a>$"));
    for (qsizetype b = head; b < head + body; b += BlockLineCount) {
        const QString &linkLine = lines[b + LinkLineInBlock];
        if (!link.match(linkLine).hasMatch() || lines.mid(b, BlockLineCount) != blockLines(linkLine))
            return false;
    }
    return true;
}

bool holdsUserEdits(const QString &path, const QByteArray &newPage)
{
    if (QFileInfo(path).size() > MaxProgramPageBytes)
        return true;
    const QByteArray existing = FileOps::readWholeFile(path);
    return existing != newPage && !isProgramWrittenPage(existing);
}

} // namespace

QStringList galleryPageLines(const QList<GalleryItem> &items, const ThumbnailWidth &width)
{
    QStringList lines = headLines();
    lines.reserve(lines.size() + qsizetype(std::size(TailLines)) + BlockLineCount * items.size());
    for (const GalleryItem &item : items) {
        const auto [widthText, heightText] = pageSizeTexts(item.sourceSize, width);
        lines << blockLines(QStringLiteral("        <a href=") + encodeLinkPath(DestinationLayout::copyLink(item.fileName))
                            + QStringLiteral(" target=_blank><img src=")
                            + encodeLinkPath(DestinationLayout::thumbnailLink(item.fileName))
                            + QStringLiteral(" width=") + widthText + QStringLiteral(" height=") + heightText
                            + QStringLiteral(" alt=画像></a>"));
    }
    for (const char *line : TailLines)
        lines << QString::fromUtf8(line);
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

QString writeGalleryPage(const QString &destinationRoot, const QList<GalleryItem> &items, const ThumbnailWidth &width,
                         const QDateTime &now)
{
    const QString path = DestinationLayout::page(destinationRoot);
    const QByteArray page = utf8TextFile(galleryPageLines(items, width));
    // Written in full before anything is renamed: a failed write leaves the old page alone.
    FileOps::StagedFile staged = FileOps::StagedFile::stage(path, page, Failure::defaultSource(),
                                                                FileOps::Durability::OnDevice);
    // The page is meant to be edited by hand: never drop the user's edits silently. An edited
    // old page is kept by a rename, which cannot come out empty; one the program wrote for
    // another list is simply replaced.
    QString backup;
    if (FileOps::isPlainFile(path) && holdsUserEdits(path, page)) {
        backup = DestinationLayout::pageBackup(path, now);
        for (int n = 2; FileOps::pathExists(backup); ++n)
            backup = DestinationLayout::pageBackup(path, now, n);
    }
    if (backup.isEmpty())
        staged.publish();
    else
        staged.publishKeepingOld(backup);
    return backup;
}
