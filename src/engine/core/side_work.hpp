#pragma once

// Work run beside the calling thread: on the process's kept threads (runtime/kept_threads.hpp)
// when a pool is installed, otherwise on a thread of its own that the handle joins.

#include "core/stop_request.hpp"
#include "runtime/kept_threads.hpp"

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace gw {

// The result of work run beside. Like the future of std::async, it waits for the work when it
// is dropped, so work that refers to the caller's locals never outlives them (an exception
// thrown between starting the work and taking its result unwinds safely).
template <class T> class SideWork {
public:
    SideWork() = default;
    /// `own_thread`: the thread the work runs on when it is no kept one, joined with the work.
    explicit SideWork(std::future<T> future, std::thread own_thread = {})
        : future_(std::move(future)), own_thread_(std::move(own_thread)) {}
    SideWork(SideWork &&) noexcept = default;
    SideWork &operator=(SideWork &&other) noexcept {
        wait();
        future_ = std::move(other.future_);
        own_thread_ = std::move(other.own_thread_);
        return *this;
    }
    SideWork(const SideWork &) = delete;
    SideWork &operator=(const SideWork &) = delete;
    ~SideWork() { wait(); }

    T get() { return future_.get(); }
    bool valid() const { return future_.valid(); }

private:
    void wait() {
        if (future_.valid())
            future_.wait();
        if (own_thread_.joinable())
            own_thread_.join();
    }

    std::future<T> future_;
    std::thread own_thread_;
};

// `work()` run beside, under the caller's stop flag; its result or exception comes back
// through get(). Throws std::system_error when no thread can be started, as std::thread does.
template <class F> SideWork<std::invoke_result_t<F &>> run_beside(F work) {
    using Result = std::invoke_result_t<F &>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        [work = std::move(work), flag = current_stop_flag()]() mutable -> Result {
            const StopScope scope(flag);
            return work();
        });
    std::future<Result> future = task->get_future();
    if (run_on_kept_thread([task] { (*task)(); }))
        return SideWork<Result>(std::move(future));
    return SideWork<Result>(std::move(future), std::thread([task] { (*task)(); }));
}

} // namespace gw
