/*
 * Counts bytes in use under one mutex: reserve blocks until its amount fits, and the Share it
 * returns gives the amount back when destroyed or overwritten, so the budget must outlive its
 * shares.
 */
#include "service/http/memory_budget.hpp"

#include <algorithm>
#include <utility>

namespace gw::service {

MemoryBudget::Share::Share(Share &&other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Share &MemoryBudget::Share::operator=(Share &&other) noexcept {
    if (this != &other) {
        if (budget_)
            budget_->give_back(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Share::~Share() {
    if (budget_)
        budget_->give_back(bytes_);
}

MemoryBudget::Share MemoryBudget::reserve(std::size_t bytes) {
    // Clamping lets the wait end: with 100 in total, a request for 150 waits for 100 free.
    bytes = std::min(bytes, total_);
    if (bytes == 0)
        return {};
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return used_ + bytes <= total_; });
    used_ += bytes;
    return {this, bytes};
}

std::size_t MemoryBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return used_;
}

void MemoryBudget::give_back(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    // Wakes every waiter, since amounts differ and a single wake could reach one that still does
    // not fit.
    freed_.notify_all();
}

} // namespace gw::service
