/*
 * Returns risk signals for three arrays, reusing a kept result when shapes and bytes match. A miss
 * inserts an entry holding a future before computing, so concurrent requests for the same arrays
 * find it and wait. The mutex is held for the list work only; computing and waiting happen outside
 * it, so requests for other arrays are not held up.
 */
#include "service/analysis/risk_signals_cache.hpp"

#include <cstring>

namespace gw::service {

namespace {

// A 64-bit mix of the arrays' shapes and bytes; equal keys are compared in full before use.
std::uint64_t mix(std::uint64_t h, const void *data, std::size_t bytes) {
    const auto *p = static_cast<const unsigned char *>(data);
    std::size_t i = 0;
    // 20 bytes give two 8-byte words here and four single bytes in the loop below.
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 31;
    }
    for (; i < bytes; ++i)
        h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

template <typename Matrix> std::uint64_t mix_matrix(std::uint64_t h, const Matrix &m) {
    const std::uint64_t shape[2] = {static_cast<std::uint64_t>(m.rows()),
                                    static_cast<std::uint64_t>(m.cols())};
    h = mix(h, shape, sizeof shape);
    return mix(h, m.data(), static_cast<std::size_t>(m.size()) * sizeof(*m.data()));
}

template <typename Matrix> bool same(const Matrix &a, const Matrix &b) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.data(), b.data(),
                       static_cast<std::size_t>(a.size()) * sizeof(*a.data())) == 0;
}

} // namespace

std::shared_ptr<const gw::RiskSignals> RiskSignalsCache::get(const gw::Vertices &vertices,
                                                             const gw::Faces &faces,
                                                             const gw::Points2 &projected,
                                                             const Compute &compute) {
    const std::uint64_t hash =
        mix_matrix(mix_matrix(mix_matrix(0xcbf29ce484222325ULL, vertices), faces), projected);
    std::promise<std::shared_ptr<const gw::RiskSignals>> promise;
    std::shared_ptr<Entry> mine;
    std::shared_future<std::shared_ptr<const gw::RiskSignals>> kept;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end() && !kept.valid(); ++it) {
            const Entry &entry = **it;
            if (entry.hash == hash && same(entry.vertices, vertices) && same(entry.faces, faces) &&
                same(entry.projected, projected)) {
                kept = entry.signals;
                // Moves the hit to the front without copying it; the loop then stops because kept
                // is valid.
                entries_.splice(entries_.begin(), entries_, it);
            }
        }
        if (!kept.valid()) {
            mine = std::make_shared<Entry>(
                Entry{hash, vertices, faces, projected, promise.get_future().share()});
            entries_.push_front(mine);
            // With capacity 2 and entries A, B, adding C leaves C, A. Dropping an entry that is
            // still being computed does not disturb its waiters, who hold their own copy of the
            // future.
            while (entries_.size() > capacity_)
                entries_.pop_back();
        }
    }
    if (kept.valid())
        return kept.get(); // waits while another request computes them
    try {
        auto result = std::make_shared<const gw::RiskSignals>(compute());
        promise.set_value(result);
        return result;
    } catch (...) {
        // Wakes the waiters with the same exception; without this they would get a broken-promise
        // error instead.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(mutex_);
        // Compares pointers, so only this request's entry goes, and nothing happens if it was
        // already evicted.
        entries_.remove(mine);
        throw;
    }
}

} // namespace gw::service
