#include "core/side_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Every case runs twice: on the kept threads a process runtime installs, and without them (as
// in a program that makes none), where each piece of work gets a thread of its own.
class SideWork : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            pool_ = std::make_unique<gw::KeptThreads>();
            gw::install_kept_threads(pool_.get());
        }
    }
    void TearDown() override {
        gw::install_kept_threads(nullptr);
        pool_.reset();
    }

private:
    std::unique_ptr<gw::KeptThreads> pool_;
};

INSTANTIATE_TEST_SUITE_P(Threads, SideWork, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param_info) {
                             return param_info.param ? "KeptThreads" : "OwnThreads";
                         });

TEST_P(SideWork, ReturnsTheResultOrTheException) {
    EXPECT_EQ(gw::run_beside([] { return 42; }).get(), 42);
    auto failing = gw::run_beside([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

// Work that refers to the caller's locals must be finished before they go: dropping the handle
// (as an exception unwinding the caller does) waits for it.
TEST_P(SideWork, DroppingTheHandleWaitsForTheWork) {
    std::atomic<bool> done = false;
    {
        auto work = gw::run_beside([&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
        });
    }
    EXPECT_TRUE(done);
}

// Work that itself waits for work beside it, more of it at once than threads kept idle, and
// from several callers: every piece gets a thread, so none waits forever.
TEST_P(SideWork, NestedAndConcurrentWorkAllFinishes) {
    std::atomic<int> finished = 0;
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&finished] {
            for (int round = 0; round < 20; ++round) {
                std::vector<gw::SideWork<int>> outer;
                for (int i = 0; i < 12; ++i)
                    outer.push_back(gw::run_beside(
                        [i] { return gw::run_beside([i] { return i; }).get() + 1; }));
                int sum = 0;
                for (auto &work : outer)
                    sum += work.get();
                if (sum == 78)
                    ++finished;
            }
        });
    for (auto &caller : callers)
        caller.join();
    EXPECT_EQ(finished, 80);
}
