/*
 * Counts the processors in the affinity mask where CPU_COUNT exists, falling back to
 * hardware_concurrency when the mask is unreadable or empty.
 */
#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace CorPlatform {

int64_t usable_processor_count() {
#ifdef CPU_COUNT
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return count;
    }
#endif
    return static_cast<int64_t>(std::thread::hardware_concurrency());
}

}  // namespace CorPlatform
