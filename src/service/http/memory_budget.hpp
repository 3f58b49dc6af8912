#pragma once
/// A counting semaphore over bytes: requests reserve an estimate of the memory they will hold
/// and wait while it is not free.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace gw::service {

class MemoryBudget {
public:
    /// A share of the budget, given back when it is destroyed.
    class Share {
    public:
        Share() = default;
        Share(Share &&other) noexcept;
        Share &operator=(Share &&other) noexcept;
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;
        ~Share();
        /// Bytes held (after clamping).
        std::size_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Share(MemoryBudget *budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        MemoryBudget *budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    /// A budget of `total_bytes` (> 0).
    explicit MemoryBudget(std::size_t total_bytes) : total_(total_bytes) {}

    /// Waits until `bytes` are free and takes them; a request for more than the whole budget
    /// takes the whole budget, and a share is granted whenever no other share is held (so it
    /// runs alone rather than never). 0 bytes never waits. While it waits, the current
    /// thread's stop flag (gw::StopScope) is looked at every 100 ms: once it is raised, the wait
    /// ends with gw::WorkStopped.
    Share reserve(std::size_t bytes);

    /// Bytes held by all shares now.
    std::size_t in_use() const;

    /// Memory the process holds beyond its shares (what stays resident after the requests that
    /// used it are done): counted as taken while shares are held, so that a process that kept
    /// memory lets fewer requests in at once.
    void set_kept(std::size_t bytes);
    std::size_t kept() const;

    std::size_t total() const { return total_; }

private:
    void give_back(std::size_t bytes);

    const std::size_t total_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t used_ = 0;
    std::size_t kept_ = 0;
};

} // namespace gw::service
