#include "platform/FileSystemInfo.h"

#include "platform/NativeNames.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/statfs.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QString nearestExisting(const QString &path)
{
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // A file counts as NotAFolder too, so its path climbs to the folder holding it. The root is
    // its own parent, which ends the loop.
    while (NativeNames::folderAccess(at) == NativeNames::FolderAccess::NotAFolder) {
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    return at;
}

// QStorageInfo looks a path up as text, which a folder named in Shift_JIS bytes is not: it is
// asked about the nearest folder above that is text and on the same mount.
QString textFolderOnSameMount(const QString &at)
{
#ifdef Q_OS_UNIX
    struct stat here;
    if (::stat(NativeNames::toNative(at).constData(), &here) != 0)
        return at;
    QString folder = at;
    while (NativeNames::hasRawBytes(folder)) {
        const QString up = QFileInfo(folder).path();
        struct stat above;
        if (up == folder || ::stat(NativeNames::toNative(up).constData(), &above) != 0 || above.st_dev != here.st_dev)
            return at;
        folder = up;
    }
    return folder;
#else
    return at; // Windows names are text
#endif
}

} // namespace

FileSystemInfo fileSystemOf(const QString &path)
{
    const QString at = nearestExisting(path);
    FileSystemInfo info;
#ifdef Q_OS_LINUX
    // The kernel's own word for the kinds whose names are limited; the mount table for the rest
    // (a FUSE mount is told only there).
    struct statfs fs;
    if (::statfs(NativeNames::toNative(at).constData(), &fs) == 0) {
        // The kernel's NTFS drivers keep theirs to themselves: "NTFS" in the superblock's bytes.
        constexpr quint32 NtfsMagic = 0x5346544e;
        switch (quint32(fs.f_type)) {
        case MSDOS_SUPER_MAGIC: info.type = QStringLiteral("vfat"); break;
        case EXFAT_SUPER_MAGIC: info.type = QStringLiteral("exfat"); break;
        case NtfsMagic: info.type = QStringLiteral("ntfs"); break;
        // A Windows share: its server holds the names by Windows' rules.
        case CIFS_SUPER_MAGIC: info.type = QStringLiteral("cifs"); break;
        case SMB2_SUPER_MAGIC: info.type = QStringLiteral("smb3"); break;
        default: break;
        }
    }
#endif
#ifdef Q_OS_WIN
    // The volume's own word ("NTFS", "FAT32", "exFAT"), and its longest name (in UTF-16 units,
    // which the Windows names' rules count in anyway).
    wchar_t volume[MAX_PATH + 1] = {};
    wchar_t type[MAX_PATH + 1] = {};
    DWORD longest = 0;
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (::GetVolumePathNameW(QDir::toNativeSeparators(at).toStdWString().c_str(), volume, MAX_PATH)
        && ::GetVolumeInformationW(volume, nullptr, 0, nullptr, &longest, nullptr, type, MAX_PATH)) {
        info.type = QString::fromWCharArray(type);
        info.longestNameBytes = int(std::min<DWORD>(longest, 1 << 20));
    }
    ::SetErrorMode(oldMode);
    // Every name on Windows passes through its rules, whatever holds the files.
    if (info.type.isEmpty())
        info.type = QStringLiteral("NTFS");
#endif
    if (info.type.isEmpty())
        info.type = QString::fromLatin1(QStorageInfo(textFolderOnSameMount(at)).fileSystemType());
#ifdef Q_OS_UNIX
    const long longest = ::pathconf(NativeNames::toNative(at).constData(), _PC_NAME_MAX);
    if (longest > 0)
        info.longestNameBytes = int(std::min<long>(longest, 1 << 20));
#endif
    return info;
}
