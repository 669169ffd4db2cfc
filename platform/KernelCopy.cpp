#include "platform/KernelCopy.h"

#include <cerrno>

#ifdef Q_OS_LINUX
#include <unistd.h>

namespace {

// What a copy across file systems, on an old kernel, or on a file system without the call
// tells (ENOTSUP is EOPNOTSUPP there).
bool isRefusal(int err)
{
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

} // namespace
#endif

namespace KernelCopy {

Outcome copy(int from, qint64 fromOffset, int to, qint64 count)
{
    Outcome outcome;
#ifdef Q_OS_LINUX
    loff_t offset = fromOffset;
    while (outcome.copied < count) {
        const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, size_t(count - outcome.copied), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome.error = errno;
            outcome.refused = isRefusal(outcome.error);
            return outcome;
        }
        if (n == 0)
            return outcome;
        outcome.copied += n;
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(fromOffset);
    Q_UNUSED(to);
    Q_UNUSED(count);
    outcome.refused = true;
#endif
    return outcome;
}

} // namespace KernelCopy
