#pragma once
/// Welding: points whose position keys agree become one vertex.
///
/// One grid, one key and one table serve every weld of the engine (the corners of an STL file,
/// the unwrap region, the analysis region); each caller names only its grid step policy. A
/// point's key is each coordinate divided by the grid step and rounded to the nearest integer,
/// halves to even (`grid_key`, which saturates instead of overflowing); points weld only when
/// all three rounded values agree. There is no search of neighbouring cells, so two points
/// closer than the step can stay apart when they straddle a rounding boundary.

#include "core/flat_hash.hpp"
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

/// A position key: the three coordinates' `grid_key`s.
using WeldKey = std::array<std::int64_t, 3>;

/// A murmur-style mix of the three integers: neighbouring cells land far apart.
struct WeldKeyHash {
    std::uint64_t operator()(const WeldKey &key) const noexcept {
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
};

/// A position key to the number of the welded vertex it made.
using WeldKeyTable = FlatHashTable<WeldKey, WeldKeyHash>;

/// `grid_key` of the three coordinates of `p`, with one range test for the three on the common
/// path (NaN takes the other one).
inline WeldKey grid_keys(const double *p, double step) {
    const double q[3] = {p[0] / step, p[1] / step, p[2] / step};
    if (std::fabs(q[0]) < kSmallRoundingLimit && std::fabs(q[1]) < kSmallRoundingLimit &&
        std::fabs(q[2]) < kSmallRoundingLimit)
        return {round_small(q[0]), round_small(q[1]), round_small(q[2])};
    return {grid_key(p[0], step), grid_key(p[1], step), grid_key(p[2], step)};
}

/// The most points one weld takes (the table's vertex numbers are 32-bit).
inline constexpr std::size_t kMaxWeldPoints = WeldKeyTable::kMaxKeys;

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
    // Forced inline into the readers' corner loops: left to itself the compiler calls it, and
    // the call costs about a tenth of reading a large STL file.
    [[gnu::always_inline]] std::uint32_t add(const double *p) {
        const WeldKeyTable::Insertion vertex = table_.insert(grid_keys(p, step_));
        if (vertex.added)
            keep_first(p);
        ++point_count_;
        return vertex.number;
    }

    /// The welded vertices; the welder is spent.
    PointWeld take() { return std::move(weld_); }

private:
    void keep_first(const double *p); // out of line: keeps add() small enough to inline

    double step_;
    WeldKeyTable table_;
    PointWeld weld_;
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
