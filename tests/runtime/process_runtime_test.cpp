#include "runtime/process_runtime.hpp"

#include "runtime/kept_threads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

namespace {

std::size_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

} // namespace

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
