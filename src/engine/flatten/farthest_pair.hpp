#pragma once
/// The farthest pair of positions of a boundary loop, as the LSCM pins are chosen.

#include "core/mesh.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace gw {

/// Distance between rows a and b of `points`: sqrt(dx·dx + dy·dy) with dx = a.x − b.x and
/// dy = a.y − b.y, in exactly this form. Symmetric bit for bit. The pin search and anything
/// that checks it must measure with this one expression.
inline double loop_point_distance(const Points2 &points, Index a, Index b) {
    const double dx = points(a, 0) - points(b, 0);
    const double dy = points(a, 1) - points(b, 1);
    return std::sqrt(dx * dx + dy * dy);
}

/// Loop positions (i, j) of the first pair, in row order (i outer, j inner, both running over
/// the whole loop in loop order), whose `loop_point_distance` between rows loop[i] and loop[j]
/// of `points` is the largest over all pairs: exactly the answer of that quadratic scan, ties
/// included. Because distances are symmetric the winner has i < j unless every distance is
/// zero, when it is (0, 0). Pairs whose distance is NaN never win.
///
/// `loop` holds row indices into `points` (#P×2) and may repeat a row; it must not be empty.
/// Long loops are searched through a k-d tree whose box bounds are computed with the same
/// floating-point expression (rounding is monotone, so a bound is never below any distance it
/// covers): the answer stays the exhaustive one, at about n·log n cost on typical outlines.
/// Loops with a non-finite coordinate take the plain quadratic scan.
std::pair<std::size_t, std::size_t> farthest_loop_pair(const std::vector<Index> &loop,
                                                       const Points2 &points);

} // namespace gw
