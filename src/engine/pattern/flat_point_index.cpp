/*
 * Hashes a vertex map by exact flat coordinates and answers lookups from it. Slots hold only entry
 * positions, so building and searching both read the points back from the answer to compare keys.
 * A source lookup goes through the position search first.
 */
#include "pattern/flat_point_index.hpp"

#include <algorithm>
#include <bit>

namespace gw {

std::size_t FlatPointKeyHash::operator()(const FlatPointKey &k) const noexcept {
    // Hashes the raw bits, so equal keys need equal bits; FlatPointKey::of ensures that by turning
    // -0 into 0.
    auto x = std::bit_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull ^
             (std::bit_cast<std::uint64_t>(k.y) + 0x632BE59BD9B4E019ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<std::size_t>(x);
}

// The shorter list sets the entry count, so a found position is valid in both.
FlatPointIndex::FlatPointIndex(const PatternAnswer &answer)
    : answer_(&answer),
      entry_count_(std::min(answer.vertex_flats.size(), answer.vertex_sources.size())) {
    std::size_t size = 8;
    while (size < 2 * entry_count_)
        size *= 2;
    slots_.assign(size, -1);
    mask_ = size - 1;
    const FlatPointKeyHash hash;
    for (std::size_t i = 0; i < entry_count_; ++i) {
        const FlatPointKey key = FlatPointKey::of(answer.vertex_flats[i]);
        std::size_t slot = hash(key) & mask_;
        bool present = false;
        while (slots_[slot] >= 0) {
            const auto j = static_cast<std::size_t>(slots_[slot]);
            if (FlatPointKey::of(answer.vertex_flats[j]) == key) {
                present = true;
                break;
            }
            slot = (slot + 1) & mask_;
        }
        if (!present)
            slots_[slot] = static_cast<std::int64_t>(i);
    }
}

std::optional<std::size_t> FlatPointIndex::find(const Vec2 &p) const {
    const FlatPointKey key = FlatPointKey::of(p);
    // At least half the slots stay free, so a search for an absent point ends; a NaN coordinate
    // equals no key and ends there too.
    for (std::size_t slot = FlatPointKeyHash{}(key)&mask_; slots_[slot] >= 0;
         slot = (slot + 1) & mask_) {
        const auto i = static_cast<std::size_t>(slots_[slot]);
        if (FlatPointKey::of(answer_->vertex_flats[i]) == key)
            return i;
    }
    return std::nullopt;
}

std::optional<Vec3> FlatPointIndex::source(const Vec2 &p) const {
    const std::optional<std::size_t> i = find(p);
    if (!i || !answer_->vertex_sources[*i].allFinite())
        return std::nullopt;
    return answer_->vertex_sources[*i];
}

} // namespace gw
