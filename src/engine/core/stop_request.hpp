#pragma once
/// Work that can be called off from outside: the client that asked for it went away, or it ran
/// past its time. The caller owns a StopFlag and raises it from another thread; the engine's
/// long loops call throw_if_stopped(), which gives up with WorkStopped, so that the thread is
/// free again instead of finishing an answer nobody waits for. The engine itself keeps no
/// clock: deciding when to stop is the caller's business.

#include <atomic>
#include <stdexcept>

namespace gw {

enum class StopReason : int {
    none = 0,
    abandoned = 1,   ///< the client closed its connection
    out_of_time = 2, ///< the request ran past its time budget
};

/// Raised by one thread, read by the threads doing the work. The first reason raised stays.
class StopFlag {
public:
    void raise(StopReason reason) {
        int expected = 0;
        reason_.compare_exchange_strong(expected, static_cast<int>(reason),
                                        std::memory_order_relaxed);
    }
    StopReason reason() const {
        return static_cast<StopReason>(reason_.load(std::memory_order_relaxed));
    }
    bool raised() const { return reason() != StopReason::none; }

private:
    std::atomic<int> reason_{0};
};

/// Thrown by throw_if_stopped(); what() says why.
struct WorkStopped : std::runtime_error {
    explicit WorkStopped(StopReason why);
    StopReason reason;
};

/// Makes `flag` (may be null) the current thread's stop flag while the scope lives; the flag
/// before it comes back at the end. Work started with run_beside() takes its caller's flag.
class StopScope {
public:
    explicit StopScope(const StopFlag *flag);
    ~StopScope();
    StopScope(const StopScope &) = delete;
    StopScope &operator=(const StopScope &) = delete;

private:
    const StopFlag *previous_;
};

/// The current thread's stop flag, or null when its work cannot be stopped.
const StopFlag *current_stop_flag();

/// Throws WorkStopped when the current thread's flag is raised; one relaxed load otherwise, so
/// it may sit in inner loops (every few thousand steps is plenty).
void throw_if_stopped();

} // namespace gw
