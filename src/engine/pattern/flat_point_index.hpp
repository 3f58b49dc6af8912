#pragma once
/// An unwrap answer's vertex map looked up by exact flat point: answers write a point with
/// the same digits wherever it occurs, so a corner of a triangle or an edge finds its vertex
/// entry by equal doubles.

#include "core/flat_hash.hpp"
#include "pattern/pattern_sheet.hpp"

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
/// cut share their 3-D position, so the first serves). The answer must outlive the index.
class FlatPointIndex {
public:
    explicit FlatPointIndex(const PatternAnswer &answer);

    /// The position of the first entry at `p` in the vertex map, or none.
    std::optional<std::size_t> find(const Vec2 &p) const;
    /// The 3-D source of the entry at `p` when there is one and it is finite.
    std::optional<Vec3> source(const Vec2 &p) const;

private:
    const PatternAnswer *answer_;
    FlatHashTable<FlatPointKey, FlatPointKeyHash> points_;
    std::vector<std::size_t> first_entries_; // by point number: its first vertex-map entry
};

} // namespace gw
