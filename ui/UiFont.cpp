#include "ui/UiFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

QFont uiFont()
{
    QFont font = QGuiApplication::font();
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : {
#ifdef Q_OS_WIN
             // Windows's own Japanese UI fonts, newest first.
             QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI"), QStringLiteral("MS UI Gothic"),
#endif
             QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                 QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Droid Sans Fallback")}) {
        if (installed.contains(family)) {
            font.setFamilies({family});
            break;
        }
    }
    font.setPixelSize(12);
    return font;
}
