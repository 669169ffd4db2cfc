/*
 * Looks up a folder's file system, holds a folder through a lock, and flushes the file systems
 * that a list of folders lies on. The object hold() returns owns the lock, so the caller keeps it
 * for as long as the hold is needed. flush() stops at the first folder that fails and returns its
 * name; no value means success.
 */
#include "platform/DestinationFileSystem.h"

#include "platform/FolderLock.h"
#include "platform/NativeNames.h"

#include <set>

#ifdef Q_OS_WIN
#include "platform/WindowsFiles.h"
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class FolderHold : public DestinationFileSystem::Hold {
public:
    explicit FolderHold(const QString &folder) : m_lock(folder) {}
    bool heldElsewhere() const { return m_lock.state() == FolderLock::State::HeldElsewhere; }

private:
    FolderLock m_lock;
};

} // namespace

FileSystemInfo SystemFileSystem::fileSystemOf(const QString &folder) const
{
    return ::fileSystemOf(folder);
}

std::unique_ptr<DestinationFileSystem::Hold> SystemFileSystem::hold(const QString &folder)
{
    auto hold = std::make_unique<FolderHold>(folder);
    // Null means only this; any other lock state still yields a hold.
    if (hold->heldElsewhere())
        return nullptr;
    return hold;
}

std::optional<QString> SystemFileSystem::flush(const QStringList &folders)
{
#ifdef Q_OS_UNIX
    std::set<quint64> flushed;
    for (const QString &folder : folders) {
        const int fd = ::open(NativeNames::toNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return folder;
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0;
        // Folders on one device share a single flush: insert reports true only for a device not
        // seen before.
        if (ok && flushed.insert(quint64(st.st_dev)).second) {
#ifdef Q_OS_LINUX
            ok = ::syncfs(fd) == 0;
#else
            ::sync();
#endif
        }
        ::close(fd);
        if (!ok)
            return folder;
    }
    return std::nullopt;
#else
    return WindowsFiles::flushPublishedIn(folders);
#endif
}
