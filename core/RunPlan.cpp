#include "core/RunPlan.h"

#include "core/DestinationLayout.h"
#include "core/ImageNames.h"
#include "core/Messages.h"
#include "platform/NativeNames.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Names a file by what it is rather than by how its path is spelled: two paths of one file
// (links, "..", another spelling of a case-blind name) give the same key. Empty where nothing
// is at path.
QString identityKey(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(NativeNames::toNative(path).constData(), &info) == 0)
        return QStringLiteral("i:%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
#else
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        return QStringLiteral("c:") + canonical.toCaseFolded();
#endif
    return QString();
}

// A path where nothing is yet is named by its place: through the real folder when there is
// one, else by the folder's absolute path made plain (folders keeps the folders' places found
// so far: every thumbnail lies in one).
QString fileKey(const QString &path, const QString &identity, QHash<QString, QString> &folders)
{
    if (!identity.isEmpty())
        return identity;
    // Split at the last separator, as a QFileInfo would, without making one for every path.
    qsizetype slash = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    slash = std::max(slash, path.lastIndexOf(u'\\'));
#endif
    const QString folder = path.left(slash + 1); // with its separator: "/x" and "x" differ
    auto known = folders.constFind(folder);
    if (known == folders.constEnd()) {
        const QFileInfo place(path);
        const QString real = QFileInfo(place.absolutePath()).canonicalFilePath();
        known = folders.insert(folder, real.isEmpty() ? QDir::cleanPath(place.absolutePath()) : real);
    }
    const QStringView name = QStringView(path).mid(slash + 1);
    QString key;
    key.reserve(2 + known->size() + 1 + name.size());
    key.append(QLatin1String("p:")).append(*known).append(u'/').append(name);
    return key;
}

struct Write {
    int entry = -1;
    bool copy = false; // a byte copy of the entry's source, else its thumbnail
};

} // namespace

RunPlan planRun(const QList<ImageEntry> &entries, const QString &imageFolder, const QString &thumbnailFolder,
                bool copies)
{
    RunPlan plan;
    plan.waitsFor.reserve(entries.size());
    // What each entry's picture is, read when its turn comes: its own file, or what an earlier
    // entry has written where it is read.
    QStringList picture;
    picture.reserve(entries.size());
    QHash<QString, Write> lastWrite;
    QHash<QString, QString> folders;
    // Per thumbnail name: the different pictures written there, each with its first entry.
    QHash<QString, QList<std::pair<QString, int>>> byThumbnail;
    QStringList thumbnailOrder;

    // Every path the plan names, looked up side by side: one after the other, thousands of
    // look-ups keep the run waiting while the cores are idle.
    struct Place {
        QString path;
        QString identity;
    };
    constexpr int PlacesPerEntry = 3; // the source, its thumbnail, its copy
    std::vector<Place> places;
    places.reserve(size_t(entries.size()) * PlacesPerEntry);
    for (const ImageEntry &entry : entries) {
        places.push_back({entry.filePath(), {}});
        places.push_back({DestinationLayout::thumbnailIn(thumbnailFolder, entry.fileName), {}});
        places.push_back({copies ? DestinationLayout::copyIn(imageFolder, entry.fileName) : QString(), {}});
    }
    QtConcurrent::blockingMap(places, [](Place &place) {
        if (!place.path.isEmpty())
            place.identity = identityKey(place.path);
    });
    const auto keyOf = [&](int entry, int which) {
        const Place &place = places[size_t(entry) * PlacesPerEntry + size_t(which)];
        return fileKey(place.path, place.identity, folders);
    };

    for (int i = 0; i < entries.size(); ++i) {
        const ImageEntry &entry = entries.at(i);
        const QString source = keyOf(i, 0);
        const auto written = lastWrite.constFind(source);
        if (written == lastWrite.constEnd()) {
            plan.waitsFor.append(-1);
            picture.append(source);
        } else {
            plan.waitsFor.append(written->entry);
            const QString &from = picture.at(written->entry);
            picture.append(written->copy ? from : QStringLiteral("thumbnail of ") + from);
        }

        const QString thumbnailName = thumbnailNameOf(entry.fileName);
        lastWrite.insert(keyOf(i, 1), Write{i, false});
        if (copies) {
            const QString copy = keyOf(i, 2);
            if (copy != source) // a copy onto itself writes nothing
                lastWrite.insert(copy, Write{i, true});
        }

        const QString nameKey = thumbnailName.toCaseFolded();
        auto &pictures = byThumbnail[nameKey];
        if (pictures.isEmpty())
            thumbnailOrder.append(nameKey);
        const bool known = std::any_of(pictures.cbegin(), pictures.cend(),
                                       [&](const auto &seen) { return seen.first == picture.last(); });
        if (!known)
            pictures.append({picture.last(), i});
    }

    for (const QString &nameKey : thumbnailOrder) {
        const auto &pictures = byThumbnail.value(nameKey);
        if (pictures.size() < 2)
            continue;
        NameClash clash;
        clash.target = DestinationLayout::thumbnailIn(thumbnailFolder, entries.at(pictures.first().second).fileName);
        for (const auto &[key, first] : pictures)
            clash.sources.append(entries.at(first).shownPath());
        plan.clashes.append(clash);
    }
    return plan;
}

QString nameClashMessage(const QList<NameClash> &clashes)
{
    QStringList findings;
    for (const NameClash &clash : clashes) {
        QString finding = clash.target + QStringLiteral("：");
        for (const QString &source : clash.sources)
            finding += Texts::CRLF + QStringLiteral("　") + source;
        findings.append(finding);
    }
    return Texts::withFirstFew(Texts::NameClash, findings);
}
