#pragma once

#include <QString>

// Where the files of a run lie below its destination root (a folder path ending with the
// native separator), and how the page links to them.
namespace DestinationLayout {

// root + "image": the copies of the originals.
QString imageFolder(const QString &root);
// root + "image" + separator + "Thumbnail".
QString thumbnailFolder(const QString &root);
// A picture's thumbnail in the thumbnail folder: "s" + base name + ".jpeg".
QString thumbnailIn(const QString &thumbnailFolder, const QString &fileName);
// A picture's copy in the image folder, under its own name.
QString copyIn(const QString &imageFolder, const QString &fileName);
// root + "sample.html".
QString page(const QString &root);
// root + "sample.css"; the program's own sheet lies so in its folder too.
QString styleSheet(const QString &root);
// The page's links to a picture's copy and to its thumbnail, relative to the page.
QString copyLink(const QString &fileName);
QString thumbnailLink(const QString &fileName);

} // namespace DestinationLayout
