#pragma once
/// Welding: points whose position keys agree become one vertex.
///
/// One grid, one key and one table serve every weld of the engine (the corners of an STL file,
/// the unwrap region, the analysis region); each caller names only its grid step policy. A
/// point's key is each coordinate divided by the grid step and rounded to the nearest integer,
/// halves to even (`grid_key`, which saturates instead of overflowing); points weld only when
/// all three rounded values agree. There is no search of neighbouring cells, so two points
/// closer than the step can stay apart when they straddle a rounding boundary.

#include "core/mesh.hpp"
#include "core/span.hpp"
#include "core/tolerance.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace gw {

/// How a weld's grid step follows from the points it welds.
struct WeldGrid {
    SpanTolerance step;              ///< of the points' bounding diagonal
    double magnitude_fraction = 0.0; ///< floor relative to the largest absolute coordinate
};

/// step = max(grid.step.of(span), largest · grid.magnitude_fraction), or 1 when that is not
/// positive (every coordinate zero and no floor): one grid cell then holds every point.
double weld_step(double span, double largest, const WeldGrid &grid);

/// Open-addressing table from a position key (three integers) to the number of the welded
/// vertex it made. Linear probing over a power-of-two array of slots, each holding the upper
/// half of the key's hash and the vertex number + 1 (0 = empty); the keys themselves live in a
/// list by vertex number, so the slots stay small enough to stay in cache for typical models.
/// Holds at most 2^32 − 2 vertices.
class WeldKeyTable {
public:
    using Key = std::array<std::int64_t, 3>;

    /// A table sized for about `expected` vertices; it grows when they are more.
    explicit WeldKeyTable(std::size_t expected);

    /// The vertex number of `key`, adding the key as vertex `size()` when it is new.
    std::uint32_t find_or_insert(const Key &key) {
        if (count_ == grow_at_)
            grow();
        const std::uint64_t hash = hash_of(key);
        const std::uint64_t tag = hash >> 32;
        std::size_t at = static_cast<std::size_t>(hash) & mask_;
        for (;;) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) {
                const auto vertex = static_cast<std::uint32_t>(count_++);
                slots_[at] = (tag << 32) | (static_cast<std::uint64_t>(vertex) + 1);
                keys_.push_back(key);
                return vertex;
            }
            if ((slot >> 32) == tag) {
                const auto vertex = static_cast<std::uint32_t>((slot & 0xffffffffull) - 1);
                if (keys_[vertex] == key)
                    return vertex;
            }
            at = (at + 1) & mask_;
        }
    }

    /// Number of distinct keys (welded vertices) so far.
    std::size_t size() const { return count_; }

private:
    static std::uint64_t hash_of(const Key &key) {
        std::uint64_t x = static_cast<std::uint64_t>(key[0]) * 0x9E3779B97F4A7C15ull ^
                          static_cast<std::uint64_t>(key[1]) * 0xC2B2AE3D27D4EB4Full ^
                          static_cast<std::uint64_t>(key[2]) * 0x165667B19E3779F9ull;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return x;
    }
    void grow();

    std::vector<std::uint64_t> slots_;
    std::vector<Key> keys_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;   // keys_.size(), kept apart for the hot path
    std::size_t grow_at_ = 0; // the key count that would fill half the slots
};

/// `grid_key` of the three coordinates of `p`, with one range test for the three on the common
/// path (NaN takes the other one).
inline WeldKeyTable::Key grid_keys(const double *p, double step) {
    const double q[3] = {p[0] / step, p[1] / step, p[2] / step};
    if (std::fabs(q[0]) < kSmallRoundingLimit && std::fabs(q[1]) < kSmallRoundingLimit &&
        std::fabs(q[2]) < kSmallRoundingLimit)
        return {round_small(q[0]), round_small(q[1]), round_small(q[2])};
    return {grid_key(p[0], step), grid_key(p[1], step), grid_key(p[2], step)};
}

/// The most points one weld takes (the table's vertex numbers are 32-bit).
inline constexpr std::size_t kMaxWeldPoints = std::numeric_limits<std::uint32_t>::max() - 1;

/// The welded vertices of a list of points.
struct PointWeld {
    std::vector<Index> first_points;     ///< #W: the first point of each welded vertex
    std::vector<double> first_positions; ///< #W×3 row-major: that point's coordinates
};

/// Welds points one at a time, in the order they are added: the first point with a key makes
/// the next welded vertex (numbered from 0 in order of creation, so their first points
/// ascend), later ones with that key map to it.
class PointWelder {
public:
    /// A welder on the grid `step` for `point_count` points that make about
    /// `expected_vertices` vertices (the table grows when they are more). Throws
    /// std::length_error for more than kMaxWeldPoints points.
    PointWelder(double step, std::size_t point_count, std::size_t expected_vertices)
        : step_(step), table_(expected_vertices) {
        if (point_count > kMaxWeldPoints)
            throw std::length_error("too many points to weld");
        weld_.first_points.reserve(expected_vertices);
        weld_.first_positions.reserve(3 * expected_vertices);
    }

    /// The welded vertex of the next point, whose coordinates are `p[0 .. 3)`.
    std::uint32_t add(const double *p) {
        const std::uint32_t vertex = table_.find_or_insert(grid_keys(p, step_));
        if (vertex == next_)
            keep_first(p);
        ++point_count_;
        return vertex;
    }

    /// The welded vertices; the welder is spent.
    PointWeld take() { return std::move(weld_); }

private:
    void keep_first(const double *p); // out of line: keeps add() small enough to inline

    double step_;
    WeldKeyTable table_;
    PointWeld weld_;
    std::uint32_t next_ = 0;      // the number a new key gets
    std::size_t point_count_ = 0; // points added
};

/// A region after welding.
struct WeldedMesh {
    Vertices vertices;            ///< #W×3: each welded vertex at its first point, exactly
    Faces faces;                  ///< #M'×3: faces that kept three distinct vertices, in order
    Points2 plane_points;         ///< #W×2: the first point's row of the plane points given
                                  ///< (0 rows when none were given)
    std::vector<Index> welded_of; ///< #N: the welded vertex each input vertex became
    double step = 0.0;            ///< the grid step used
};

/// Welds the vertices of a region (`vertices` #N×3, `faces` #M×3 with indices in [0, N),
/// `plane_points` #N×2 or nullptr) on the grid of `grid`, with the span the bounding diagonal of
/// all vertices (also those no face uses). Faces are re-indexed; a face two of whose corners
/// weld together is dropped, the others keep their order (repeated faces stay). Welded
/// vertices are numbered in order of creation; each keeps the exact coordinates and plane
/// point of its first vertex. The result may have no face; the caller decides what that means.
WeldedMesh weld_vertices(const Vertices &vertices, const Faces &faces, const Points2 *plane_points,
                         const WeldGrid &grid);

} // namespace gw
