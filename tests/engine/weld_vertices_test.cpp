#include "mesh/weld_vertices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gw {
namespace {

TEST(WeldStep, FollowsTheGridPolicy) {
    struct Case {
        const char *name;
        double span;
        double largest;
        WeldGrid grid;
        double step;
    };
    const Case cases[] = {
        {"fraction of the span", 100.0, 0.0, {{1e-7, 1e-9}, 0.0}, 100.0 * 1e-7},
        {"absolute floor", 1.0, 0.0, {{1e-7, 1e-6}, 0.0}, 1e-6},
        {"floor from the largest coordinate", 1.0, 0x1p40, {{1e-8, 0.0}, 0x1p-40}, 1.0},
        {"nothing positive: one cell", 0.0, 0.0, {{1e-8, 0.0}, 0x1p-40}, 1.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(weld_step(c.span, c.largest, c.grid), c.step) << c.name;
}

// The fast rounding path and the saturating one agree with nearbyint (halves to even) on
// both sides of where they meet.
TEST(WeldKey, MatchesRoundingHalvesToEvenAcrossItsRange) {
    for (const double q : {0.5, 1.5, 2.5, -0.5, -1.5, 1e6 + 0.5, 0x1p51 - 0.5, 0x1p51 - 1.5, 0x1p51,
                           0x1p51 + 0.5, 0x1p51 + 1.5, -(0x1p51 + 0.5), 0x1p52 + 2.0})
        EXPECT_EQ(grid_key(q, 1.0), static_cast<long long>(std::nearbyint(q))) << q;
}

// Far more keys than the table was sized for: it grows, and every key keeps its vertex.
TEST(PointWelder, TableGrowsAndKeepsFirstAppearanceOrder) {
    const std::size_t count = 5000;
    PointWelder welder(0.25, 2 * count, 4);
    std::vector<Index> welded_of;
    // Points 0..count-1 on a line, then the same points again in reverse order.
    for (std::size_t i = 0; i < 2 * count; ++i) {
        const double k = static_cast<double>(i < count ? i : 2 * count - 1 - i);
        const double p[3] = {k, -0.5 * k, 3.0};
        welded_of.push_back(welder.add(p));
    }
    const PointWeld weld = welder.take();
    ASSERT_EQ(weld.first_points.size(), count);
    ASSERT_EQ(weld.first_positions.size(), 3 * count);
    for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(weld.first_points[k], static_cast<Index>(k));
        EXPECT_EQ(weld.first_positions[3 * k], static_cast<double>(k));
        EXPECT_EQ(welded_of[k], static_cast<Index>(k));
        EXPECT_EQ(welded_of[2 * count - 1 - k], static_cast<Index>(k));
    }
}

// Vertices 3 and 4 sit within a grid cell of vertices 1 and 0:
//
//   2          (0, 1)
//   |  .
//   0--1       (0, 0) (1, 0); 3 ≈ 1, 4 ≈ 0
TEST(WeldVertices, FirstVertexKeepsItsPositionAndPlanePoint) {
    Vertices vertices(5, 3);
    vertices << 0, 0, 0, 1, 0, 0, 0, 1, 0, 1 + 1e-9, 0, 0, 1e-9, 0, 0;
    Faces faces(3, 3);
    faces << 0, 1, 2, 4, 3, 2, 0, 4, 2; // the last loses a corner
    Points2 plane(5, 2);
    plane << 0, 0, 10, 0, 0, 10, 11, 0, 1, 0;
    const WeldedMesh welded = weld_vertices(vertices, faces, &plane, {{1e-7, 1e-7}, 0.0});

    EXPECT_EQ(welded.welded_of, (std::vector<Index>{0, 1, 2, 1, 0}));
    ASSERT_EQ(welded.vertices.rows(), 3);
    EXPECT_EQ(welded.vertices.row(1), vertices.row(1));
    EXPECT_EQ(welded.plane_points.row(1), plane.row(1));
    ASSERT_EQ(welded.faces.rows(), 2);
    EXPECT_EQ(welded.faces.row(1), (Eigen::Matrix<Index, 1, 3>(0, 1, 2)));
    EXPECT_EQ(welded.step, bounding_diagonal(vertices) * 1e-7);

    const WeldedMesh without_plane = weld_vertices(vertices, faces, nullptr, {{1e-7, 1e-7}, 0.0});
    EXPECT_EQ(without_plane.plane_points.rows(), 0);
    EXPECT_EQ(without_plane.faces, welded.faces);
}

} // namespace
} // namespace gw
