#include "analysis/pattern_risk.hpp"

#include "analysis_fixtures.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <numeric>

namespace {

TEST(PatternRisk, DomeValuesFollowRequestVerticesAndSpreadByRank) {
    auto dome = gw::test::spherical_cap(100.0, 12, 32, std::numbers::pi / 2.0);
    const gw::Index n = dome.vertices.rows();
    // A second display vertex at the position of vertex 40, used by one face in its place, and
    // one face given the opposite winding: neither may change the answer.
    dome.vertices.conservativeResize(n + 1, 3);
    dome.vertices.row(n) = dome.vertices.row(40);
    gw::Faces faces = dome.faces;
    for (gw::Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (faces(f, k) == 40) {
                faces(f, k) = n;
                f = faces.rows() - 1;
                break;
            }
    std::swap(faces(100, 1), faces(100, 2));
    const gw::Points2 projected = dome.vertices.leftCols(2);

    const auto risk = gw::pattern_risk(dome.vertices, faces, projected, {});
    ASSERT_EQ(risk.values.size(), static_cast<std::size_t>(n + 1));
    EXPECT_EQ(risk.values[static_cast<std::size_t>(n)], risk.values[40]);
    EXPECT_EQ(risk.analysis_vertex_count, n);
    EXPECT_EQ(risk.face_count, dome.faces.rows());
    EXPECT_EQ(risk.orientation_components, 1);
    EXPECT_EQ(risk.display_range[0], 0.0);
    EXPECT_EQ(risk.display_range[1], 1.0);
    EXPECT_LE(risk.raw_balanced_range[0], risk.raw_balanced_range[1]);
    EXPECT_GT(risk.maximum_curvature, 0.0);
    EXPECT_LE(risk.maximum_curvature, 1.0);
    EXPECT_LE(risk.maximum_strain, 1.0);
    // ranks spread evenly: their mean over the analysis vertices is one half
    const double mean =
        std::accumulate(risk.values.begin(), risk.values.end() - 1, 0.0) / static_cast<double>(n);
    EXPECT_NEAR(mean, 0.5, 1e-9);

    const auto plain =
        gw::pattern_risk(dome.vertices.topRows(n), dome.faces, projected.topRows(n), {});
    EXPECT_NEAR(plain.maximum_strain, risk.maximum_strain, 1e-9);
    EXPECT_NEAR(plain.raw_balanced_range[0], risk.raw_balanced_range[0], 1e-9);
    EXPECT_NEAR(plain.raw_balanced_range[1], risk.raw_balanced_range[1], 1e-9);
}

} // namespace
