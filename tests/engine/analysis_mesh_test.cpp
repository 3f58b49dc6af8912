#include "analysis/analysis_mesh.hpp"

#include "core/errors.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<gw::Index, double>>;

Pairs neighbours_of(const gw::VertexAdjacency &adjacency, gw::Index v) {
    Pairs out;
    for (const auto &n : adjacency.neighbours(v))
        out.emplace_back(n.vertex, n.length);
    return out;
}

TEST(WeldAnalysisMesh, MergesSameKeyAndDropsCollapsedFaces) {
    // 0 1 2 form a triangle; 3 sits on 1 within the weld step (span √2 → step 1.4e-7);
    // 4 is a clear new point. Face (1, 3, 2) collapses once 3 becomes 1.
    gw::Vertices v(5, 3);
    v << 0, 0, 0, 1, 0, 0, 0, 1, 0, 1 + 2e-8, 0, 0, 1, 1, 0;
    gw::Faces f(3, 3);
    f << 0, 1, 2, 1, 3, 2, 3, 4, 2;
    gw::Points2 p(5, 2);
    p << 0, 0, 10, 0, 0, 10, 99, 99, 10, 10;

    const auto m = gw::weld_analysis_mesh(v, f, p);
    EXPECT_EQ(m.display_to_welded, (std::vector<gw::Index>{0, 1, 2, 1, 3}));
    ASSERT_EQ(m.vertices.rows(), 4);
    ASSERT_EQ(m.faces.rows(), 2);
    EXPECT_EQ(m.faces.row(0), (Eigen::RowVector3<gw::Index>(0, 1, 2)));
    EXPECT_EQ(m.faces.row(1), (Eigen::RowVector3<gw::Index>(1, 3, 2)));
    // the first vertex of a key brings its position and plane point
    EXPECT_EQ(m.vertices.row(1), v.row(1));
    EXPECT_EQ(m.projected.row(1), p.row(1));
    EXPECT_EQ(m.projected.row(3), p.row(4));
}

TEST(WeldAnalysisMesh, TinyMeshUsesAbsoluteFloor) {
    // span 1e-9 → step 1e-8: all three corners fall into one key and the face collapses.
    gw::Vertices v(3, 3);
    v << 0, 0, 0, 1e-9, 0, 0, 0, 1e-9, 0;
    gw::Faces f(1, 3);
    f << 0, 1, 2;
    try {
        (void)gw::weld_analysis_mesh(v, f, gw::Points2::Zero(3, 2));
        FAIL() << "expected InputError";
    } catch (const gw::InputError &e) {
        EXPECT_STREQ(e.what(), "Pattern mesh collapsed while preparing surface analysis");
    }
}

TEST(VertexAdjacency, FirstMetOrderSymmetricLengthsAndShortEdgesSkipped) {
    // Faces (0,1,2), (2,1,3); vertex 4 coincides with 3 and shares face (3,1,4)'s tiny edge.
    gw::Vertices v(6, 3);
    v << 0, 0, 0, 3, 0, 0, 0, 4, 0, 3, 4, 0, 3, 4, 1e-13, 9, 9, 9;
    gw::Faces f(3, 3);
    f << 0, 1, 2, 2, 1, 3, 3, 1, 4;
    const auto adj = gw::vertex_adjacency(v, f);
    ASSERT_EQ(adj.vertex_count(), 6);
    EXPECT_EQ(neighbours_of(adj, 0), (Pairs{{1, 3.0}, {2, 4.0}}));
    EXPECT_EQ(neighbours_of(adj, 1), (Pairs{{0, 3.0}, {2, 5.0}, {3, 4.0}, {4, 4.0}}));
    EXPECT_EQ(neighbours_of(adj, 2), (Pairs{{1, 5.0}, {0, 4.0}, {3, 3.0}}));
    EXPECT_EQ(neighbours_of(adj, 3), (Pairs{{1, 4.0}, {2, 3.0}}));
    EXPECT_EQ(neighbours_of(adj, 4), (Pairs{{1, 4.0}})); // 3–4 is shorter than 1e-12
    EXPECT_TRUE(adj.neighbours(5).empty());              // used by no face
}

} // namespace
