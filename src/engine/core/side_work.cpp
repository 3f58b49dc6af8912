#include "core/side_work.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace gw {

namespace {

// More idle threads than this end instead of waiting: a burst of concurrent requests leaves
// no more than a few threads behind.
constexpr std::size_t kMaxIdleThreads = 8;

struct KeptThreads {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0; // threads waiting for work
};

// Never destroyed: idle threads still wait on it while the process exits.
KeptThreads &kept_threads() {
    static auto *threads = new KeptThreads;
    return *threads;
}

void serve(KeptThreads &kept) {
    std::unique_lock lock(kept.mutex);
    for (;;) {
        if (kept.queue.empty()) {
            if (kept.idle >= kMaxIdleThreads)
                return;
            ++kept.idle;
            kept.wake.wait(lock, [&] { return !kept.queue.empty(); });
            --kept.idle;
        }
        std::function<void()> work = std::move(kept.queue.front());
        kept.queue.pop_front();
        lock.unlock();
        work(); // a packaged task: it keeps its own exception
        work = nullptr;
        lock.lock();
    }
}

} // namespace

void run_on_kept_thread(std::function<void()> work) {
    KeptThreads &kept = kept_threads();
    std::lock_guard lock(kept.mutex);
    // Every queued piece of work needs a thread of its own: an idle one, or a new one started
    // before the work is queued, so that a thread that cannot start leaves nothing behind.
    if (kept.idle <= kept.queue.size())
        std::thread([&kept] { serve(kept); }).detach();
    kept.queue.push_back(std::move(work));
    kept.wake.notify_one();
}

} // namespace gw
