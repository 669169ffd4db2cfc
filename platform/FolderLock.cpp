#include "platform/FolderLock.h"

#include "platform/NativeNames.h"


#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

FolderLock::FolderLock(const QString &folder)
{
#ifdef Q_OS_UNIX
    // Close-on-exec: a program started from here must not hold the lock on after we end.
    m_fd = ::open(NativeNames::toNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::Held;
        return;
    }
    if (errno == EWOULDBLOCK)
        m_state = State::HeldElsewhere;
    ::close(m_fd);
    m_fd = -1;
#else
    Q_UNUSED(folder);
#endif
}

FolderLock::~FolderLock()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}
