#include "runtime/process_runtime.hpp"

#include "runtime/kept_threads.hpp"

#include "thread_count.hpp"

#include <gtest/gtest.h>

// Ended at once, while its warm-up is still faulting memory in and after its kept threads ran
// work: no thread it started outlives it, and no work goes to its pool afterwards.
TEST(ProcessRuntime, EndJoinsTheWarmupAndTheKeptThreads) {
    const std::size_t before = thread_count();
    {
        const gw::ProcessRuntime runtime;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(gw::run_on_kept_thread([] {}));
    }
    EXPECT_EQ(thread_count(), before);
    EXPECT_FALSE(gw::run_on_kept_thread([] {}));
}
