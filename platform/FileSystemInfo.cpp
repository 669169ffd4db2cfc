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
#include <unistd.h>
#endif

namespace {

QString nearestExisting(const QString &path)
{
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (NativeNames::folderAccess(at) == NativeNames::FolderAccess::NotAFolder) {
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    return at;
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
        default: break;
        }
    }
#endif
    if (info.type.isEmpty())
        info.type = QString::fromLatin1(QStorageInfo(at).fileSystemType());
#ifdef Q_OS_UNIX
    const long longest = ::pathconf(NativeNames::toNative(at).constData(), _PC_NAME_MAX);
    if (longest > 0)
        info.longestNameBytes = int(std::min<long>(longest, 1 << 20));
#endif
    return info;
}
