#pragma once
/// A small store of values computed from a region's arrays (vertices, faces, plane points),
/// shared by the analysis requests: the client asks for three dart suggestions of one region
/// at once, and for the heat map of the region it suggests on, and each would compute the
/// same intermediate results again.

#include "core/mesh.hpp"
#include "core/stop_request.hpp"

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>

namespace gw::service {

/// A 64-bit mix of the three arrays' shapes and bytes.
std::uint64_t arrays_hash(const gw::Vertices &vertices, const gw::Faces &faces,
                          const gw::Points2 &projected);

/// The arrays of a store entry, compared bit for bit.
struct KeyArrays {
    std::uint64_t hash = 0;
    gw::Vertices vertices;
    gw::Faces faces;
    gw::Points2 projected;

    bool equals(std::uint64_t other_hash, const gw::Vertices &other_vertices,
                const gw::Faces &other_faces, const gw::Points2 &other_projected) const;
};

/// Values of type `Value` keyed by arrays, safe to use from several request threads at once.
///
/// `get` returns the value kept for arrays equal (bit for bit) to the given ones, or computes
/// it with `compute` and keeps it, dropping the least recently used entry beyond `capacity`.
/// A request that asks while another computes the same arrays waits for that result instead
/// of computing it again. A computation that throws is not kept: the exception goes to the
/// request that computed and to those waiting on it, and the next request computes anew;
/// except gw::WorkStopped (that request was called off): a waiter whose own work goes on
/// computes the value itself.
/// Equal arrays give equal values, so answers are the same with or without the store; only
/// the request that computes writes the computation's log lines.
template <typename Value> class ArrayKeyedStore {
public:
    using Compute = std::function<Value()>;

    explicit ArrayKeyedStore(std::size_t capacity) : capacity_(capacity) {}

    std::shared_ptr<const Value> get(const gw::Vertices &vertices, const gw::Faces &faces,
                                     const gw::Points2 &projected, const Compute &compute) {
        const std::uint64_t hash = arrays_hash(vertices, faces, projected);
        for (;;) {
            std::promise<std::shared_ptr<const Value>> promise;
            std::shared_ptr<Entry> mine;
            std::shared_future<std::shared_ptr<const Value>> kept;
            {
                std::lock_guard lock(mutex_);
                for (auto it = entries_.begin(); it != entries_.end(); ++it)
                    if ((*it)->key.equals(hash, vertices, faces, projected)) {
                        kept = (*it)->value;
                        entries_.splice(entries_.begin(), entries_, it);
                        break;
                    }
                if (!kept.valid()) {
                    mine = std::make_shared<Entry>(
                        Entry{{hash, vertices, faces, projected}, promise.get_future().share()});
                    entries_.push_front(mine);
                    while (entries_.size() > capacity_)
                        entries_.pop_back();
                }
            }
            if (kept.valid()) {
                try {
                    return kept.get(); // waits while another request computes it
                } catch (const gw::WorkStopped &) {
                    // That request was called off, not this one: this one computes it.
                    gw::throw_if_stopped();
                    continue;
                }
            }
            try {
                auto result = std::make_shared<const Value>(compute());
                promise.set_value(result);
                return result;
            } catch (...) {
                {
                    // Gone before the waiters hear of it, so a waiter that computes it again
                    // does not find the failed entry.
                    std::lock_guard lock(mutex_);
                    entries_.remove(mine);
                }
                promise.set_exception(std::current_exception());
                throw;
            }
        }
    }

private:
    struct Entry {
        KeyArrays key;
        std::shared_future<std::shared_ptr<const Value>> value;
    };

    std::size_t capacity_;
    std::mutex mutex_;
    std::list<std::shared_ptr<Entry>> entries_; // most recently used first
};

} // namespace gw::service
