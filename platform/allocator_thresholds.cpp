#include "platform/allocator_thresholds.h"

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

void apply_thresholds() {
    if (user_chose_thresholds()) return;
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

}  // namespace CorPlatform
