#include "analysis/gaussian_curvature.hpp"

#include "core/errors.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gw {

namespace {

/// Angle between u and v, from their normalised dot product. Rounding can push the cosine of a
/// nearly straight or nearly closed corner just outside [−1, 1], hence the clamp.
double corner_angle(const Vec3 &u, const Vec3 &v) {
    const double lengths = u.norm() * v.norm();
    if (!(lengths > 0.0))
        return 0.0;
    return std::acos(std::clamp(u.dot(v) / lengths, -1.0, 1.0));
}

} // namespace

std::vector<double> gaussian_curvature(const Vertices &vertices, const Faces &faces) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    std::vector<double> deficit(static_cast<std::size_t>(vertices.rows()), 2.0 * std::numbers::pi);
    for (Index f = 0; f < faces.rows(); ++f) {
        for (int c = 0; c < 3; ++c) {
            const Index i = faces(f, c);
            const Index j = faces(f, (c + 1) % 3);
            const Index k = faces(f, (c + 2) % 3);
            const Vec3 p = vertices.row(i).transpose();
            const Vec3 u = vertices.row(j).transpose() - p;
            const Vec3 v = vertices.row(k).transpose() - p;
            deficit[static_cast<std::size_t>(i)] -= corner_angle(u, v);
        }
    }
    return deficit;
}

} // namespace gw
