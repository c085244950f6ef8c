#include "platform/allocator_thresholds.h"

#include "platform/memory_hints.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace CorPlatform {
namespace {

#if defined(__GLIBC__)
// The largest mapping threshold glibc's dynamic adjustment uses on 64-bit systems, and the trim
// threshold it sets with it (twice as much).
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 2 * kMmapThreshold;

bool user_chose_thresholds() {
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr || std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr) {
        return true;
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr;
}

bool thresholds_ours = false;

void apply_thresholds() {
    if (user_chose_thresholds()) return;
    thresholds_ours = true;
    // A refused setting leaves glibc's default; either is correct, only slower.
    (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}
#endif

}  // namespace

void settle_allocator_thresholds() {
#if defined(__GLIBC__)
    static std::once_flag settled;
    std::call_once(settled, apply_thresholds);
#endif
}

void prefault_heap_top(size_t bytes) {
#if defined(__GLIBC__)
    static std::once_flag prefaulted;
    std::call_once(prefaulted, [bytes] {
        settle_allocator_thresholds();
        // Only a block below the mapping threshold comes from the heap and stays there when freed.
        if (!thresholds_ours || bytes == 0 || bytes >= static_cast<size_t>(kMmapThreshold)) return;
        void* block = std::malloc(bytes);
        if (block == nullptr) return;
        advise_huge_pages(block, bytes);
        std::memset(block, 0, bytes);
        std::free(block);
    });
#else
    (void)bytes;
#endif
}

}  // namespace CorPlatform
