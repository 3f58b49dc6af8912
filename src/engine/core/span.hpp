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

/// Below this magnitude `round_small` rounds exactly.
inline constexpr double kSmallRoundingLimit = 0x1p51;

/// q rounded to the nearest integer with halves to even, for |q| < kSmallRoundingLimit (not
/// checked). Adding and subtracting 1.5 × 2^52 leaves the rounding of the addition (to nearest,
/// ties to even) to do the work, far faster than a call to nearbyint. The compiler may not fold
/// the pair without fast-math, which this project never enables.
inline long long round_small(double q) {
    constexpr double kShift = 0x1.8p52;
    return static_cast<long long>((q + kShift) - kShift);
}

/// Rounds x / step to the nearest integer with halves to even, as a signed 64-bit key.
/// Quotients beyond the 64-bit range (and NaN) saturate to the extreme keys instead of
/// overflowing the conversion: such positions are beyond what the grid resolves anyway.
inline long long grid_key(double x, double step) {
    const double q = x / step;
    if (std::fabs(q) < kSmallRoundingLimit)
        return round_small(q);
    const double rounded = std::nearbyint(q);
    constexpr double kLimit = 9.2e18;
    if (!(rounded > -kLimit))
        return std::numeric_limits<long long>::min();
    if (!(rounded < kLimit))
        return std::numeric_limits<long long>::max();
    return static_cast<long long>(rounded);
}

} // namespace gw
