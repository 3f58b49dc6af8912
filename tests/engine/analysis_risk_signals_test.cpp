#include "analysis/risk_signals.hpp"

#include "analysis_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

TEST(SingularValues2x2, ClosedFormMatchesKnownValues) {
    const struct {
        double a, b, c, d, s1, s2;
    } cases[] = {
        {1, 0, 0, 1, 1, 1},
        {2, 0, 0, 1, 2, 1},
        {0.5, 0, 0, 3, 3, 0.5},
        {1, 0, 0, -1, 1, 1},                                   // mirror
        {0.6, -0.8, 0.8, 0.6, 1, 1},                           // rotation
        {1, 2, 3, 4, 5.4649857042190426, 0.36596619062625746}, // general
        {1, 1, 1, 1, 2, 0},                                    // rank one
    };
    for (const auto &c : cases) {
        const auto [s1, s2] = gw::singular_values_2x2(c.a, c.b, c.c, c.d);
        EXPECT_NEAR(s1, c.s1, 1e-12) << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_NEAR(s2, c.s2, 1e-12) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
}

TEST(FlatteningStrain, MeasuresStretchBothWaysAndIgnoresMirroring) {
    // One right triangle with legs 3 and 4 in the x-y plane, plus a vertex no face uses.
    gw::Vertices v(4, 3);
    v << 0, 0, 0, 3, 0, 0, 0, 4, 0, 9, 9, 9;
    gw::Faces f(1, 3);
    f << 0, 1, 2;
    gw::Points2 same(4, 2), stretched(4, 2), shrunk(4, 2), mirrored(4, 2), flat(4, 2);
    same << 0, 0, 3, 0, 0, 4, 0, 0;
    stretched << 0, 0, 6, 0, 0, 4, 0, 0; // twice as long in x
    shrunk << 0, 0, 1.5, 0, 0, 4, 0, 0;  // half as long in x
    mirrored << 5, 5, 5, 8, 9, 5, 0, 0;  // rotated, shifted and mirrored copy
    flat << 0, 0, 3, 0, 6, 0, 0, 0;      // collapsed onto a line: skipped
    const double ln2 = std::log(2.0);
    const struct {
        const char *name;
        const gw::Points2 &uv;
        double risk;
    } cases[] = {{"same", same, 0.0},
                 {"stretched", stretched, ln2},
                 {"shrunk", shrunk, ln2},
                 {"mirrored", mirrored, 0.0},
                 {"collapsed", flat, 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = gw::flattening_strain(v, f, c.uv);
        ASSERT_EQ(s.size(), 4u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s[static_cast<std::size_t>(k)], c.risk, 1e-12);
        EXPECT_EQ(s[3], 0.0);
    }
}

TEST(FlatteningStrain, AreaWeightedMeanOverAVertexsFaces) {
    // Two triangles sharing the edge 0–1 on the y axis: A = (0, 1, 2) on the left (area 0.5),
    // flattened twice as wide; B = (0, 3, 1) on the right (area 1), flattened congruent.
    gw::Vertices v(4, 3);
    v << 0, 0, 0, 0, 1, 0, -1, 0, 0, 2, 0, 0;
    gw::Faces f(2, 3);
    f << 0, 1, 2, 0, 3, 1;
    gw::Points2 uv(4, 2);
    uv << 0, 0, 0, 1, -2, 0, 2, 0;
    const auto s = gw::flattening_strain(v, f, uv);
    const double ln2 = std::log(2.0);
    EXPECT_NEAR(s[0], ln2 * 0.5 / 1.5, 1e-12);
    EXPECT_NEAR(s[1], ln2 * 0.5 / 1.5, 1e-12);
    EXPECT_NEAR(s[2], ln2, 1e-12);
    EXPECT_NEAR(s[3], 0.0, 1e-12);
}

TEST(RiskSignals, FlatPieceHasNoCurvatureAndNoStrain) {
    const auto grid = gw::test::flat_grid(8, 2.5);
    gw::Points2 projected = grid.vertices.leftCols(2);
    projected.col(1) *= 3.0; // a poor reference plane; the flattening must still be exact
    const auto adjacency = gw::vertex_adjacency(grid.vertices, grid.faces);
    const auto boundary = gw::boundary_vertices(grid.faces);
    EXPECT_EQ(boundary.size(), 32u);

    const auto curvature =
        gw::curvature_vertex_signal(grid.vertices, grid.faces, adjacency, boundary);
    for (double k : curvature)
        EXPECT_NEAR(k, 0.0, 1e-12);
    const auto strain = gw::lscm_vertex_strain(grid.vertices, grid.faces, projected, adjacency, {});
    for (double s : strain)
        EXPECT_NEAR(s, 0.0, 1e-9);
}

TEST(RiskSignals, SphericalCapCurvatureIsOneOverRadiusSquaredInside) {
    const double radius = 5.0;
    const int rings = 16, segments = 48;
    const auto cap = gw::test::spherical_cap(radius, rings, segments, std::numbers::pi / 2.0);
    const auto adjacency = gw::vertex_adjacency(cap.vertices, cap.faces);
    const auto boundary = gw::boundary_vertices(cap.faces);
    ASSERT_EQ(boundary.size(), static_cast<std::size_t>(segments));
    const auto curvature =
        gw::curvature_vertex_signal(cap.vertices, cap.faces, adjacency, boundary);

    const double expected = 1.0 / (radius * radius);
    for (int r = 3; r <= rings - 4; ++r) { // away from the pole fan and the rim
        const auto v = static_cast<std::size_t>(1 + (r - 1) * segments);
        EXPECT_NEAR(curvature[v], expected, 0.03 * expected) << "ring " << r;
    }
    // The rim was zeroed before smoothing (its raw deficit, about π, would dwarf the interior);
    // smoothing brings back only part of its neighbours' value.
    EXPECT_LT(curvature[boundary.front()], 0.75 * expected);
    EXPECT_GT(curvature[boundary.front()], 0.0);

    // Normalised: the dome is curved everywhere, so most of the interior scales near 1 while the
    // rim stays low; strain and balanced lie in [0, 1].
    const auto signals =
        gw::balanced_risk_signals(cap.vertices, cap.faces, cap.vertices.leftCols(2), {});
    for (std::size_t v = 0; v < signals.balanced.size(); ++v) {
        EXPECT_GE(signals.strain[v], 0.0);
        EXPECT_LE(signals.strain[v], 1.0);
        EXPECT_NEAR(signals.balanced[v],
                    std::clamp(0.45 * signals.curvature[v] + 0.55 * signals.strain[v], 0.0, 1.0),
                    1e-15);
    }
    EXPECT_GT(signals.curvature[1 + 8 * segments], 0.9);
    EXPECT_LT(signals.curvature[boundary.front()], 0.75);
}

} // namespace
