#include "runtime/kept_threads.hpp"

#include <algorithm>

namespace gw {

namespace {

// More idle threads than this end instead of waiting: a burst of concurrent requests leaves
// no more than a few threads behind.
constexpr std::size_t kMaxIdleThreads = 8;

// The installed pool. A plain mutex (constant-initialised, nothing to destroy at exit) guards
// it, so that a pool is never handed work while it is being uninstalled and destroyed.
std::mutex installed_mutex;
KeptThreads *installed_pool = nullptr;

} // namespace

KeptThreads::~KeptThreads() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread &thread : threads)
        thread.join();
}

void KeptThreads::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (closing_ || idle_count_ >= kMaxIdleThreads)
                break;
            ++idle_count_;
            wake_.wait(lock, [&] { return !queue_.empty() || closing_; });
            --idle_count_;
            continue;
        }
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work(); // a packaged task: it keeps its own exception
        work = nullptr;
        lock.lock();
    }
    ended_ids_.push_back(std::this_thread::get_id());
}

void KeptThreads::join_ended_threads() {
    // An ended thread has given up the mutex for good, so joining it here waits only for its
    // last return.
    for (const std::thread::id id : ended_ids_) {
        const auto ended =
            std::find_if(threads_.begin(), threads_.end(),
                         [id](const std::thread &thread) { return thread.get_id() == id; });
        if (ended != threads_.end()) {
            ended->join();
            threads_.erase(ended);
        }
    }
    ended_ids_.clear();
}

void KeptThreads::run(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    join_ended_threads();
    // Every queued piece of work needs a thread of its own: an idle one, or a new one started
    // before the work is queued, so that a thread that cannot start leaves nothing behind.
    if (idle_count_ <= queue_.size())
        threads_.emplace_back([this] { serve(); });
    queue_.push_back(std::move(work));
    wake_.notify_one();
}

void install_kept_threads(KeptThreads *pool) {
    std::lock_guard lock(installed_mutex);
    installed_pool = pool;
}

bool run_on_kept_thread(std::function<void()> work) {
    std::lock_guard lock(installed_mutex);
    if (installed_pool == nullptr)
        return false;
    installed_pool->run(std::move(work));
    return true;
}

} // namespace gw
