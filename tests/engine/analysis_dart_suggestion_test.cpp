#include "analysis/dart_suggestion.hpp"

#include "analysis/dart_path.hpp"
#include "analysis/risk_signals.hpp"
#include "analysis/signal_scaling.hpp"
#include "core/errors.hpp"
#include "io/stl.hpp"
#include "planar/primitives.hpp"

#include "analysis_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

using gw::DartStrategy;

// The 90th percentile of the finite boundary distances of a mesh that needs no welding.
double maximum_depth(const gw::Mesh &m) {
    const auto field = gw::boundary_distance_field(gw::vertex_adjacency(m.vertices, m.faces),
                                                   gw::boundary_vertices(m.faces));
    std::vector<double> finite;
    for (double d : field.distances)
        if (std::isfinite(d))
            finite.push_back(d);
    return gw::linear_percentile(finite, 0.9);
}

TEST(SuggestDart, DomeDartRunsFromTheRimToADeepApex) {
    const double radius = 100.0;
    const auto dome = gw::test::spherical_cap(radius, 16, 40, std::numbers::pi / 2.0);
    const gw::Points2 projected = dome.vertices.leftCols(2);
    const double depth = maximum_depth(dome);

    for (auto strategy : {DartStrategy::balanced, DartStrategy::strain, DartStrategy::curvature}) {
        SCOPED_TRACE(std::string(gw::dart_strategy_name(strategy)));
        const auto s = gw::suggest_dart(dome.vertices, dome.faces, projected, strategy, {}, {});
        ASSERT_GE(s.points.size(), 2u);
        ASSERT_LE(s.points.size(), 7u);
        ASSERT_EQ(s.normals.size(), s.points.size());
        EXPECT_NEAR(s.points.front().z(), 0.0, 1e-9); // the rim lies in z = 0
        EXPECT_EQ(s.points.back(), gw::Vec3(dome.vertices.row(s.apex_vertex).transpose()));
        EXPECT_GT(s.points.back().z(), 1.0);
        EXPECT_GE(s.geodesic_length, 0.08 * depth);
        EXPECT_TRUE(std::isfinite(s.score));
        for (std::size_t k = 0; k < s.points.size(); ++k) {
            EXPECT_NEAR(s.normals[k].norm(), 1.0, 1e-12);
            EXPECT_GT(s.normals[k].dot(s.points[k].normalized()), 0.9); // outward, like the faces
        }
        // Points follow the path outwards: the height rises from rim to apex.
        for (std::size_t k = 1; k < s.points.size(); ++k)
            EXPECT_GE(s.points[k].z(), s.points[k - 1].z() - 1e-9);
        EXPECT_GT(s.mesh_cleanup.kept_face_count, 0);
    }
}

TEST(SuggestDart, DrawnPolylinesKeepTheApexAway) {
    const auto dome = gw::test::spherical_cap(100.0, 16, 40, std::numbers::pi / 2.0);
    const gw::Points2 projected = dome.vertices.leftCols(2);
    const auto first =
        gw::suggest_dart(dome.vertices, dome.faces, projected, DartStrategy::balanced, {}, {});
    const gw::Vec3 apex = first.points.back();

    // A one-point entry is passed over; a segment through the first apex moves it.
    gw::Vertices single(1, 3);
    single.row(0) = apex.transpose();
    gw::Vertices through(2, 3);
    through.row(0) = (apex + gw::Vec3(-30, 0, 0)).transpose();
    through.row(1) = (apex + gw::Vec3(30, 0, 0)).transpose();
    const auto same = gw::suggest_dart(dome.vertices, dome.faces, projected, DartStrategy::balanced,
                                       {{single}}, {});
    EXPECT_EQ(same.apex_vertex, first.apex_vertex);
    const auto moved = gw::suggest_dart(dome.vertices, dome.faces, projected,
                                        DartStrategy::balanced, {{single, through}}, {});
    const double radius = 0.075 * 300.0; // bounding box 200 × 200 × 100, diagonal 300
    EXPECT_GE(gw::distance_to_segment(moved.points.back(), through.row(0).transpose(),
                                      through.row(1).transpose()),
              radius);
}

