#include "core/ImageNames.h"

#include <string_view>

namespace {

constexpr std::string_view Markers[] = {".jpeg", ".jpg", ".bmp"};

// The markers hold a dot and ASCII letters only, and no other character lower-cases to one of
// those, so a character matches when its ASCII lower case does: no lower-cased copy of the
// name is needed, and positions in the name are the positions found (thousands of names are
// looked at as a run is planned).
char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// Where marker (a dot and letters) first starts in name, compared case-blind; -1 when nowhere.
qsizetype findMarker(QStringView name, std::string_view marker)
{
    const qsizetype markerLength = qsizetype(marker.size());
    for (qsizetype i = name.indexOf(u'.'); i >= 0 && i + markerLength <= name.size(); i = name.indexOf(u'.', i + 1)) {
        qsizetype k = 1;
        while (k < markerLength && asciiLower(name[i + k].unicode()) == char16_t(marker[size_t(k)]))
            ++k;
        if (k == markerLength)
            return i;
    }
    return -1;
}

// The length of the name's base: up to the first ".jpeg", else ".jpg", else ".bmp".
qsizetype baseLength(QStringView name)
{
    for (const std::string_view marker : Markers) {
        const qsizetype cut = findMarker(name, marker);
        if (cut >= 0)
            return cut;
    }
    return name.size();
}

} // namespace

bool isAcceptedImageName(const QString &name)
{
    return baseLength(name) < name.size();
}

QString baseNameOf(const QString &name)
{
    return name.left(baseLength(name));
}

QString thumbnailNameOf(const QString &name)
{
    const QStringView base = QStringView(name).left(baseLength(name));
    QString thumbnail;
    thumbnail.reserve(base.size() + 6);
    thumbnail.append(u's').append(base).append(QLatin1String(".jpeg"));
    return thumbnail;
}
