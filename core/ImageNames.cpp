/*
 * Looks for a picture marker in a lower-cased copy of a name, then cuts the original at the
 * position found.
 */
#include "core/ImageNames.h"

namespace {

// Lower-cases letter by letter, so positions in the copy match positions in the name.
QString lowerSameLength(const QString &name)
{
    QString lower = name;
    for (QChar &c : lower)
        c = c.toLower();
    return lower;
}

// The order decides the cut: "a.jpg.jpeg" is cut at ".jpeg" and gives "a.jpg", although ".jpg"
// stands earlier in it.
const QString Markers[] = {QStringLiteral(".jpeg"), QStringLiteral(".jpg"), QStringLiteral(".bmp")};

} // namespace

bool isAcceptedImageName(const QString &name)
{
    const QString lower = lowerSameLength(name);
    for (const QString &marker : Markers)
        if (lower.contains(marker))
            return true;
    return false;
}

QString baseNameOf(const QString &name)
{
    const QString lower = lowerSameLength(name);
    for (const QString &marker : Markers) {
        const qsizetype cut = lower.indexOf(marker);
        if (cut >= 0)
            return name.left(cut);
    }
    return name;
}

QString thumbnailNameOf(const QString &name)
{
    // "Photo.BMP" gives "sPhoto.jpeg".
    return QStringLiteral("s") + baseNameOf(name) + QStringLiteral(".jpeg");
}
