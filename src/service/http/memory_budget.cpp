/*
 * Counts bytes under one mutex: reserve() adds to the count, and the returned share subtracts the
 * same clamped amount when destroyed or overwritten. A moved-from share is left empty, so nothing
 * is given back twice. Shares point back at their budget, which must outlive them.
 */
#include "service/http/memory_budget.hpp"

#include "core/stop_request.hpp"

#include <algorithm>
#include <chrono>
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
    bytes = std::min(bytes, total_);
    if (bytes == 0)
        return {};
    std::unique_lock lock(mutex_);
    // Kept memory only narrows what the shares may hold: with no share held, any one fits.
    const auto fits = [&] { return used_ == 0 || used_ + kept_ + bytes <= total_; };
    // With a total of 100, 60 used and 30 kept, a request for 20 waits (110); at 0 used it is
    // granted. Room is rechecked before the stop flag, so a request that now fits proceeds.
    while (!fits()) {
        freed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!fits())
            gw::throw_if_stopped();
    }
    used_ += bytes;
    return {this, bytes};
}

std::size_t MemoryBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return used_;
}

void MemoryBudget::set_kept(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (bytes == kept_)
            return;
        kept_ = bytes;
    }
    freed_.notify_all();
}

std::size_t MemoryBudget::kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

void MemoryBudget::give_back(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    // Wakes all waiters, since a single one might need more than was freed while a smaller one
    // fits.
    freed_.notify_all();
}

} // namespace gw::service
