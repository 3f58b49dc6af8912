#pragma once
/// The process settings the sparse solver runs under, made once at start by every program that
/// solves (the process runtime of the service and the launcher, and the tests and benchmarks
/// that flatten), before its first solve.
///
/// - SuiteSparse's allocator: blocks of 4 MiB and more are mapped with transparent huge pages
///   requested. The factor of a 200,000-face island holds about 100 MB, above glibc's largest
///   mmap threshold, so without this every solve maps it afresh and faults in each 4 KiB page
///   (some 15% of the solve). SuiteSparse reads its allocator from one process-wide table that
///   must not change once anything was allocated through it, hence once, before the first
///   solve; nothing else in the process calls SuiteSparse. Freed mappings are kept for the
///   next solve (up to 768 MiB in all, the latest kept first), not given back: faulting the
///   pages in again costs each solve far more on a virtual machine than the solve's own work,
///   and by an amount that swings with the host. A process that solved holds on to that memory.
/// - OpenBLAS, when it is the BLAS under CHOLMOD, is told to stay on the calling thread: the
///   threaded build (the serial one is not safe for concurrent callers, and requests are solved
///   concurrently) would otherwise split each call over every core.
/// - OpenMP: CHOLMOD asks for several threads in many small parallel regions (clearing work
///   arrays); on the calling thread alone they cost nothing and leave the other cores to other
///   requests. The maximum of active parallel levels becomes 0 for the calling thread and, as
///   the default, for every thread that starts using OpenMP later (the worker pool's).
///
/// Solving without these settings gives the same results, only slower.

#include <cstddef>

namespace gw {

/// Puts 192 MiB of faulted-in huge-page blocks into the store of kept blocks, sized for the
/// solve of a 200,000-face island, so that even a process's first large solve does not fault
/// its memory in (some 0.3 s of system time on a virtual machine). For start-up, on a thread
/// of its own; the process holds that memory from then on.
void warm_solver_blocks();

/// Gives kept blocks back to the kernel, the longest-kept first, until at most `bytes` are kept:
/// for a process that has gone idle after a burst of large solves.
void trim_kept_solver_blocks(std::size_t bytes);

/// Makes the settings above. Safe to call more than once and from any thread; only the first
/// call acts (later calls wait for it).
void prepare_solver_runtime();

} // namespace gw
