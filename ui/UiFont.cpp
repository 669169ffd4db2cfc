#include "ui/UiFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

// Each face under every name the font database may list it by: fontconfig hands Qt the
// family name in the language of the locale where the font has one, so under a Japanese
// locale the IPA faces are listed by their Japanese names.
const QList<QStringList> &japaneseGothics()
{
    static const QList<QStringList> Faces = {
#ifdef Q_OS_WIN
        // Windows's own faces for Japanese UI texts, newest first.
        {QStringLiteral("Yu Gothic UI")},
        {QStringLiteral("Meiryo UI")},
        {QStringLiteral("MS UI Gothic")},
#endif
        {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")},
        {QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック")},
        {QStringLiteral("Noto Sans CJK JP")},
        {QStringLiteral("Droid Sans Fallback")},
    };
    return Faces;
}

} // namespace

QFont uiFont()
{
    QFont font = QGuiApplication::font();
    const QStringList installed = QFontDatabase::families();
    [&] {
        for (const QStringList &names : japaneseGothics())
            for (const QString &name : names)
                if (installed.contains(name, Qt::CaseInsensitive)) {
                    font.setFamilies({name});
                    return;
                }
    }();
    font.setPixelSize(12);
    return font;
}
