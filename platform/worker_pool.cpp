#include "platform/worker_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace CorPlatform {
namespace {

// Workers when the processors the process may use cannot be counted.
constexpr int32_t kFallbackWorkers = 4;

}  // namespace

int32_t worker_count(int64_t items) {
    // The processors the process may use rather than all the machine has: under an affinity
    // mask of one core, eight workers only take turns, and each of them would compute the first
    // pages' fonts again before another had stored them.
    int64_t threads = usable_processor_count();
    if (threads < 1) threads = kFallbackWorkers;
    return static_cast<int32_t>(std::max<int64_t>(0, std::min(threads, items)));
}

void run_workers(int32_t workers, const std::function<void()>& work, const std::function<void()>& stop) {
    std::mutex failure_mutex;  // guards failure
    std::exception_ptr failure;
    auto guarded = [&]() {
        try {
            work();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
            stop();
        }
    };
    std::vector<std::thread> started;
    try {
        started.reserve(static_cast<size_t>(std::max(workers - 1, 0)));
        for (int32_t i = 1; i < workers; ++i) started.emplace_back(guarded);
    } catch (...) {
        // Fewer helpers than asked for: the threads running, the calling one included, finish
        // every piece.
    }
    guarded();
    for (std::thread& thread : started) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace CorPlatform
