#include "runtime/kept_threads.hpp"

#include "thread_count.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// More work at once than threads are kept idle, some of it still queued or running when the
// pool ends: the end waits for all of it and leaves no thread of the pool behind.
TEST(KeptThreads, EndFinishesTheWorkAndJoinsEveryThread) {
    const std::size_t before = thread_count();
    std::atomic<int> finished = 0;
    {
        gw::KeptThreads pool;
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 12; ++i)
                pool.run([&finished] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    ++finished;
                });
        EXPECT_GT(thread_count(), before);
    }
    EXPECT_EQ(finished, 36);
    EXPECT_EQ(thread_count(), before);
}

// Work is handed only to an installed pool; once uninstalled, the caller is told to run it
// itself and the pool sees nothing more.
TEST(KeptThreads, RunsOnTheInstalledPoolOnly) {
    std::atomic<int> runs = 0;
    const auto count_run = [&runs] { ++runs; };
    EXPECT_FALSE(gw::run_on_kept_thread(count_run));
    {
        gw::KeptThreads pool;
        gw::install_kept_threads(&pool);
        EXPECT_TRUE(gw::run_on_kept_thread(count_run));
        gw::install_kept_threads(nullptr);
        EXPECT_FALSE(gw::run_on_kept_thread(count_run));
    }
    EXPECT_EQ(runs, 1);
}
