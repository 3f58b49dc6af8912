#pragma once
// The threads of this process now, from /proc/self/task: what a pool or runtime that joins its
// threads leaves as it found.

#include <cstddef>
#include <filesystem>
#include <iterator>

inline std::size_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}
