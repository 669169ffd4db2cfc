#pragma once

#include "core/PageLines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// A run owns only the page's photo entries: an old page is read for them, and everything
// around them is the user's and stays as it is.

// A stretch of the old page's bytes; empty when start < 0.
struct PageRange {
    qsizetype start = -1;
    qsizetype end = -1;
    bool found() const { return start >= 0; }
};

// An attribute's value, within its quotes; a bare attribute (no '=') has an empty one just
// after its name.
struct PageValue {
    PageRange range;
    bool bare = false;
    bool found() const { return range.found(); }
};

// One entry of an old page: its block (from its <p class=graph>, with the line's indentation,
// to its </p> and line end), the photo its link names, and the values the program rewrites.
struct OldEntry {
    PageRange block;
    QString copyLink;  // the link to the photo's copy, percent-decoded ("image/a.jpg")
    PageRange link;    // <a ...>...</a>
    PageValue href;    // attribute values
    PageValue src;
    PageValue width;
    PageValue height;
    qsizetype imgTagEnd = -1; // the img tag's '>' (or "/>"), where missing attributes go
    bool hasLoading = false;
    bool hasDecoding = false;
    bool textEdited = false;  // its text is other than the placeholder
    bool asWritten = false;   // it holds nothing the program does not write
};

// An old page, or a file of entry blocks, read back.
struct OldPage {
    QByteArray bytes;            // in UTF-8: a page that was not is decoded from Shift_JIS
    QString notCarried;          // why its entries cannot be read back, or empty
    bool programWritten = false; // it holds nothing the program does not write for some list
    int editedPlaces = 0;        // the head's and the tail's marked places the user filled in
    QList<OldEntry> entries;     // in page order
    QList<PageRange> charsetDeclarations; // meta tags before the first entry that name one
    qsizetype charsetPlace = 0;           // where one goes when there is none: after <head>
};
OldPage readOldPage(QByteArrayView bytes);
// Entry blocks alone (those kept for photos no longer listed): anything around them is ignored.
OldPage readEntryBlocks(QByteArrayView bytes);

// Reads the page at path, unless it is larger than any it could take over; nothing when it
// is. Throws Failure naming it as a read.
std::optional<QByteArray> readOldPageFile(const QString &path);

// The new page from the old one: the entries brought up to date for the list in its order
// (each listed photo takes the old entry its link names, the n-th of a name the n-th, else
// one kept from an earlier run, else a new one), every other byte as it was, but for the
// charset declaration, which says UTF-8. Old entries of photos no longer listed that hold
// anything of the user's join the kept ones (each block once); kept ones put back leave them.
struct CarriedPage {
    QByteArray page;
    QByteArray kept;  // the kept blocks after this run, one after the other
    QByteArray restored; // the kept blocks this run puts back on the page
    int carried = 0;  // places and entry texts of the user's on the new page
    int setAside = 0; // entry texts newly kept
};
CarriedPage carryOver(const OldPage &old, const QList<GalleryItem> &items, const ThumbnailWidth &width,
                      const OldPage &kept = {});
