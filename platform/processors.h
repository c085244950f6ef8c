// How many processors this process may run on.
#pragma once

#include <cstdint>

namespace CorPlatform {

// The processors in the process's affinity mask (a process started under `taskset -c 0` gets
// 1), or the standard library's hardware concurrency when the mask cannot be read; 0 when
// neither is known.
int64_t usable_processor_count();

}  // namespace CorPlatform
