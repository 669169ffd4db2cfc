#include "ui/AppIcon.h"

#include <QDir>

QIcon appIcon()
{
    // The sizes the build rendered from the program's one icon drawing.
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString &name : sizes.entryList(QDir::Files))
        icon.addFile(sizes.filePath(name));
    return icon;
}
