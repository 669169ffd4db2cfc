#pragma once

// The page as the program writes it: its lines, how they are marked, an entry's link line.

#include "core/ImageList.h"
#include "core/Scaling.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One image of the page: its file name and the size of its source picture in pixels.
struct GalleryItem {
    QString fileName;
    QSize sourceSize;
};

// Page numbers: plain decimal, at most 15 significant digits for double precision and 7 for
// single precision, trailing zeros dropped, never an exponent.
QString pageNumberText(double value);
QString pageNumberText(float value);
// Percent-encodes the characters that would end or change an unquoted attribute value, the
// backslash, which browsers take for a slash, and the "+" and ";" that some servers read as a
// blank or as the end of the path. Other characters stay readable: the page declares UTF-8.
QString encodeLinkPath(const QString &path);

// What a line of the page's fixed text is to one who reads a page back.
enum class PageMark {
    Plain,  // written as it stands; between two markers, the placeholder the user replaces
    Opens,  // a marker: what stands between it and the next Closes is the user's
    Closes,
    Link,   // an entry's link line, written anew for every list
};
struct PageLine {
    QString text;
    PageMark mark = PageMark::Plain;
};
// The lines before the entries (as this version writes them, or as the versions before did),
// one entry's lines around its link line, the lines after.
enum class PageVersion { Current, Earlier };
QList<PageLine> pageHeadTemplate(PageVersion version = PageVersion::Current);
QList<PageLine> pageEntryTemplate(const QString &linkLine);
QList<PageLine> pageTailTemplate();

// What an entry's link line links to (its picture's copy and its thumbnail), as the page
// spells it, and whether the line stands exactly as written (no blanks moved); nothing when
// the line is not a link line of the page's.
struct PageLinkTargets {
    QString copy;
    QString thumbnail;
    bool asWritten = false;
};
std::optional<PageLinkTargets> readLinkLine(QStringView line);

// An entry's link as this version writes it: the attribute values (the copy's and the
// thumbnail's links, percent-encoded; the width and height) and the whole line.
struct PageLinkValues {
    QString href;
    QString src;
    QString width;
    QString height;
};
PageLinkValues pageLinkValues(const GalleryItem &item, const ThumbnailWidth &width);
QString pageLinkLine(const GalleryItem &item, const ThumbnailWidth &width);

// The entry's marker names and its placeholder text.
inline const QString ImageMarkerName = QStringLiteral("画像");
inline const QString TextOpensName = QStringLiteral("テキストここから");
inline const QString TextClosesName = QStringLiteral("テキストここまで");
inline const QString EntryPlaceholder = QStringLiteral("ここにメッセージを記入");

// The page's lines for a list, with nothing filled in, each to be followed by CR LF. Each image's
// link carries its own width and height, from the typed width, or its own size when the size is
// kept.
QStringList galleryPageLines(const QList<GalleryItem> &items, const ThumbnailWidth &width);
// Lines in UTF-8, as the page declares, each ended by CR LF.
QByteArray utf8TextFile(const QStringList &lines);
