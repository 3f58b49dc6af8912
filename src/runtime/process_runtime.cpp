#include "runtime/process_runtime.hpp"

#include "runtime/solver_runtime.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace gw {

namespace {

// Heap made ready at start: about what one 200,000-face request holds at its peak.
constexpr std::size_t kWarmHeapBytes = std::size_t{320} << 20;
// Free heap kept at the top instead of being given back to the kernel.
constexpr int kTrimThreshold = 512 << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// Grows the heap by `bytes` backed by transparent huge pages, faults it in and frees it again:
// it stays in the heap (below the trim threshold) for the requests to reuse.
void warm_heap(std::size_t bytes) {
    auto *block = static_cast<volatile char *>(std::malloc(bytes));
    if (block == nullptr)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (start + bytes) / kHugePage * kHugePage;
    if (first < last)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    for (std::size_t at = 0; at < bytes; at += 4096)
        block[at] = 0;
    std::free(const_cast<char *>(block));
}

} // namespace

ProcessRuntime::ProcessRuntime() {
    // Every page the process faults in costs about 20 microseconds on a virtual machine (more
    // than the arithmetic of most stages); a 200,000-face request touches some 300 MB. So
    // memory is kept for the next request, not given back: one arena for all threads (each
    // arena holds on to its own peak, and a request on a thread of a cold arena faults its
    // memory in again), no separate mappings for large blocks (they would be unmapped on
    // free), and a high trim threshold. The heap is grown and faulted in once at start, on
    // huge pages, by a thread of its own, and so are the solver's blocks, so that the first
    // request finds them ready too.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // The geometry routes solve from the first request on.
    prepare_solver_runtime();
    warmup_ = std::thread([] {
        warm_heap(kWarmHeapBytes);
        warm_solver_blocks();
    });
    install_kept_threads(&side_threads_);
}

ProcessRuntime::~ProcessRuntime() {
    // Uninstalled first, so that no work is handed to the pool while it joins its threads
    // (side_threads_ is destroyed after this body).
    install_kept_threads(nullptr);
    await_warmup();
}

void ProcessRuntime::await_warmup() {
    if (warmup_.joinable())
        warmup_.join();
}

} // namespace gw
