#pragma once

#include <QtGlobal>

// Copying a file's bytes within the kernel, where the system can: the bytes never pass through
// the program, and a file system that shares extents may copy none at all.
namespace KernelCopy {

struct Outcome {
    qint64 copied = 0; // bytes that reached the file written
    int error = 0;     // why it stopped before count (0: the source ended first)
    // The system or the file systems refuse such a copy: the rest must be copied by reads and
    // writes from where this one stopped.
    bool refused = false;
};

// Copies up to count bytes from descriptor from, at fromOffset, to the current end of what was
// written to descriptor to (both POSIX descriptors of regular files). Where the system has no
// such copy at all every call is refused with nothing copied.
Outcome copy(int from, qint64 fromOffset, int to, qint64 count);

} // namespace KernelCopy
