#include "planar/geos.hpp"
#include "planar/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace gw {
namespace {

TEST(SegmentOrientation, SignFollowsTurnDirection) {
    EXPECT_EQ(segment_orientation({0, 0}, {1, 0}, {0, 1}), 1.0);
    EXPECT_EQ(segment_orientation({0, 0}, {0, 1}, {1, 0}), -1.0);
    EXPECT_EQ(segment_orientation({0, 0}, {1, 1}, {3, 3}), 0.0);
    EXPECT_DOUBLE_EQ(triangle_area_2d({0, 0}, {0, 2}, {2, 0}), 2.0);
    EXPECT_DOUBLE_EQ(triangle_area_3d({0, 0, 1}, {2, 0, 1}, {0, 2, 1}), 2.0);
}

TEST(PointSegmentDistance, MeasuresToClosedSegment) {
    struct Case {
        Vec2 p, a, b;
        double expected;
    };
    const Case cases[] = {
        {{0.5, 2.0}, {0, 0}, {1, 0}, 2.0},    // above the interior
        {{3.0, 4.0}, {-1, 0}, {0, 0}, 5.0},   // beyond the end: to the end point
        {{-3.0, 4.0}, {0, 0}, {1, 0}, 5.0},   // before the start
        {{3.0, 4.0}, {0, 0}, {0, 0}, 5.0},    // a = b
        {{3.0, 4.0}, {0, 0}, {1e-6, 0}, 5.0}, // squared length 1e-12: counts as a
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(point_segment_distance_2d(c.p, c.a, c.b), c.expected);
}

TEST(Barycentric2d, WeightsCornersOutsideAndDegenerate) {
    const Vec2 a(0, 0), b(4, 0), c(0, 4);
    EXPECT_TRUE(barycentric_2d(a, a, b, c).isApprox(Eigen::Vector3d(1, 0, 0)));
    EXPECT_TRUE(barycentric_2d(b, a, b, c).isApprox(Eigen::Vector3d(0, 1, 0)));
    EXPECT_TRUE(barycentric_2d(c, a, b, c).isApprox(Eigen::Vector3d(0, 0, 1)));
    const Eigen::Vector3d outside = barycentric_2d({5, 1}, a, b, c);
    EXPECT_LT(outside[0], 0.0);
    EXPECT_NEAR(outside.sum(), 1.0, 1e-12);
    // Doubled area 0.9e-12 < 1e-12: everything to the first corner.
    EXPECT_EQ(barycentric_2d({0.3, 0.3}, {0, 0}, {1e-6, 0}, {0, 0.9e-6}), Eigen::Vector3d(1, 0, 0));
}

TEST(PointFromTriangleProjection, LiftsCentroidAndFallsBackToFirstCorner) {
    const Vec3 pa(1, 2, 3), pb(4, 0, 1), pc(-2, 5, 0);
    const Vec2 a(0, 0), b(3, 0), c(0, 3);
    const Vec3 lifted = point3_from_triangle_projection((a + b + c) / 3.0, a, b, c, pa, pb, pc);
    EXPECT_TRUE(lifted.isApprox((pa + pb + pc) / 3.0));
    // Outside the planar triangle it extrapolates along the face's plane.
    const Vec3 beyond = point3_from_triangle_projection({6, 0}, a, b, c, pa, pb, pc);
    EXPECT_TRUE(beyond.isApprox(pa + 2.0 * (pb - pa)));
    EXPECT_EQ(point3_from_triangle_projection({1, 1}, a, a, a, pa, pb, pc), pa);
}

TEST(LocalProjection, PlanarPointsKeepTheirDistances) {
    // Five points in a tilted plane through (1, 2, 3).
    const Vec3 e1 = Vec3(1, 1, 0).normalized(), e2 = Vec3(-1, 1, 2).normalized();
    const double coords[5][2] = {{0, 0}, {4, 0}, {4, 1}, {0, 3}, {-2, 1}};
    Vertices v(5, 3);
    for (int i = 0; i < 5; ++i)
        v.row(i) = (Vec3(1, 2, 3) + coords[i][0] * e1 + coords[i][1] * e2).transpose();
    const LocalProjection lp = local_projection(v);
    EXPECT_NEAR(lp.projected.colwise().mean().norm(), 0.0, 1e-12);
    EXPECT_TRUE(lp.centre.isApprox(v.colwise().mean().transpose()));
    EXPECT_NEAR((lp.axes * lp.axes.transpose() - Eigen::Matrix2d::Identity()).norm(), 0, 1e-12);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR((lp.projected.row(i) - lp.projected.row(j)).norm(),
                        (v.row(i) - v.row(j)).norm(), 1e-9);
    // Each axis has its largest component positive.
    for (int r = 0; r < 2; ++r) {
        Eigen::Index major = 0;
        lp.axes.row(r).cwiseAbs().maxCoeff(&major);
        EXPECT_GT(lp.axes(r, major), 0.0);
    }
}

TEST(LocalProjection, SinglePointProjectsToOrigin) {
    Vertices v(1, 3);
    v << 5, 6, 7;
    const LocalProjection lp = local_projection(v);
    EXPECT_EQ(lp.projected, Points2::Zero(1, 2));
    EXPECT_EQ(lp.axes.row(1), Eigen::RowVector3d(0, 1, 0));
    EXPECT_EQ(lp.centre, Vec3(5, 6, 7));
}

TEST(EdgeOnAnySegment, AllThreePointsMustFitOneSegment) {
    const std::vector<Segment2> polyline = {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}};
    const double tol = 0.01;
    struct Case {
        Vec2 a, b;
        bool expected;
    };
    const Case cases[] = {
        {{2, 0}, {5, 0}, true},         // lies on the first segment
        {{2, 0.005}, {5, -0.01}, true}, // within tolerance, inclusive
        {{2, 0}, {2.005, 0}, false},    // vanishing edge
        {{11, 0}, {14, 0}, false},      // on the line, beyond the segment's end
        {{9, 0}, {10, 1}, false},       // across the joint: ends on different segments
        {{2, 1}, {5, 1}, false},        // parallel, off the segment
    };
    for (const Case &c : cases)
        EXPECT_EQ(edge_on_any_segment(c.a, c.b, polyline, tol), c.expected)
            << c.a.transpose() << " - " << c.b.transpose();
    // A segment not longer than the tolerance is skipped.
    EXPECT_FALSE(edge_on_any_segment({0, 0}, {0.02, 0}, {{{0, 0}, {0.01, 0}}}, tol));
}

TEST(LineParts, KeepsOnlyGenuineLinePieces) {
    GeosContext ctx;
    const Geometry square = make_polygon(ctx, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});

