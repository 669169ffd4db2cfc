/*
 * Builds on the application font, taking the first listed family that is installed; with none
 * installed, the application's own family stays.
 */
#include "ui/UiFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

QFont uiFont()
{
    QFont font = QGuiApplication::font();
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                 QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Droid Sans Fallback")}) {
        if (installed.contains(family)) {
            font.setFamilies({family});
            break;
        }
    }
    // A pixel size, unlike a point size, doesn't scale with the screen's dots per inch.
    font.setPixelSize(12);
    return font;
}
