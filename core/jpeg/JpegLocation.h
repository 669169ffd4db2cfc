#pragma once

// Where a photo was taken, as a JPEG's EXIF (its GPS IFD) and XMP (its GPS properties) say it,
// found and blanked out from the bytes themselves: nothing else of the file moves, so every
// other tag, the image data and each pixel stay exactly as they were.

#include <QByteArray>
#include <QString>

namespace JpegLocation {

enum class Scan {
    Found,    // a position is held
    NotFound, // none up to the first scan (or the stream is not one to follow)
    CutShort, // the bytes end inside a segment before the first scan: read more
};

// Over the marker segments before the first scan of a JPEG stream or of its start.
Scan scan(const QByteArray &bytes);

// Whether the file at path is a JPEG that holds a position, from the segments before its first
// scan only (up to Limits::MaxLocationScanBytes). A file that cannot be read holds none here:
// the run says why when it comes to it.
bool fileCarriesLocation(const QString &path);

// The stream with its position removed, of the same length: the GPS IFD's entry leaves IFD 0
// (the entries after it move up, the freed bytes become zeros) and the IFD and its values
// become zeros; each XMP GPS property, attribute or element, becomes blanks. A stream that
// holds none comes back as it is. scan() of what it returns never finds one.
QByteArray withoutLocation(QByteArray bytes);

} // namespace JpegLocation
