#pragma once
/// The span of a point set: the length of the diagonal of its axis-aligned bounding box.
/// Tolerances throughout the engine are fixed fractions of a span with an absolute floor.

#include <Eigen/Core>

#include <cmath>
#include <limits>

namespace gw {

/// Euclidean norm of the per-axis (max − min) extents of the rows of `points` (#P×d).
/// 0 for an empty set.
template <typename Derived> double bounding_diagonal(const Eigen::MatrixBase<Derived> &points) {
    if (points.rows() == 0)
        return 0.0;
    return (points.colwise().maxCoeff() - points.colwise().minCoeff()).norm();
}

/// Rounds x / step to the nearest integer with halves to even, as a signed 64-bit key.
/// Quotients beyond the 64-bit range (and NaN) saturate to the extreme keys instead of
/// overflowing the conversion: such positions are beyond what the grid resolves anyway.
inline long long grid_key(double x, double step) {
    const double q = std::nearbyint(x / step);
    constexpr double kLimit = 9.2e18;
    if (!(q > -kLimit))
        return std::numeric_limits<long long>::min();
    if (!(q < kLimit))
        return std::numeric_limits<long long>::max();
    return static_cast<long long>(q);
}

} // namespace gw
