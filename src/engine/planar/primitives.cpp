/*
 * Answers small geometric questions about points, segments and triangles by direct arithmetic on
 * the arguments, with no shared state. The simple functions carry the others: planar area uses the
 * orientation determinant, lifting a point uses the barycentric weights, and the edge test uses
 * the point-to-segment distance. Degenerate triangles and segments are caught before any division.
 * The plane fit makes two passes over the points, one to gather their scatter and one to project
 * them.
 */
#include "planar/primitives.hpp"

#include "core/tolerance.hpp"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace gw {

double segment_orientation(const Vec2 &a, const Vec2 &b, const Vec2 &c) {
    // For a = (0,0), b = (2,0), c = (0,3) this gives 2·3 − 0·0 = 6, twice the area of 3.
    return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
}

double point_segment_distance_2d(const Vec2 &p, const Vec2 &a, const Vec2 &b) {
    const Vec2 e = b - a;
    const double length_sq = e.dot(e);
    if (length_sq <= kPointSegmentDegenerateSquaredLength)
        return (p - a).norm();
    // t is the position of the foot of the perpendicular along the segment, and clamping moves it
    // to the nearer end. For p = (5,3), a = (0,0), b = (4,0), t = 20/16 = 1.25 becomes 1, so the
    // distance is measured to b.
    double t = (p - a).dot(e) / length_sq;
    t = std::clamp(t, 0.0, 1.0);
    return (p - (a + t * e)).norm();
}

double triangle_area_3d(const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    return 0.5 * (b - a).cross(c - a).norm();
}

double triangle_area_2d(const Vec2 &a, const Vec2 &b, const Vec2 &c) {
    return 0.5 * std::abs(segment_orientation(a, b, c));
}

Eigen::Vector3d barycentric_2d(const Vec2 &p, const Vec2 &a, const Vec2 &b, const Vec2 &c) {
    const Vec2 e1 = b - a;
    const Vec2 e2 = c - a;
    const Vec2 d = p - a;
    const double denom = e1.x() * e2.y() - e2.x() * e1.y();
    if (std::abs(denom) < kBarycentricDegenerateArea)
        return {1.0, 0.0, 0.0};
    // Cramer's rule on d = v·e1 + w·e2. With a = (0,0), b = (4,0), c = (0,2) and p = (1,1), denom
    // is 8, v = 2/8 = 0.25 and w = 4/8 = 0.5, which leaves 0.25 for a.
    const double v = (d.x() * e2.y() - e2.x() * d.y()) / denom;
    const double w = (e1.x() * d.y() - d.x() * e1.y()) / denom;
    return {1.0 - v - w, v, w};
}

Vec3 point3_from_triangle_projection(const Vec2 &p, const Vec2 &a, const Vec2 &b, const Vec2 &c,
                                     const Vec3 &pa, const Vec3 &pb, const Vec3 &pc) {
    const Eigen::Vector3d weights = barycentric_2d(p, a, b, c);
    return weights[0] * pa + weights[1] * pb + weights[2] * pc;
}

namespace {

// Flips `axis` so that its component of largest magnitude is positive, which makes the
// projection independent of the sign the eigen solver happens to return.
Vec3 with_positive_major_component(const Vec3 &axis) {
    // The strict comparison keeps the first component on a tie. The axis (0.6, −0.8, 0) has its
    // major component at index 1 and comes back as (−0.6, 0.8, 0).
    Eigen::Index major = 0;
    for (Eigen::Index i = 1; i < 3; ++i)
        if (std::abs(axis[i]) > std::abs(axis[major]))
            major = i;
    return axis[major] < 0.0 ? Vec3(-axis) : axis;
}

} // namespace

LocalProjection local_projection(const Vertices &vertices) {
    LocalProjection out;
    // These defaults are the complete answer for zero points and, apart from the centre, for one
    // point, where no direction can be derived.
    out.axes << 1.0, 0.0, 0.0, 0.0, 1.0, 0.0;
    out.centre = Vec3::Zero();
    const Eigen::Index n = vertices.rows();
    out.projected = Points2::Zero(n, 2);
    if (n == 0)
        return out;
    out.centre = vertices.colwise().mean().transpose();
    if (n == 1)
        return out;

    // The right singular vectors of the centred points are the eigenvectors of their 3×3
    // scatter matrix; forming it is one linear pass instead of an SVD of a #V×3 matrix.
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    // The sum is not divided by n, since that would scale the eigenvalues but leave the directions
    // unchanged.
    for (Eigen::Index i = 0; i < n; ++i) {
        const Vec3 c = vertices.row(i).transpose() - out.centre;
        scatter.noalias() += c * c.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    // Eigenvalues come in increasing order: columns 2 and 1 are the two largest.
    const Vec3 u = with_positive_major_component(solver.eigenvectors().col(2));
    const Vec3 v = with_positive_major_component(solver.eigenvectors().col(1));
    out.axes.row(0) = u.transpose();
    out.axes.row(1) = v.transpose();
    for (Eigen::Index i = 0; i < n; ++i) {
        const Vec3 c = vertices.row(i).transpose() - out.centre;
        out.projected(i, 0) = c.dot(u);
        out.projected(i, 1) = c.dot(v);
    }
    return out;
}

bool edge_on_any_segment(const Vec2 &a, const Vec2 &b, const std::vector<Segment2> &segments,
                         double tolerance) {
    // An edge this short has no reliable direction and would match any segment it happens to lie
    // near.
    if ((b - a).norm() <= tolerance)
        return false;
    const Vec2 m = (a + b) * 0.5;
    for (const auto &[start, end] : segments) {
        if ((end - start).norm() <= tolerance)
            continue;
        if (point_segment_distance_2d(a, start, end) <= tolerance &&
            point_segment_distance_2d(b, start, end) <= tolerance &&
            point_segment_distance_2d(m, start, end) <= tolerance)
            return true;
    }
    return false;
}

int winding_number(const std::vector<std::pair<Vec2, Vec2>> &loops, const Vec2 &p) {
    const auto side = [](const Vec2 &a, const Vec2 &b, const Vec2 &q) {
        return (b - a).x() * (q - a).y() - (b - a).y() * (q - a).x();
    };
    int w = 0;
    for (const auto &[a, b] : loops) {
        // Counting the start height but not the end height of an upward edge, and the reverse for
        // a downward one, makes a vertex level with p count once and ignores horizontal edges. In
        // the counter-clockwise square from (0,0) to (2,2) with p = (1,1), the right edge has side
        // 2 and adds 1; the left edge also has side 2, not negative, and subtracts nothing, giving
        // 1.
        if (a.y() <= p.y()) {
            if (b.y() > p.y() && side(a, b, p) > 0)
                ++w;
        } else if (b.y() <= p.y() && side(a, b, p) < 0) {
            --w;
        }
    }
    return w;
}

} // namespace gw
