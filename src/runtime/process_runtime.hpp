#pragma once
/// The process-wide settings and threads of a program that serves requests (the service and
/// the desktop launcher): made once at start by its main, before other threads allocate, and
/// kept until it ends.

#include "runtime/kept_threads.hpp"

#include <thread>

namespace gw {

/// While it lives:
/// - glibc's allocator keeps memory for the next request instead of giving it back: one arena
///   for every thread, no separate mappings for large blocks, free heap up to 512 MiB kept at
///   the top;
/// - the solver runs under its process settings (`prepare_solver_runtime`);
/// - a warm-up thread grows the heap by 320 MiB on transparent huge pages and faults it in,
///   then warms the solver's blocks (`warm_solver_blocks`, 192 MiB), so that the first large
///   request does not pay for the page faults either;
/// - its kept threads serve work run beside (`install_kept_threads`).
///
/// The allocator and solver settings stay after it ends, and the process holds the warmed
/// memory from then on. Its end joins the warm-up thread and every kept thread. Make at most
/// one at a time. Throws std::system_error when the warm-up thread cannot start.
class ProcessRuntime {
public:
    ProcessRuntime();
    ~ProcessRuntime();
    ProcessRuntime(const ProcessRuntime &) = delete;
    ProcessRuntime &operator=(const ProcessRuntime &) = delete;

    /// Waits until the warm-up thread is done (benchmarks, whose timed runs it would slow
    /// down). Call from the thread that made the runtime.
    void await_warmup();

private:
    KeptThreads side_threads_;
    std::thread warmup_;
};

} // namespace gw
