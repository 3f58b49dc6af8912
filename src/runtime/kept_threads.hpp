#pragma once
/// Kept threads for work run beside a request. Starting a thread for each piece of work maps a
/// stack and tears it down again; a request that reads, flattens and writes beside itself
/// several times would pay that each time, so a few idle threads are kept instead.
///
/// One pool serves the process while it is installed (`install_kept_threads`, done by the
/// process runtime); work run beside without one runs on a thread of its own.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace gw {

/// A pool of threads that run queued work and then wait for more. Every piece of queued work
/// gets a thread of its own (an idle one or a new one), so work that waits for other work run
/// beside it never waits forever. More than eight idle threads end instead of waiting.
class KeptThreads {
public:
    KeptThreads() = default;
    /// Lets every queued piece of work finish, then joins every thread the pool started.
    /// Precondition: nothing calls run() any more.
    ~KeptThreads();
    KeptThreads(const KeptThreads &) = delete;
    KeptThreads &operator=(const KeptThreads &) = delete;

    /// Queues `work` for an idle thread, or for a new one when none is idle. Throws
    /// std::system_error when no thread can be started, as std::thread does; `work` is then
    /// not queued.
    void run(std::function<void()> work);

private:
    void serve();
    void join_ended_threads(); // with mutex_ held

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_count_ = 0; // threads waiting for work
    bool closing_ = false;
    std::list<std::thread> threads_;         // started and not yet joined
    std::vector<std::thread::id> ended_ids_; // threads that left serve(), to be joined
};

/// Makes `pool` the one run_on_kept_thread hands work to, or none for nullptr. Once this
/// returns, no call of run_on_kept_thread still hands work to the pool installed before.
void install_kept_threads(KeptThreads *pool);

/// Hands `work` to the installed pool: true. False, with `work` not run, when no pool is
/// installed. Throws std::system_error when the pool cannot start a thread.
bool run_on_kept_thread(std::function<void()> work);

} // namespace gw
