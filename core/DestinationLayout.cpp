/*
 * Builds paths and links by joining strings, without touching the disk. A root must already end
 * with its separator, because names are appended straight to it; folder arguments come without
 * one.
 */
#include "core/DestinationLayout.h"

#include "core/ImageNames.h"

#include <QDir>

namespace DestinationLayout {

QString imageFolder(const QString &root)
{
    return root + QStringLiteral("image");
}

QString thumbnailFolder(const QString &root)
{
    return imageFolder(root) + QDir::separator() + QStringLiteral("Thumbnail");
}

QString thumbnailIn(const QString &thumbnailFolder, const QString &fileName)
{
    return thumbnailFolder + QDir::separator() + thumbnailNameOf(fileName);
}

QString copyIn(const QString &imageFolder, const QString &fileName)
{
    return imageFolder + QDir::separator() + fileName;
}

QString page(const QString &root)
{
    return root + QStringLiteral("sample.html");
}

QString styleSheet(const QString &root)
{
    return root + QStringLiteral("sample.css");
}

QString copyLink(const QString &fileName)
{
    // A link takes a forward slash on every platform, unlike the paths above; its folder name must
    // stay the one imageFolder() uses.
    return QStringLiteral("image/") + fileName;
}

QString thumbnailLink(const QString &fileName)
{
    return QStringLiteral("image/Thumbnail/") + thumbnailNameOf(fileName);
}

} // namespace DestinationLayout
