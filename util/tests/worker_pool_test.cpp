// The worker pool and the kept worker thread: every part of a batch runs
// once, whatever the number of workers (none included); batches nest and run
// from several threads at once; a worker thread runs its jobs one at a time
// and is waited for. Run under ThreadSanitizer too.
#include "util/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(WorkerPool, RunsEveryPartOnceForAnyNumberOfWorkers)
{
    for (const unsigned workers : {0u, 1u, 3u, 8u, 20u}) {
        stx::worker_pool pool(workers);
        EXPECT_EQ(pool.workers(), std::min(workers, stx::worker_pool::max_workers));
        for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{500}}) {
            std::vector<std::atomic<int>> runs(count);
            pool.run(count, [&](size_t i) { runs[i].fetch_add(1); });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << workers << " workers, part " << i << " of " << count;
        }
    }
}

TEST(WorkerPool, BatchesNestAndRunFromSeveralThreads)
{
    stx::worker_pool pool(2);
    std::atomic<int> total{0};
    // Every worker busy in an outer part that waits for an inner batch.
    pool.run(6, [&](size_t) { pool.run(10, [&](size_t) { total.fetch_add(1); }); });
    EXPECT_EQ(total.load(), 60);

    total = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                pool.run(8, [&](size_t i) { total.fetch_add(static_cast<int>(i)); });
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 4 * 50 * 28);
}

TEST(WorkerPool, TheSharedPoolIsMadeAnewWithTheCountAsked)
{
    stx::worker_pool::reset_shared(1);
    EXPECT_EQ(stx::worker_pool::shared().workers(), 1u);
    stx::worker_pool::reset_shared(8);
    EXPECT_EQ(stx::worker_pool::shared().workers(), 8u);
    int sum = 0; // parts on other threads: the batch's end orders their writes before the read
    std::vector<int> parts(16, 0);
    stx::worker_pool::shared().run(parts.size(), [&](size_t i) { parts[i] = static_cast<int>(i); });
    for (int v : parts)
        sum += v;
    EXPECT_EQ(sum, 120);
}

TEST(WorkerThread, RunsJobsOneAtATimeOnOneKeptThread)
{
    stx::worker_thread thread;
    EXPECT_FALSE(thread.busy());
    thread.wait(); // nothing started: returns at once

    std::vector<std::thread::id> ran_on;
    int value = 0;
    for (int i = 0; i < 20; ++i) {
        // A start without a wait waits for the job before.
        thread.start([&, i] {
            ran_on.push_back(std::this_thread::get_id());
            value = value * 2 + i % 2;
        });
        EXPECT_TRUE(thread.busy());
        if (i % 3 == 0)
            thread.wait();
    }
    thread.wait();
    EXPECT_FALSE(thread.busy());
    ASSERT_EQ(ran_on.size(), 20u);
    for (const std::thread::id& id : ran_on) {
        EXPECT_EQ(id, ran_on.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_EQ(value, 0b01010101010101010101);
}

} // namespace
