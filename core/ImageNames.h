#pragma once

#include <QString>

// A name may enter the image list when its lower-cased form contains ".jpeg", ".jpg" or
// ".bmp" anywhere (a substring test, not a test of the ending: names such as notes.jpg.txt
// stay listable, and their thumbnails keep the names existing pages link to).
bool isAcceptedImageName(const QString &name);
// The name cut before the first ".jpeg", else ".jpg", else ".bmp" (searched case-blind),
// in its own letter case. Only meaningful for accepted names.
QString baseNameOf(const QString &name);
// The file name of an entry's thumbnail: "s" + base name + ".jpeg", whatever the source type.
QString thumbnailNameOf(const QString &name);
