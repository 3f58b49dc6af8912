#pragma once
/// Small stateless planar and 3-D geometry helpers shared by the unwrap and analysis code:
/// orientation, triangle areas, point-to-segment distance, barycentric weights and the lift of
/// a planar point onto a 3-D face, the best-fit-plane projection and the "edge lies on a cut
/// segment" test. All arithmetic is in double precision; none of them fails on finite input.

#include "core/mesh.hpp"

#include <Eigen/Core>

#include <array>
#include <utility>
#include <vector>

namespace gw {

/// A planar segment (start, end).
using Segment2 = std::pair<Vec2, Vec2>;

/// Twice the signed area of the planar triangle (a, b, c): positive when a, b, c turn
/// counter-clockwise, negative when clockwise, 0 when collinear. Evaluated as
/// (b.x − a.x)·(c.y − a.y) − (b.y − a.y)·(c.x − a.x) in exactly this grouping.
double segment_orientation(const Vec2 &a, const Vec2 &b, const Vec2 &c);

/// Distance from p to the closed segment ab. A segment whose squared length is at most 1e-12
/// (absolute, squared model units) counts as the point a.
double point_segment_distance_2d(const Vec2 &p, const Vec2 &a, const Vec2 &b);

/// Area of the 3-D triangle (a, b, c): half the length of (b − a) × (c − a); never negative.
double triangle_area_3d(const Vec3 &a, const Vec3 &b, const Vec3 &c);

/// Area of the planar triangle (a, b, c): half the magnitude of `segment_orientation`.
double triangle_area_2d(const Vec2 &a, const Vec2 &b, const Vec2 &c);

/// Barycentric weights (u, v, w) of p in the planar triangle (a, b, c), u + v + w = 1, not
/// clamped (a point outside has a negative weight). When the doubled signed area of the
/// triangle is below 1e-12 in magnitude the result is (1, 0, 0): everything goes to corner a.
Eigen::Vector3d barycentric_2d(const Vec2 &p, const Vec2 &a, const Vec2 &b, const Vec2 &c);

/// Lifts the planar point p onto the 3-D triangle (pa, pb, pc) whose planar image is
/// (a, b, c), corners in the same order: u·pa + v·pb + w·pc with the unclamped weights of
/// `barycentric_2d`, so a point outside extrapolates along the face's plane. For a degenerate
/// planar triangle the result is pa.
Vec3 point3_from_triangle_projection(const Vec2 &p, const Vec2 &a, const Vec2 &b, const Vec2 &c,
                                     const Vec3 &pa, const Vec3 &pb, const Vec3 &pc);

/// A best-fit plane and the points expressed in it.
struct LocalProjection {
    Points2 projected; ///< #V×2: row i = ((p_i − centre)·u, (p_i − centre)·v)
    Vec3 centre;       ///< mean of the points
    Eigen::Matrix<double, 2, 3, Eigen::RowMajor> axes; ///< rows u, v: orthonormal unit vectors
};

/// Projects the rows of `vertices` (#V×3, #V ≥ 1) onto their best-fit plane through the mean.
/// u and v are the principal directions of the centred points with the largest and second
/// largest variance (the eigenvectors of the 3×3 scatter matrix). Sign convention: the
/// component of largest magnitude of each axis is positive (the first such component on a
/// tie). A single point gives u = (1, 0, 0), v = (0, 1, 0) and the planar point (0, 0); an
/// empty array gives an empty `projected`, centre 0 and the same axes. When the two largest
/// variances are equal, any orthonormal pair of that plane may be returned.
/// To place further 3-D points p in the same plane, use ((p − centre)·u, (p − centre)·v).
LocalProjection local_projection(const Vertices &vertices);

/// Whether the planar edge ab lies along one of `segments`: false when |b − a| ≤ tolerance;
/// otherwise true when some segment longer than `tolerance` has a, b and the midpoint of ab
/// all within `tolerance` of it (inclusive, closed-segment distance). All three points must fit
/// the same segment, so an edge that spans the joint of two segments does not count unless it
/// also fits one of them.
bool edge_on_any_segment(const Vec2 &a, const Vec2 &b, const std::vector<Segment2> &segments,
                         double tolerance);

/// How often the directed segments (together closed loops) wind round `p`, counter-clockwise
/// counted positive: 1 inside a counter-clockwise ring, 2 where a piece lies over itself.
int winding_number(const std::vector<std::pair<Vec2, Vec2>> &loops, const Vec2 &p);

} // namespace gw
