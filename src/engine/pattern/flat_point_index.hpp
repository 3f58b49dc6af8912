#pragma once
/// An unwrap answer's vertex map looked up by exact flat point: answers write a point with
/// the same digits wherever it occurs, so a corner of a triangle or an edge finds its vertex
/// entry by equal doubles.

#include "pattern/pattern_sheet.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace gw {

/// A point's exact coordinates as a key (−0 counts as 0).
struct FlatPointKey {
    double x = 0.0;
    double y = 0.0;

    static FlatPointKey of(const Vec2 &p) { return {p.x() + 0.0, p.y() + 0.0}; }
    friend bool operator==(const FlatPointKey &, const FlatPointKey &) = default;
};

struct FlatPointKeyHash {
    std::size_t operator()(const FlatPointKey &k) const noexcept;
};

/// The first vertex-map entry at each flat point of one answer (copies of a vertex along a
/// cut share their 3-D position, so the first serves). Open addressing over the entries'
/// positions; the answer must outlive the index.
class FlatPointIndex {
public:
    explicit FlatPointIndex(const PatternAnswer &answer);

    /// The position of the first entry at `p` in the vertex map, or none.
    std::optional<std::size_t> find(const Vec2 &p) const;
    /// The 3-D source of the entry at `p` when there is one and it is finite.
    std::optional<Vec3> source(const Vec2 &p) const;

private:
    const PatternAnswer *answer_;
    std::size_t entry_count_ = 0;
    std::vector<std::int64_t> slots_; // entry positions, −1 for free
    std::size_t mask_ = 0;
};

} // namespace gw
