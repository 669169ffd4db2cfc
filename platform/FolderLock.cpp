#include "platform/FolderLock.h"

#include "platform/NativeNames.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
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
#elif defined(Q_OS_WIN)
    // The folder's identity, not its spelling: another path to it (case, a short name, another
    // mapping of the drive) takes the same lock.
    const std::wstring native = QDir::toNativeSeparators(folder).toStdWString();
    HANDLE dir = ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(dir, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(dir);
    if (!known)
        return;
    // The object lives while a handle to it is open: the first to make it holds the lock. The
    // machine's namespace reaches the other users' sessions; where it is refused, this session's.
    const QString name = QStringLiteral("thumbwright-lock-%1-%2-%3")
                             .arg(info.dwVolumeSerialNumber, 8, 16, QLatin1Char('0'))
                             .arg(info.nFileIndexHigh, 8, 16, QLatin1Char('0'))
                             .arg(info.nFileIndexLow, 8, 16, QLatin1Char('0'));
    HANDLE lock = ::CreateEventW(nullptr, TRUE, FALSE, (QStringLiteral("Global\\") + name).toStdWString().c_str());
    if (lock == nullptr)
        lock = ::CreateEventW(nullptr, TRUE, FALSE, (QStringLiteral("Local\\") + name).toStdWString().c_str());
    if (lock == nullptr)
        return;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(lock);
        m_state = State::HeldElsewhere;
        return;
    }
    m_handle = lock;
    m_state = State::Held;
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
#ifdef Q_OS_WIN
    if (m_handle != nullptr)
        ::CloseHandle(m_handle);
#endif
}
