#include "analysis/dart_path.hpp"

#include "analysis_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Positions = std::vector<std::size_t>;

std::vector<gw::Index> outer_ring(int n) {
    std::vector<gw::Index> ring;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            if (i == 0 || j == 0 || i == n || j == n)
                ring.push_back(i * (n + 1) + j);
    return ring;
}

TEST(BoundaryDistanceField, ShortestEdgePathsIndependentOfSeedOrder) {
    // 4×4 unit grid with (i,i)→(i+1,i+1) diagonals; boundary = outer ring; plus one vertex
    // that no edge reaches.
    auto grid = gw::test::flat_grid(4);
    grid.vertices.conservativeResize(26, 3);
    grid.vertices.row(25) << 9, 9, 0;
    const auto adj = gw::vertex_adjacency(grid.vertices, grid.faces);
    auto ring = outer_ring(4);
    const auto field = gw::boundary_distance_field(adj, ring);

    for (gw::Index b : ring) {
        EXPECT_EQ(field.distances[static_cast<std::size_t>(b)], 0.0);
        EXPECT_EQ(field.predecessors[static_cast<std::size_t>(b)], -1);
    }
    EXPECT_DOUBLE_EQ(field.distances[6], 1.0);  // (1,1)
    EXPECT_DOUBLE_EQ(field.distances[12], 2.0); // centre (2,2)
    // Centre: (1,1) reaches it first at 1+√2, then (1,2) = vertex 7 at exactly 2; the equal
    // offers of 11, 13 and 17 that follow do not replace it.
    EXPECT_EQ(field.predecessors[12], 7);
    EXPECT_TRUE(std::isinf(field.distances[25]));
    EXPECT_EQ(field.predecessors[25], -1);

    std::reverse(ring.begin(), ring.end());
    ring.push_back(ring.front()); // a duplicate seed changes nothing
    const auto again = gw::boundary_distance_field(adj, ring);
    EXPECT_EQ(again.distances, field.distances);
    EXPECT_EQ(again.predecessors, field.predecessors);
}

TEST(DistanceToSegment, ClampsToTheEnds) {
    const gw::Vec3 a(0, 0, 0), b(2, 0, 0);
    EXPECT_DOUBLE_EQ(gw::distance_to_segment({1, 3, 0}, a, b), 3.0);             // over the middle
    EXPECT_DOUBLE_EQ(gw::distance_to_segment({5, 4, 0}, a, b), 5.0);             // beyond the end
    EXPECT_DOUBLE_EQ(gw::distance_to_segment({-3, 0, 4}, a, b), 5.0);            // before the start
    EXPECT_DOUBLE_EQ(gw::distance_to_segment({0, 3, 4}, a, {1e-10, 0, 0}), 5.0); // degenerate
}

std::vector<gw::Vec3> line_path(int n) {
    std::vector<gw::Vec3> path;
    for (int i = 0; i < n; ++i)
        path.emplace_back(i, 0, 0);
    return path;
}

TEST(SimplifyDartPath, KeepsSevenEvenlySpacedPoints) {
    EXPECT_EQ(gw::simplify_dart_path(line_path(12)), (Positions{0, 2, 4, 6, 8, 10, 11}));
    EXPECT_EQ(gw::simplify_dart_path(line_path(5)), (Positions{0, 1, 2, 3, 4}));
    EXPECT_EQ(gw::simplify_dart_path(line_path(7)), (Positions{0, 1, 2, 3, 4, 5, 6}));

    const auto twenty = gw::simplify_dart_path(line_path(20));
    ASSERT_LE(twenty.size(), 7u);
    EXPECT_EQ(twenty.front(), 0u);
    EXPECT_EQ(twenty.back(), 19u);
    EXPECT_TRUE(std::is_sorted(twenty.begin(), twenty.end()));

    // uneven spacing: one long step swallows several targets, duplicates merge
    std::vector<gw::Vec3> uneven = line_path(8);
    uneven[7] = {100, 0, 0};
    EXPECT_EQ(gw::simplify_dart_path(uneven), (Positions{0, 7}));

    const std::vector<gw::Vec3> still(9, gw::Vec3(1, 1, 1));
    EXPECT_EQ(gw::simplify_dart_path(still), (Positions{0, 8}));
}

TEST(VertexNormalsForDart, AreaWeightedUnitNormals) {
    gw::Vertices v(4, 3);
    v << 0, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5;
    gw::Faces f(1, 3);
    f << 0, 1, 2;
    const auto n = gw::vertex_normals_for_dart(v, f);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(n.row(i).isApprox(Eigen::RowVector3d(1, 0, 0)));
    EXPECT_EQ(n.row(3), Eigen::RowVector3d(0, 0, 1)); // unused vertex

    // a fold: two faces of unequal area meeting at a right angle; the larger one dominates
    gw::Vertices w(4, 3);
    w << 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1;
    gw::Faces g(2, 3);
    g << 0, 1, 2, 0, 2, 3; // crosses (0, 0, 4) and (2, 0, 0)
    const auto m = gw::vertex_normals_for_dart(w, g);
    EXPECT_TRUE(m.row(0).isApprox(Eigen::RowVector3d(2, 0, 4).normalized()));
    EXPECT_TRUE(m.row(1).isApprox(Eigen::RowVector3d(0, 0, 1)));
}

} // namespace
