// The one way the engine works in parallel: how many workers a call gets and how they run. Every
// parallel call (all pages' text, redaction, text insertion, the copy of large results into
// Python strings) goes through here.
#pragma once

#include <cstdint>
#include <functional>

namespace CorPlatform {

// Workers for `items` pieces of work: the processors the process may run on
// (usable_processor_count; 4 when that is unknown), never more than there are items, 0 for none.
int32_t worker_count(int64_t items);

// Runs `work` on `workers` threads at once: the calling thread and workers - 1 started ones (the
// calling thread alone when workers is below 2). The workers share the pieces through a counter
// of the caller's, so a thread that cannot start leaves its share to the others. When `work`
// throws, `stop` is called so that the others take no more pieces, and the first exception is
// rethrown once every thread has been joined: a failure ends the call, never the process.
void run_workers(int32_t workers, const std::function<void()>& work, const std::function<void()>& stop);

}  // namespace CorPlatform
