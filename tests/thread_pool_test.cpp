// Work started beside the caller's own (TParallel::Start): it runs on a worker while the caller
// goes on, once, its error reaching Wait, and a dropped handle never leaves it writing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/thread_pool.h"

namespace {

// Spins until flag is set or a generous time has passed; whether it was set. A guard against a
// hang, not a measurement.
bool AwaitFlag(const std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class StartedWork : public testing::TestWithParam<int> {};

TEST_P(StartedWork, RunsOnceBesideThePassesOfTheCaller)
{
    const int threads = GetParam();
    TThreadPool pool(threads);
    const TParallel parallel(pool);
    std::atomic<int> runs = 0;
    std::vector<std::atomic<int>> hits(300);
    // The work itself spreads over the pool; so does the caller meanwhile.
    TPoolTask task = parallel.Start([&] {
        ++runs;
        parallel.For(100, [&](int i) { hits[std::size_t(i)]++; });
    });
    EXPECT_TRUE(task.Pending());
    parallel.For(200, [&](int i) { hits[std::size_t(100 + i)]++; });
    task.Wait();
    EXPECT_FALSE(task.Pending());
    task.Wait(); // nothing left to wait for
    EXPECT_EQ(runs.load(), 1);
    for (const auto& hit : hits)
        EXPECT_EQ(hit.load(), 1);
}

TEST_P(StartedWork, ErrorReachesWaitOnceAndThePoolGoesOn)
{
    TThreadPool pool(GetParam());
    const TParallel parallel(pool);
    TPoolTask task = parallel.Start([] { throw std::runtime_error("decode failed"); });
    EXPECT_THROW(task.Wait(), std::runtime_error);
    EXPECT_NO_THROW(task.Wait());
    std::atomic<int> count = 0;
    parallel.For(40, [&](int) { ++count; });
    TPoolTask next = parallel.Start([&] { ++count; });
    next.Wait();
    EXPECT_EQ(count.load(), 41);
}

INSTANTIATE_TEST_SUITE_P(, StartedWork, testing::Values(1, 2, 3, 8));

TEST(StartedWorkOnWorkers, BeginsBeforeTheCallerWaits)
{
    TThreadPool pool(2);
    std::atomic<bool> begun = false;
    TPoolTask task = TParallel(pool).Start([&] { begun = true; });
    EXPECT_TRUE(AwaitFlag(begun));
    task.Wait();
}

TEST(StartedWorkWithoutWorkers, RunsAtWaitOnTheCaller)
{
    const std::thread::id caller = std::this_thread::get_id();
    TThreadPool one(1);
    for (const TParallel parallel : {TParallel(), TParallel(one)}) {
        std::thread::id ranOn;
        TPoolTask task = parallel.Start([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::thread::id());
        task.Wait();
        EXPECT_EQ(ranOn, caller);
    }
}

TEST(DroppedStartedWork, NotBegunNeverRuns)
{
    std::atomic<int> runs = 0;
    {
        TThreadPool pool(2);
        std::atomic<bool> begun = false, release = false;
        // The only worker is held, so the second work waits in line when its handle goes.
        TPoolTask hold = TParallel(pool).Start([&] {
            begun = true;
            AwaitFlag(release);
        });
        ASSERT_TRUE(AwaitFlag(begun));
        TPoolTask dropped = TParallel(pool).Start([&] { ++runs; });
        dropped = TPoolTask();
        release = true;
        hold.Wait();
    } // the pool's worker is joined here, after any work it would still take
    {
        TPoolTask dropped = TParallel().Start([&] { ++runs; });
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(DroppedStartedWork, BegunFinishesBeforeTheHandleGoes)
{
    TThreadPool pool(3);
    std::atomic<bool> begun = false;
    auto written = std::make_unique<std::vector<int>>(1000, 0);
    {
        TPoolTask task = TParallel(pool).Start([&] {
            begun = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            for (int& value : *written)
                value = 7;
        });
        ASSERT_TRUE(AwaitFlag(begun));
    }
    // Had the handle not waited, the work would still be writing (or not yet have written).
    for (int value : *written)
        ASSERT_EQ(value, 7);
    written.reset();
}

} // namespace
