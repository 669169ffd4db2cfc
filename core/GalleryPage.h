#pragma once

#include "core/ImageList.h"
#include "core/Scaling.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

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

// The page's lines (without line ends). Each image's link carries its own width and height,
// from the typed width, or its own size when the size is kept.
QStringList galleryPageLines(const QList<GalleryItem> &items, const ThumbnailWidth &width);
// Lines in UTF-8, as the page declares, each ended by CR LF.
QByteArray utf8TextFile(const QStringList &lines);

// Writes destinationRoot + "sample.html" atomically. An existing page that differs from the
// new one is kept first as sample.html.YYYYMMDD-HHMMSS.bak beside it; returns that file's
// path, or nothing when no page was kept. Throws Failure.
QString writeGalleryPage(const QString &destinationRoot, const QList<GalleryItem> &items, const ThumbnailWidth &width,
                         const QDateTime &now = QDateTime::currentDateTime());
