#include "platform/Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

constexpr Qt::CaseSensitivity PathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// Internal form: forward slashes, cleaned, absolute.
QString internalForm(const QString &path)
{
    return QDir::cleanPath(QDir(QDir::fromNativeSeparators(path)).absolutePath());
}

bool isUnder(const QString &path, const QString &root)
{
    if (path.compare(root, PathCase) == 0)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix, PathCase);
}

// Mounts that hold the user's files: block devices and network or user-space file systems.
// Memory file systems, snap images and the system's own mount points are left out.
#ifndef Q_OS_WIN
bool isRealFileSystem(const QStorageInfo &info)
{
    const QByteArray type = info.fileSystemType();
    const QByteArray device = info.device();
    const QString root = info.rootPath();
    if (type == "squashfs" || type == "tmpfs" || type == "overlay" || type == "autofs")
        return false;
    for (const char *system : {"/boot", "/snap", "/proc", "/sys", "/dev", "/var/snap"})
        if (isUnder(root, QLatin1String(system)))
            return false;
    // udisks mounts removable media below /run/media on some systems; the rest of /run is runtime state.
    if (isUnder(root, QStringLiteral("/run")) && !isUnder(root, QStringLiteral("/run/media")))
        return false;
    static const QSet<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "sshfs", "davfs", "afs"};
    return device.startsWith('/') || network.contains(type) || type.startsWith("fuse.");
}
#endif

} // namespace

QString Volumes::label(const QString &) const
{
    return {};
}

QString Volumes::systemDrive() const
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(QStorageInfo::root().rootPath());
#else
    return QStringLiteral("/");
#endif
}

QString Volumes::rootOf(const QString &path) const
{
    const QString target = internalForm(path);
    QString best;
    // Below any real length, so the first match is taken. For /media/usb/a the roots / and
    // /media/usb both match, with lengths 1 and 10, and the longer wins in whatever order they are
    // listed.
    qsizetype bestLength = -1;
    for (const QString &root : roots()) {
        const QString form = internalForm(root);
        if (form.size() > bestLength && isUnder(target, form)) {
            best = root;
            bestLength = form.size();
        }
    }
    return best;
}

QString SystemVolumes::mountRootOf(const QString &path) const
{
    const QStorageInfo info(path);
    return info.isValid() && info.isReady() ? internalForm(info.rootPath()) : QString();
}

#ifdef Q_OS_WIN
namespace {

// What GetVolumeInformationW tells of a drive; false when it is not ready (no disc in it, an
// unplugged card reader, a network drive out of reach). No box asks for a disc meanwhile.
bool volumeInformation(const QString &root, QString *label)
{
    wchar_t name[MAX_PATH + 1] = {};
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    QString native = QDir::toNativeSeparators(internalForm(root));
    if (!native.endsWith(QLatin1Char('\\')))
        native += QLatin1Char('\\');
    const bool ready = ::GetVolumeInformationW(native.toStdWString().c_str(), name, MAX_PATH, nullptr, nullptr,
                                               nullptr, nullptr, 0);
    ::SetErrorMode(oldMode);
    if (ready && label != nullptr)
        *label = QString::fromWCharArray(name);
    return ready;
}

} // namespace

// Every drive letter, ready or not, as the drive list shows them: "C:\\".
QStringList SystemVolumes::roots() const
{
    QStringList found;
    const DWORD letters = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (letters & (DWORD(1) << i))
            found.append(QString(QLatin1Char(char('A' + i))) + QStringLiteral(":\\"));
    const QString system = systemDrive();
    std::stable_sort(found.begin(), found.end(), [&](const QString &a, const QString &b) {
        return a.compare(system, PathCase) == 0 && b.compare(system, PathCase) != 0;
    });
    return found;
}

bool SystemVolumes::isReady(const QString &root) const
{
    return volumeInformation(root, nullptr) && QFileInfo(internalForm(root)).isDir();
}

QString SystemVolumes::label(const QString &root) const
{
    QString name;
    return volumeInformation(root, &name) ? name : QString();
}
#else
QStringList SystemVolumes::roots() const
{
    QStringList found;
    QSet<QString> seen;
    auto add = [&](const QString &rootPath) {
        const QString form = internalForm(rootPath);
        const QString key = PathCase == Qt::CaseInsensitive ? form.toLower() : form;
        if (!seen.contains(key) && QFileInfo(form).isDir()) {
            seen.insert(key);
            found.append(QDir::toNativeSeparators(form));
        }
    };
    for (const QFileInfo &drive : QDir::drives())
        add(drive.absoluteFilePath());
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes())
        if (info.isValid() && isRealFileSystem(info))
            add(info.rootPath());

    const QString system = systemDrive();
    std::sort(found.begin(), found.end(), [&](const QString &a, const QString &b) {
        const bool aSystem = a.compare(system, PathCase) == 0;
        const bool bSystem = b.compare(system, PathCase) == 0;
        if (aSystem != bSystem)
            return aSystem;
        return a.compare(b, PathCase) < 0;
    });
    return found;
}

bool SystemVolumes::isReady(const QString &root) const
{
    const QString form = internalForm(root);
    // A volume that went away leaves its mount point behind on the volume above it.
    const bool systemDrive = form.compare(internalForm(this->systemDrive()), PathCase) == 0;
    if (!systemDrive && mountRootOf(form).compare(form, PathCase) != 0)
        return false;
    const QFileInfo folder(form);
    return folder.isDir() && folder.isReadable() && folder.isExecutable();
}

QString SystemVolumes::label(const QString &root) const
{
    const QStorageInfo info(internalForm(root));
    return info.isValid() ? info.name() : QString();
}
#endif
