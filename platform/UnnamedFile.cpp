#include "platform/UnnamedFile.h"

#include <cerrno>

#ifdef Q_OS_LINUX
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Unnamed files held open at once: each waits for its turn to be named, and the sources the
// run reads stay open meanwhile too, so these stay well within the descriptors a process may
// have; past it files are staged under a name.
constexpr int MostOpen = 256;
std::atomic<int> openCount = 0;

// A file is named through its entry in /proc (linkat with AT_EMPTY_PATH needs a privilege).
bool procMounted()
{
    static const bool mounted = ::access("/proc/self/fd", X_OK) == 0;
    return mounted;
}

} // namespace

namespace UnnamedFile {

int create(const QByteArray &folder)
{
    if (!procMounted())
        return -1;
    if (openCount.fetch_add(1) >= MostOpen) {
        openCount.fetch_sub(1);
        return -1;
    }
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        openCount.fetch_sub(1);
    return fd;
}

int link(int descriptor, const QByteArray &target)
{
    const QByteArray entry = "/proc/self/fd/" + QByteArray::number(descriptor);
    return ::linkat(AT_FDCWD, entry.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int close(int descriptor)
{
    openCount.fetch_sub(1);
    return ::close(descriptor) == 0 || errno == EINTR ? 0 : errno;
}

} // namespace UnnamedFile
#else
namespace UnnamedFile {

int create(const QByteArray &)
{
    return -1;
}

int link(int, const QByteArray &)
{
    return ENOTSUP;
}

int close(int)
{
    return 0;
}

} // namespace UnnamedFile
#endif
