#pragma once
/// The span of a point set: the length of the diagonal of its axis-aligned bounding box.
/// Tolerances throughout the engine are fixed fractions of a span with an absolute floor.

#include <Eigen/Core>

#include <cmath>

namespace gw {

/// Euclidean norm of the per-axis (max − min) extents of the rows of `points` (#P×d).
/// 0 for an empty set.
template <typename Derived> double bounding_diagonal(const Eigen::MatrixBase<Derived> &points) {
    if (points.rows() == 0)
        return 0.0;
    return (points.colwise().maxCoeff() - points.colwise().minCoeff()).norm();
}

/// Rounds x / step to the nearest integer with halves to even, as a signed 64-bit key.
inline long long grid_key(double x, double step) {
    return static_cast<long long>(std::nearbyint(x / step));
}

} // namespace gw
