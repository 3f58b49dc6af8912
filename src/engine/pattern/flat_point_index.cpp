/*
 * Finds an answer's vertex-map entry from exact flat coordinates: the table gives a point's
 * number, and the number selects that point's first entry.
 */
#include "pattern/flat_point_index.hpp"

#include <algorithm>
#include <bit>

namespace gw {

std::size_t FlatPointKeyHash::operator()(const FlatPointKey &k) const noexcept {
    // Hashes raw bits, so equal keys need equal bits; `FlatPointKey::of` turns −0 into 0 for this.
    auto x = std::bit_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull ^
             (std::bit_cast<std::uint64_t>(k.y) + 0x632BE59BD9B4E019ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<std::size_t>(x);
}

FlatPointIndex::FlatPointIndex(const PatternAnswer &answer) : answer_(&answer) {
    // The shorter length keeps each stored index valid in both arrays.
    const std::size_t entry_count =
        std::min(answer.vertex_flats.size(), answer.vertex_sources.size());
    points_ = FlatHashTable<FlatPointKey, FlatPointKeyHash>(entry_count);
    first_entries_.reserve(entry_count);
    // Entries at points A, B, A get numbers 0, 1, 0, so `first_entries_` becomes {0, 1}.
    for (std::size_t i = 0; i < entry_count; ++i)
        if (points_.insert(FlatPointKey::of(answer.vertex_flats[i])).added)
            first_entries_.push_back(i);
}

std::optional<std::size_t> FlatPointIndex::find(const Vec2 &p) const {
    const std::optional<std::uint32_t> point = points_.find(FlatPointKey::of(p));
    if (!point)
        return std::nullopt;
    return first_entries_[*point];
}

std::optional<Vec3> FlatPointIndex::source(const Vec2 &p) const {
    const std::optional<std::size_t> i = find(p);
    if (!i || !answer_->vertex_sources[*i].allFinite())
        return std::nullopt;
    return answer_->vertex_sources[*i];
}

} // namespace gw