    // Disjoint line: empty intersection.
    const Geometry far = make_line_string(ctx, {{5, 5}, {6, 6}});
    EXPECT_TRUE(line_parts(square.intersection(far)).empty());
    // Touching the corner only: a single point.
    const Geometry touch = make_line_string(ctx, {{2, 2}, {3, 3}});
    EXPECT_EQ(square.intersection(touch).kind(), GeometryKind::point);
    EXPECT_TRUE(line_parts(square.intersection(touch)).empty());
    // A crossing line gives its clipped piece.
    const auto crossing = line_parts(square.intersection(make_line_string(ctx, {{-1, 1}, {3, 1}})));
    ASSERT_EQ(crossing.size(), 1u);
    EXPECT_DOUBLE_EQ(crossing[0].length(), 2.0);

    // A collection of a point and a line string of length 2 gives just the line string.
    std::vector<Geometry> members;
    members.push_back(make_point(ctx, {7, 7}));
    members.push_back(make_line_string(ctx, {{0, 0}, {2, 0}}));
    const auto parts = line_parts(make_collection(ctx, std::move(members)));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].kind(), GeometryKind::line_string);
    EXPECT_EQ(parts[0].coordinates(), (std::vector<Vec2>{{0, 0}, {2, 0}}));

    // Zero-length pieces are dropped; polygons give nothing.
    std::vector<Geometry> mixed;
    mixed.push_back(make_line_string(ctx, {{1, 1}, {1, 1}}));
    mixed.push_back(make_polygon(ctx, {{0, 0}, {1, 0}, {0, 1}}));
    mixed.push_back(make_line_string(ctx, {{0, 0}, {0, 3}}));
    const auto kept = line_parts(make_collection(ctx, std::move(mixed)));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_DOUBLE_EQ(kept[0].length(), 3.0);
}

TEST(Geos, PolygonQueriesAndFailures) {
    GeosContext ctx;
    const Geometry tri = make_polygon(ctx, {{0, 0}, {4, 0}, {0, 4}});
    EXPECT_TRUE(tri.is_valid());
    EXPECT_DOUBLE_EQ(tri.area(), 8.0);
    EXPECT_EQ(tri.bounds(), (std::array<double, 4>{0, 0, 4, 4}));
    EXPECT_EQ(tri.coordinates().size(), 4u); // ring closed automatically
    EXPECT_TRUE(tri.covers(tri.point_on_surface()));
    EXPECT_TRUE(tri.buffer(0.5).covers(make_point(ctx, {-0.4, 0})));
    const Geometry collapsed = make_polygon(ctx, {{0, 0}, {1, 1}, {2, 2}});
    EXPECT_FALSE(collapsed.is_valid());
    const Geometry cells =
        make_multi_point(ctx, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}).delaunay_triangles();
    EXPECT_EQ(cells.member_count(), 2);
    // GEOS refuses a one-point line string; the failure surfaces as GeosError.
    EXPECT_THROW(make_line_string(ctx, {{0, 0}}), GeosError);
}

} // namespace
} // namespace gw
