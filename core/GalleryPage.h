#pragma once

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

// What stands in the page's marked places where the user has written: each text is its lines,
// every one followed by CR LF. Places not given hold their placeholder.
struct PageTexts {
    QStringList places;                  // the head's and the tail's places in page order, all or none
    QList<std::optional<QString>> entries; // one per item, or none
};

// The page's lines, each to be followed by CR LF; a text of the user's is one element, its lines
// joined by CR LF. Each image's link carries its own width and height, from the typed width, or
// its own size when the size is kept.
QStringList galleryPageLines(const QList<GalleryItem> &items, const ThumbnailWidth &width, const PageTexts &texts = {});
// Lines in UTF-8, as the page declares, each ended by CR LF.
QByteArray utf8TextFile(const QStringList &lines);

// What writing the page did with the page that stood there before.
struct PageOutcome {
    QString backup;            // where the old page was kept, or empty
    bool carriedOver = false;  // the user's texts were taken over, as counted below
    int carried = 0;           // texts put on the new page
    int leftOut = 0;           // texts of photos no longer listed
    int unplaced = 0;          // texts of a name the old page shows more than once, not matched
    QString notCarried;        // why nothing could be taken over, or empty
};

// Writes destinationRoot + "sample.html" atomically, with what the user wrote into the old
// page's marked places when that can be read back without guessing. An old page that held
// anything the program does not write is kept first as sample.html.YYYYMMDD-HHMMSS.bak beside
// it, unless the new page is the same. Throws Failure.
PageOutcome writeGalleryPage(const QString &destinationRoot, const QList<GalleryItem> &items,
                             const ThumbnailWidth &width, const QDateTime &now = QDateTime::currentDateTime());
