#pragma once
/// The risk signals of the last few analysis meshes, shared by the heat map and the dart
/// suggestion: the client asks for three suggestions of one region at once, and for the heat
/// map of the region it suggests on, and each would flatten the same mesh again.

#include "analysis/risk_signals.hpp"

#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>

namespace gw::service {

/// A small store of risk signals keyed by the analysis mesh's arrays, safe to use from several
/// request threads at once.
///
/// `get` returns the signals kept for arrays equal (bit for bit) to the given ones, or computes
/// them with `compute` and keeps them, dropping the least recently used entry beyond
/// `capacity`. A request that asks while another computes the same arrays waits for that
/// result instead of computing it again. A computation that throws is not kept: the exception
/// goes to the request that computed and to those waiting on it, and the next request computes
/// anew. Equal arrays give equal signals, so answers are the same with or without the store.
/// Only the request that computes writes the flattening's log lines.
class RiskSignalsCache {
public:
    using Compute = std::function<gw::RiskSignals()>;

    explicit RiskSignalsCache(std::size_t capacity) : capacity_(capacity) {}

    std::shared_ptr<const gw::RiskSignals> get(const gw::Vertices &vertices, const gw::Faces &faces,
                                               const gw::Points2 &projected,
                                               const Compute &compute);

private:
    struct Entry {
        std::uint64_t hash = 0;
        gw::Vertices vertices;
        gw::Faces faces;
        gw::Points2 projected;
        std::shared_future<std::shared_ptr<const gw::RiskSignals>> signals;
    };

    std::size_t capacity_;
    std::mutex mutex_;
    std::list<std::shared_ptr<Entry>> entries_; // most recently used first
};

} // namespace gw::service
