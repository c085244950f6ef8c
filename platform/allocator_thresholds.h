// The C library allocator's thresholds for returning memory to the system, settled once for a
// process that extracts documents.
#pragma once

#include <cstddef>

namespace CorPlatform {

// With glibc's defaults, blocks from 128 KiB up are mapped and unmapped one by one, and a
// thread's heap gives its free top back to the system as soon as 128 KiB are free. Extraction
// frees a page's layout, streams and text before building the next page's, so every page had its
// memory faulted in afresh (a fifth of the time of a one-core run of a long manual on a virtual
// machine, where page faults and the mapping calls are dear). This takes from the start the
// thresholds that glibc's own adjustment reaches after the first large block is freed (mapped
// from 32 MiB, trimmed from 64 MiB free), once per process; the first call settles them, later
// calls do nothing. Thresholds the user chose (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_ or
// malloc tunables in GLIBC_TUNABLES) are left as they are, and so is every other C library.
void settle_allocator_thresholds();

// Fills the heap's top with `bytes` of memory backed by huge pages where the system allows it,
// then gives them back to the heap, which keeps them (below the trim threshold settled above):
// the next allocations of the calling thread's heap, up to that size, take no page fault. Once
// per process, after settling the thresholds, and only when they are this module's (a block
// that would be mapped on its own, or trimmed once freed, would prefault nothing).
void prefault_heap_top(size_t bytes);

}  // namespace CorPlatform
