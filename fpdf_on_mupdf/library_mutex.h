// The lock that serialises every call of the library (library_state.h), as a recursive mutex
// that knows which thread holds it: state read outside any call that could take the lock (MuPDF's
// allocator reading the drawing bounds) can then assert that its reader holds it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace CorPdfium {

class CorLibraryMutex {
public:
    void lock() {
        mutex_.lock();
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }

    void unlock() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

    // Whether the calling thread holds the lock. Only the holder stores its own id, and clears
    // it before the last unlock, so another thread never reads its own id here.
    bool held_by_this_thread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // guarded by mutex_: how many times the holder has taken it
};

}  // namespace CorPdfium
