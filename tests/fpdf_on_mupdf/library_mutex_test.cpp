// The library's lock knows the thread that holds it: the drawing bounds MuPDF's allocator reads
// assert it (drawing_bounds.h), so a wrong answer either aborts a correct debug build or hides a
// race.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "fpdf_on_mupdf/library_mutex.h"

namespace CorPdfium {
namespace {

bool held_on_another_thread(const CorLibraryMutex& mutex) {
    bool held = true;
    std::thread([&] { held = mutex.held_by_this_thread(); }).join();
    return held;
}

TEST(LibraryMutexTest, HeldOnlyByTheThreadThatTookItUntilItsLastUnlock) {
    CorLibraryMutex mutex;
    EXPECT_FALSE(mutex.held_by_this_thread());
    {
        std::lock_guard outer(mutex);
        EXPECT_TRUE(mutex.held_by_this_thread());
        EXPECT_FALSE(held_on_another_thread(mutex));
        {
            // Taken again by its holder (a callback calling back into the library).
            std::lock_guard inner(mutex);
            EXPECT_TRUE(mutex.held_by_this_thread());
        }
        EXPECT_TRUE(mutex.held_by_this_thread());
        bool taken_elsewhere = true;
        std::thread([&] { taken_elsewhere = mutex.try_lock(); }).join();
        EXPECT_FALSE(taken_elsewhere);
        EXPECT_TRUE(mutex.held_by_this_thread());
    }
    EXPECT_FALSE(mutex.held_by_this_thread());
    // Another thread that takes it holds it; this one does not.
    bool held_there = false;
    std::thread([&] {
        std::lock_guard lock(mutex);
        held_there = mutex.held_by_this_thread();
    }).join();
    EXPECT_TRUE(held_there);
    EXPECT_FALSE(mutex.held_by_this_thread());
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_TRUE(mutex.held_by_this_thread());
    mutex.unlock();
    EXPECT_FALSE(mutex.held_by_this_thread());
}

}  // namespace
}  // namespace CorPdfium
