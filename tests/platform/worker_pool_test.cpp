#include "platform/worker_pool.h"

#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/processors.h"

namespace {

// Pieces taken from one counter, as every caller of the pool hands them out.
void run_pieces(int32_t workers, std::vector<std::atomic<int>>& done, int64_t throw_at = -1) {
    std::atomic<int64_t> next{0};
    const auto count = static_cast<int64_t>(done.size());
    CorPlatform::run_workers(
        workers,
        [&]() {
            for (int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                if (i == throw_at) throw std::runtime_error("piece " + std::to_string(i));
                done[static_cast<size_t>(i)].fetch_add(1);
            }
        },
        [&]() { next.store(count); });
}

TEST(WorkerPool, EveryPieceRunsOnceWhateverTheWorkers) {
    for (const int32_t workers : {-1, 0, 1, 2, 8, 64}) {
        std::vector<std::atomic<int>> done(1000);
        run_pieces(workers, done);
        for (const auto& piece : done) ASSERT_EQ(piece.load(), 1) << workers << " workers";
    }
}

TEST(WorkerPool, FirstFailureIsRethrownAfterTheOthersStop) {
    for (const int32_t workers : {1, 4}) {
        std::vector<std::atomic<int>> done(10000);
        try {
            run_pieces(workers, done, 10);
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "piece 10");
        }
        // Alone, the failing worker stops the call at its piece; with others, those they took
        // before the failure still run, but no piece runs twice.
        int run = 0;
        for (const auto& piece : done) {
            EXPECT_LE(piece.load(), 1);
            run += piece.load();
        }
        if (workers == 1) {
            EXPECT_EQ(run, 10);
        }
    }
}

TEST(WorkerPool, WorkersFollowTheProcessorsTheProcessMayUse) {
    EXPECT_EQ(CorPlatform::worker_count(0), 0);
    EXPECT_EQ(CorPlatform::worker_count(1), 1);
    EXPECT_GE(CorPlatform::worker_count(1000), 1);
    EXPECT_LE(CorPlatform::worker_count(1000), 1000);

    // Pinned to one processor (as under `taskset -c N`): one worker, however many pieces.
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &original)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int64_t usable = CorPlatform::usable_processor_count();
    const int32_t workers = CorPlatform::worker_count(1000);
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(usable, 1);
    EXPECT_EQ(workers, 1);
    EXPECT_EQ(CorPlatform::usable_processor_count(), CPU_COUNT(&original));
}

}  // namespace
