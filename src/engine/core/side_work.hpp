#pragma once

// Work run beside the calling thread, on a kept thread. Starting a thread for each piece of
// work maps a stack and tears it down again; a request that reads, flattens and writes beside
// itself several times would pay that each time, so a few idle threads are kept instead.

#include "core/stop_request.hpp"

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace gw {

// Runs `work` on an idle kept thread, or on a new one when none is idle. Throws
// std::system_error when no thread can be started, as std::thread does.
void run_on_kept_thread(std::function<void()> work);

// The result of work run beside. Like the future of std::async, it waits for the work when it
// is dropped, so work that refers to the caller's locals never outlives them (an exception
// thrown between starting the work and taking its result unwinds safely).
template <class T> class SideWork {
public:
    SideWork() = default;
    explicit SideWork(std::future<T> future) : future_(std::move(future)) {}
    SideWork(SideWork &&) noexcept = default;
    SideWork &operator=(SideWork &&other) noexcept {
        wait();
        future_ = std::move(other.future_);
        return *this;
    }
    SideWork(const SideWork &) = delete;
    SideWork &operator=(const SideWork &) = delete;
    ~SideWork() { wait(); }

    T get() { return future_.get(); }
    bool valid() const { return future_.valid(); }

private:
    void wait() const {
        if (future_.valid())
            future_.wait();
    }

    std::future<T> future_;
};

// `work()` run on a kept thread, under the caller's stop flag; its result or exception comes
// back through get().
template <class F> SideWork<std::invoke_result_t<F &>> run_beside(F work) {
    using Result = std::invoke_result_t<F &>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        [work = std::move(work), flag = current_stop_flag()]() mutable -> Result {
            const StopScope scope(flag);
            return work();
        });
    std::future<Result> future = task->get_future();
    run_on_kept_thread([task] { (*task)(); });
    return SideWork<Result>(std::move(future));
}

} // namespace gw
