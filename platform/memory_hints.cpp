#include "platform/memory_hints.h"

#include <sys/mman.h>

#include <cstdint>

namespace CorPlatform {
namespace {

constexpr size_t kHugePageSize = size_t{2} << 20;

}  // namespace

void advise_huge_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    // A block smaller than a huge page holds none; a larger one holds at least one whole huge
    // page once it passes 4 MiB, often before.
    if (data == nullptr || size < kHugePageSize) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kHugePageSize - 1) & ~(uintptr_t{kHugePageSize} - 1);
    const uintptr_t last = (begin + size) & ~(uintptr_t{kHugePageSize} - 1);
    if (last <= first) return;
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace CorPlatform
