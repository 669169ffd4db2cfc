#include "platform/MemoryReuse.h"

#include <cstdlib> // tells whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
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
    // Back to the allocator's own thresholds, so that between runs (previews, a window open for
    // hours) nothing freed is kept.
    constexpr int DefaultThreshold = 128 << 10;
    mallopt(M_MMAP_THRESHOLD, DefaultThreshold);
    mallopt(M_TRIM_THRESHOLD, DefaultThreshold);
    mallopt(M_TOP_PAD, DefaultThreshold);
    malloc_trim(0);
#endif
}

} // namespace MemoryReuse
