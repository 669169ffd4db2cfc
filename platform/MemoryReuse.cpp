#include "platform/MemoryReuse.h"

#include <cstdlib> // tells whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef Q_OS_LINUX
#include <QFile>

#include <unistd.h>
#endif

namespace MemoryReuse {

void keepFreedMemory()
{
#if defined(__GLIBC__)
    // Allocations up to the largest the threads' own heaps take come from those heaps rather
    // than from a mapping of their own, and no heap is trimmed as it frees.
    constexpr int LargestFromHeap = 32 << 20;
    constexpr int KeptFree = 512 << 20;
    mallopt(M_MMAP_THRESHOLD, LargestFromHeap);
    mallopt(M_TRIM_THRESHOLD, KeptFree);
    // A worker's heap is made whole at once (address space only, no memory until touched):
    // grown a step at a time, every step took the process's mapping lock, which every page
    // fault of every other worker waits for, and at the start of a run all of them grow.
    constexpr int HeapMadeWhole = 64 << 20;
    mallopt(M_TOP_PAD, HeapMadeWhole);
#endif
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Back to the allocator's figures at start-up, so that between runs (previews, a window open
    // for hours) little freed is kept. Not to its own adjustment: once set, the thresholds stay
    // as set (mallopt(3)), and the mapping threshold no longer grows with the blocks freed.
    constexpr int DefaultThreshold = 128 << 10;
    mallopt(M_MMAP_THRESHOLD, DefaultThreshold);
    mallopt(M_TRIM_THRESHOLD, DefaultThreshold);
    mallopt(M_TOP_PAD, DefaultThreshold);
    malloc_trim(0);
#endif
}

void returnThreadHeap()
{
#if defined(__GLIBC__)
    // A thread's heap gives back its free top only when a free on that heap merges a large
    // block into it (malloc_trim() leaves the tops of the threads' heaps alone). A block of
    // that size, taken and freed here, lands in this thread's heap; volatile, so the pair is
    // not left out.
    constexpr size_t LargeBlock = 96 << 10;
    void *volatile block = std::malloc(LargeBlock);
    std::free(block);
#endif
}

qint64 residentBytes()
{
#ifdef Q_OS_LINUX
    // The second figure: the pages resident.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> figures = statm.readLine(256).simplified().split(' ');
    bool read = false;
    const qint64 resident = figures.size() > 1 ? figures[1].toLongLong(&read) : 0;
    return read ? resident * ::sysconf(_SC_PAGESIZE) : -1;
#else
    return -1;
#endif
}

} // namespace MemoryReuse
