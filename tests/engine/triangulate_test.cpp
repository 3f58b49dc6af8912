/*
 * Runs constrained_triangulation on small figures whose answers can be worked out by hand. The
 * builders turn literal rows into point and segment matrices, and the helpers reduce a result to
 * its total area, undirected edge set and winding. Area shows that the right region is covered,
 * while the edge set shows which segments survived whole or in pieces. The last test covers input
 * that must throw TriangulationError.
 */
#include "cuts/triangulate.hpp"
#include "planar/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace gw {
namespace {

// The matrix is sized from the list first, so a row's position in the list becomes the point index
// that segments refer to.
Points2 points_of(std::initializer_list<std::array<double, 2>> rows) {
    Points2 p(static_cast<Eigen::Index>(rows.size()), 2);
    Eigen::Index i = 0;
    for (const auto &r : rows)
        p.row(i++) << r[0], r[1];
    return p;
}

IndexPairs pairs_of(std::initializer_list<std::array<Index, 2>> rows) {
    IndexPairs s(static_cast<Eigen::Index>(rows.size()), 2);
    Eigen::Index i = 0;
    for (const auto &r : rows)
        s.row(i++) << r[0], r[1];
    return s;
}

Vec2 point(const PlanarTriangulation &t, Index i) { return t.points.row(i).transpose(); }

double total_area(const PlanarTriangulation &t) {
    double area = 0.0;
    for (Index f = 0; f < t.triangles.rows(); ++f)
        area += triangle_area_2d(point(t, t.triangles(f, 0)), point(t, t.triangles(f, 1)),
                                 point(t, t.triangles(f, 2)));
    return area;
}

// Each edge is stored smaller index first, so one shared by two triangles appears once and lookups
// must use that order. Triangle (2, 0, 4) gives (0, 2), (0, 4) and (2, 4); the modulo closes the
// loop from the last corner to the first.
std::set<std::pair<Index, Index>> edges_of(const PlanarTriangulation &t) {
    std::set<std::pair<Index, Index>> edges;
    for (Index f = 0; f < t.triangles.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Index a = t.triangles(f, k), b = t.triangles(f, (k + 1) % 3);
            edges.emplace(std::min(a, b), std::max(a, b));
        }
    return edges;
}

// The strict comparison also rejects zero-area triangles.
void expect_counter_clockwise(const PlanarTriangulation &t) {
    for (Index f = 0; f < t.triangles.rows(); ++f)
        EXPECT_GT(segment_orientation(point(t, t.triangles(f, 0)), point(t, t.triangles(f, 1)),
                                      point(t, t.triangles(f, 2))),
                  0.0);
}

TEST(ConstrainedTriangulation, CrossingSegmentsAddTheirCrossingAfterTheInput) {
    // A unit square with both diagonals as segments: they cross at the centre.
    const Points2 square = points_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const PlanarTriangulation t = constrained_triangulation(
        square, pairs_of({{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}}));
    // Fatal on mismatch, because the checks below read row 4.
    ASSERT_EQ(t.points.rows(), 5);
    EXPECT_EQ(t.points.topRows(4), square);
    EXPECT_EQ(point(t, 4), Vec2(0.5, 0.5));
    // The centre joins to all four corners, giving four triangles of area 0.25.
    EXPECT_EQ(t.triangles.rows(), 4);
    EXPECT_DOUBLE_EQ(total_area(t), 1.0);
    expect_counter_clockwise(t);
    const auto edges = edges_of(t);
    for (const auto &piece : {std::pair<Index, Index>{0, 4}, {2, 4}, {1, 4}, {3, 4}})
        EXPECT_TRUE(edges.count(piece)) << piece.first << "-" << piece.second;
}

TEST(ConstrainedTriangulation, KeepsOnlyWhatTheOutlineEncloses) {
    // An arrow head whose notch at point 3 lies inside the convex hull (0, 1, 2).
    const Points2 arrow = points_of({{0, 0}, {2, 1}, {0, 2}, {0.5, 1}});
    const PlanarTriangulation t =
        constrained_triangulation(arrow, pairs_of({{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
    EXPECT_EQ(t.points, arrow);
    // Four outline corners with no interior point give 4 - 2 = 2 triangles; filling the notch
    // would add triangle 0, 2, 3.
    EXPECT_EQ(t.triangles.rows(), 2);
    EXPECT_DOUBLE_EQ(total_area(t), 1.5); // hull 2 minus notch 0.5
    expect_counter_clockwise(t);
}

TEST(ConstrainedTriangulation, SegmentThroughAPointIsSplitThere) {
    // Inside the outline (0, 1, 2), segment 0-4 runs through point 3.
    const Points2 p = points_of({{0, 0}, {4, 0}, {0, 4}, {1, 0.5}, {2, 1}});
    const PlanarTriangulation t =
        constrained_triangulation(p, pairs_of({{0, 1}, {1, 2}, {2, 0}, {0, 4}}));
    EXPECT_EQ(t.points, p); // nothing crosses, nothing is added
    // Half of 4 × 4: the two inner points subdivide the outline without changing its area.
    EXPECT_DOUBLE_EQ(total_area(t), 8.0);
    const auto edges = edges_of(t);
    EXPECT_TRUE(edges.count({0, 3}));
    EXPECT_TRUE(edges.count({3, 4}));
    EXPECT_FALSE(edges.count({0, 4}));
}

TEST(ConstrainedTriangulation, RefusesBadInput) {
    const Points2 p = points_of({{0, 0}, {1, 0}, {0, 1}});
    // Three points make 0 to 2 the valid indices, so 3 is the first one past the end.
    EXPECT_THROW(constrained_triangulation(p, pairs_of({{0, 3}})), TriangulationError);
    EXPECT_THROW(constrained_triangulation(p, pairs_of({{-1, 0}})), TriangulationError);
    Points2 bad = p;
    // The segment 0-1 is valid here, leaving the NaN coordinate as the only reason to throw.
    bad(1, 0) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(constrained_triangulation(bad, pairs_of({{0, 1}})), TriangulationError);
}

} // namespace
} // namespace gw