TEST(SuggestDart, ScoreTiesGoToTheLowestIndex) {
    // A flat grid has no curvature at all: every eligible vertex scores 0, and the first one
    // not excluded by the boundary band, (1, 1) = vertex 12, wins.
    const auto grid = gw::test::flat_grid(10);
    const auto s = gw::suggest_dart(grid.vertices, grid.faces, grid.vertices.leftCols(2),
                                    DartStrategy::curvature, {}, {});
    EXPECT_EQ(s.apex_vertex, 12);
    EXPECT_EQ(s.score, 0.0);
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points.back(), gw::Vec3(1, 1, 0));
}

std::string failure_of(const gw::Mesh &m, DartStrategy strategy,
                       const std::vector<gw::Vertices> &polylines = {}) {
    try {
        (void)gw::suggest_dart(m.vertices, m.faces, gw::local_projection(m.vertices).projected,
                               strategy, {polylines}, {});
    } catch (const gw::InputError &e) {
        return e.what();
    }
    return "no error";
}

TEST(SuggestDart, RefusesWithTheMatchingMessage) {
    gw::Mesh collapsed;
    collapsed.vertices = gw::Vertices::Zero(3, 3);
    collapsed.faces.resize(1, 3);
    collapsed.faces << 0, 1, 2;

    gw::Mesh strip = gw::test::flat_grid(1); // two triangles, every vertex on the outline

    // Every interior vertex lies within the exclusion radius (0.075 · 10√2 ≈ 1.06) of one of
    // these lines across the 10 × 10 grid.
    std::vector<gw::Vertices> lines;
    for (int y = 0; y <= 10; y += 2) {
        gw::Vertices line(2, 3);
        line << 0, y, 0, 10, y, 0;
        lines.push_back(line);
    }

    // A vertex that no face uses comes first; on a flat grid it ties with every interior
    // vertex at score 0, wins by index, and has no path to the boundary.
    const auto grid = gw::test::flat_grid(10);
    gw::Mesh stray;
    stray.vertices.resize(grid.vertices.rows() + 1, 3);
    stray.vertices.row(0) << 5.5, 5.5, 3.0;
    stray.vertices.bottomRows(grid.vertices.rows()) = grid.vertices;
    stray.faces = grid.faces.array() + 1;

    const struct {
        const char *name;
        gw::Mesh mesh;
        std::vector<gw::Vertices> polylines;
        const char *message;
    } cases[] = {
        {"collapsed", collapsed, {}, "Pattern mesh collapsed while preparing surface analysis"},
        {"closed", gw::test::octahedron(), {}, "Automatic darts require an open pattern boundary"},
        {"narrow", strip, {}, "Pattern is too narrow for an automatic dart"},
        {"covered", grid, lines, "No suitable automatic dart location was found"},
        {"stray apex", stray, {}, "Could not trace the suggested dart to the boundary"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure_of(c.mesh, DartStrategy::curvature, c.polylines), c.message) << c.name;
}

TEST(SuggestDart, RealOpenMeshFromRimToApex) {
    const auto mesh = gw::read_stl_file(GOREWRIGHT_TEST_MESHES "/hemisphere.stl");
    const auto projected = gw::local_projection(mesh.vertices).projected;
    const auto s =
        gw::suggest_dart(mesh.vertices, mesh.faces, projected, DartStrategy::balanced, {}, {});
    ASSERT_GE(s.points.size(), 2u);
    ASSERT_LE(s.points.size(), 7u);

    // The first point is a vertex of the file's outline, the last one an interior vertex.
    const auto rim = gw::boundary_vertices(mesh.faces);
    auto is_rim_point = [&](const gw::Vec3 &p) {
        return std::any_of(rim.begin(), rim.end(), [&](gw::Index v) {
            return gw::Vec3(mesh.vertices.row(v).transpose()) == p;
        });
    };
    EXPECT_TRUE(is_rim_point(s.points.front()));
    EXPECT_FALSE(is_rim_point(s.points.back()));
    EXPECT_GT(s.geodesic_length, 0.0);
    EXPECT_GT((s.points.back() - s.points.front()).norm(), 0.05);
}

} // namespace
