#pragma once

#include <QtGlobal>

// How the process's allocator treats freed memory during a run. The workers allocate and free
// pictures, files and buffers of much the same sizes thousands of times, each on its own
// thread, and the run's thread frees what they made: returned to the system at once, every one
// of them was faulted in again, page by page, and the threads' heaps trimmed one another's.
namespace MemoryReuse {

// Freed memory stays with the process for the next allocation.
void keepFreedMemory();
// What is free goes back to the system, and from then on as it is freed (a window stays open
// for hours after a run).
void returnFreedMemory();
// The same for the free top of the calling thread's own heap, which only a free on that heap
// gives back: each worker calls it as its last act of a run, after returnFreedMemory().
void returnThreadHeap();
// The process's resident memory in bytes; -1 where the system does not tell.
qint64 residentBytes();

} // namespace MemoryReuse
