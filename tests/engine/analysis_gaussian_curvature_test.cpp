#include "analysis/gaussian_curvature.hpp"

#include "analysis_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace {

constexpr double kPi = std::numbers::pi;

TEST(GaussianCurvature, FlatInteriorVertexHasNoDeficit) {
    const auto grid = gw::test::flat_grid(2);
    const auto k = gw::gaussian_curvature(grid.vertices, grid.faces);
    ASSERT_EQ(k.size(), 9u);
    EXPECT_NEAR(k[4], 0.0, 1e-12);                   // centre: six corners summing to 2π
    EXPECT_NEAR(k[0], 2.0 * kPi - kPi / 2.0, 1e-12); // corner: one right angle
    EXPECT_NEAR(k[1], kPi, 1e-12);                   // edge midpoint: half turn
}

TEST(GaussianCurvature, DeficitsMatchGaussBonnet) {
    // Octahedron: four equilateral corners at each vertex, deficit 2π/3, total 4π.
    const auto oct = gw::test::octahedron();
    const auto k = gw::gaussian_curvature(oct.vertices, oct.faces);
    for (double x : k)
        EXPECT_NEAR(x, 2.0 * kPi / 3.0, 1e-12);

    // A finer closed surface: two caps glued at the equator would be awkward; a cap's interior
    // deficits sum to roughly its area / R² instead (Gauss–Bonnet with the rim left out).
    const double radius = 2.0;
    const auto cap = gw::test::spherical_cap(radius, 24, 48, kPi / 3.0);
    const auto kc = gw::gaussian_curvature(cap.vertices, cap.faces);
    const double interior = std::accumulate(kc.begin(), kc.end() - 48, 0.0);
    // Interior vertices represent the cap up to half a ring short of the rim.
    const double polar = kPi / 3.0 * (23.5 / 24.0);
    const double expected = 2.0 * kPi * (1.0 - std::cos(polar));
    EXPECT_NEAR(interior, expected, 0.02 * expected);
}

TEST(GaussianCurvature, UnusedAndDegenerateVerticesStayFinite) {
    gw::Vertices v(5, 3);
    v << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 7, 7, 7; // vertex 3 coincides with 2; 4 unused
    gw::Faces f(2, 3);
    f << 0, 1, 2, 2, 3, 1;
    const auto k = gw::gaussian_curvature(v, f);
    for (double x : k)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_DOUBLE_EQ(k[4], 2.0 * kPi);
}

} // namespace
