#pragma once

#include "core/GalleryPage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// What an old page holds in one marked place: its lines, every one followed by CR LF, and
// whether they are other than the placeholder.
struct OldPlace {
    QString text;
    bool edited = false;
};
struct OldEntry {
    QString copyLink; // the link to the picture's copy, percent-decoded
    OldPlace text;
};

// An old page read back against the page's own lines: outside the marked places it must hold
// them in their order (blanks around a line and blank lines aside), one block per entry.
struct OldPage {
    QString notCarried;          // why its places cannot be read back, or empty
    bool programWritten = false; // it holds nothing the program does not write for some list
    QList<OldPlace> places;      // the head's and the tail's, in page order
    QList<OldEntry> entries;     // in page order
};
OldPage readOldPage(QByteArrayView bytes);

struct OldPageFile {
    QByteArray bytes; // empty when the page was too large to read
    OldPage page;
};
// Reads the page at path back, unless it is larger than any it could take over. Throws Failure.
OldPageFile readOldPageFile(const QString &path);

// The old page's texts for the new list: every place's; each entry's to the listed photo its
// link names, the n-th of a name to the n-th, and one name's texts to all its entries only when
// they are the same. Counts are of the old page's edited places.
struct CarriedTexts {
    PageTexts texts;
    int carried = 0;
    int leftOut = 0;  // the photo is no longer listed
    int unplaced = 0; // which of a name's entries it was cannot be told
};
CarriedTexts carryOver(const OldPage &old, const QList<GalleryItem> &items);
