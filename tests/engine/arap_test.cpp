// The length-keeping flattening: a developable strip stays an isometry, a cap loses much of its
// conformal stretch, the two pieces of a saddle cut by a seam agree along it, and a request for
// the conformal map logs nothing of the refinement.

#include "flatten/arap.hpp"
#include "mesh/components.hpp"
#include "mesh/remove_unreferenced.hpp"
#include "pipeline/cut_pattern_mesh.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include "flatten_fixtures.hpp"
#include "logged_stages.hpp"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace gw {
namespace {

using test::bool_field;
using test::collect;
using test::double_field;
using test::int_field;
using test::LoggedStage;

struct Unwrapped {
    UnwrapResult result;
    std::vector<LoggedStage> log;
};

Unwrapped unwrap(const Mesh &mesh, Flattening flattening) {
    UnwrapInput input;
    input.vertices = mesh.vertices;
    input.faces = mesh.faces;
    input.flattening = flattening;
    Unwrapped r;
    r.result = unwrap_pattern(input, collect(r.log));
    return r;
}

// Per output triangle, max(s1, 1/s2) of the map from its 3-D triangle to its flat one (s1 ≥ s2
// its singular values), from the two first fundamental forms: s² are the eigenvalues of
// G3⁻¹·G2. Needs the triangles' corners to be vertex-map points (no wedge).
std::vector<double> stretches(const UnwrapResult &r) {
    std::vector<Vec3> source_of(r.output.points.size());
    for (const VertexMapEntry &e : r.vertex_map)
        source_of[static_cast<std::size_t>(e.flat)] = e.source;
    std::vector<double> out;
    for (const auto &t : r.output.triangles) {
        const Vec3 p0 = source_of[static_cast<std::size_t>(t[0])];
        const Vec3 e1 = source_of[static_cast<std::size_t>(t[1])] - p0;
        const Vec3 e2 = source_of[static_cast<std::size_t>(t[2])] - p0;
        const Vec2 q0 = r.output.points[static_cast<std::size_t>(t[0])];
        const Vec2 f1 = r.output.points[static_cast<std::size_t>(t[1])] - q0;
        const Vec2 f2 = r.output.points[static_cast<std::size_t>(t[2])] - q0;
        Eigen::Matrix2d g3, g2;
        g3 << e1.dot(e1), e1.dot(e2), e1.dot(e2), e2.dot(e2);
        g2 << f1.dot(f1), f1.dot(f2), f1.dot(f2), f2.dot(f2);
        const Eigen::Matrix2d m = g3.inverse() * g2;
        const double half_trace = 0.5 * m.trace();
        const double root = std::sqrt(std::max(half_trace * half_trace - m.determinant(), 0.0));
        const double s1 = std::sqrt(half_trace + root);
        const double s2 = std::sqrt(std::max(half_trace - root, 0.0));
        out.push_back(std::max(s1, 1.0 / s2));
    }
    return out;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (at - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

// Half a cylinder of radius 3 and height 8 around the z axis: `segments` rulings over the half
// turn, `rows` bands up it. Every band between two rulings is a flat rectangle, so the strip
// can lie flat without any stretch.
Mesh half_cylinder(int segments, int rows) {
    Mesh m;
    m.vertices.resize((segments + 1) * (rows + 1), 3);
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= segments; ++j) {
            const double phi = std::numbers::pi * j / segments;
            m.vertices.row(i * (segments + 1) + j) << 3.0 * std::cos(phi), 3.0 * std::sin(phi),
                8.0 * i / rows;
        }
    m.faces.resize(2 * segments * rows, 3);
    Index f = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < segments; ++j) {
            const Index a = i * (segments + 1) + j, b = a + 1, d = a + segments + 1, c = d + 1;
            m.faces.row(f++) << a, b, c;
            m.faces.row(f++) << a, c, d;
        }
    return m;
}

// z = 0.4·(x² − y²) over an irregular grid of [-1, 1]².
Mesh saddle(int cells) {
    Mesh m = test::flat_grid(cells, cells, 2.0, 2.0);
    for (Index v = 0; v < m.vertices.rows(); ++v) {
        const double x = m.vertices(v, 0) - 1.0;
        const double y = m.vertices(v, 1) - 1.0;
        m.vertices.row(v) << x, y, 0.4 * (x * x - y * y);
    }
    return m;
}

TEST(Arap, DevelopableStripKeepsItsLengthsWithEitherFlattening) {
    const Mesh strip = half_cylinder(24, 6);
    for (const Flattening flattening : {Flattening::lscm, Flattening::arap}) {
        const Unwrapped run = unwrap(strip, flattening);
        const std::vector<double> s = stretches(run.result);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(strip.faces.rows()));
        EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 1.0, 1e-6)
            << (flattening == Flattening::arap ? "arap" : "lscm");
    }
}

TEST(Arap, CapLosesMostOfItsConformalStretchWithoutFlips) {
    // A cap reaching 70° from the pole: conformal maps blow its rim up.
    const Mesh cap = test::spherical_cap(5.0, 14, 48, 70.0 * std::numbers::pi / 180.0);
    const Unwrapped lscm = unwrap(cap, Flattening::lscm);
    const Unwrapped arap = unwrap(cap, Flattening::arap);
    const std::vector<double> lscm_stretch = stretches(lscm.result);
    const std::vector<double> arap_stretch = stretches(arap.result);
    // A cap cannot lie flat, so some stretch stays (about 1.17 at the 95th percentile here,
    // where the conformal map has 1.22); the median falls from 1.15 to 1.09.
    for (const double p : {0.5, 0.95, 1.0}) {
        const double conformal = percentile(lscm_stretch, p);
        const double rigid = percentile(arap_stretch, p);
        EXPECT_LT(rigid - 1.0, 0.85 * (conformal - 1.0))
            << p << ": " << conformal << " → " << rigid;
    }

    const LoggedStage *refined = test::first_stage(arap.log, "component.arap");
    ASSERT_NE(refined, nullptr);
    EXPECT_EQ(test::names(refined->values),
              (std::vector<std::string>{
                  "iterations", "initial_energy", "final_energy", "start_flips", "refined_flips",
                  "new_flips", "shortened_steps", "halvings", "final_flips", "kept_start"}));
    EXPECT_GE(int_field(refined->values, "iterations"), 1);
    EXPECT_LE(int_field(refined->values, "iterations"), kArapMaxIterations);
    EXPECT_EQ(int_field(refined->values, "final_flips"), 0);
    const double initial = std::get<double>(find_field(refined->values, "initial_energy")->data);
    const double final = std::get<double>(find_field(refined->values, "final_energy")->data);
    EXPECT_LT(final, initial);

    // Same total area as the surface: the rescale stays.
    double area_3d = 0.0, area_2d = 0.0;
    for (Index f = 0; f < cap.faces.rows(); ++f)
        area_3d +=
            0.5 * (cap.vertices.row(cap.faces(f, 1)) - cap.vertices.row(cap.faces(f, 0)))
                      .cross(cap.vertices.row(cap.faces(f, 2)) - cap.vertices.row(cap.faces(f, 0)))
                      .norm();
    for (const auto &t : arap.result.output.triangles) {
        Points2 corners(3, 2);
        for (int k = 0; k < 3; ++k)
            corners.row(k) = arap.result.output.points[static_cast<std::size_t>(t[k])].transpose();
        Faces one(1, 3);
        one << 0, 1, 2;
        area_2d += std::abs(test::signed_area(corners, one, 0));
    }
    EXPECT_NEAR(area_2d, area_3d, 1e-9 * area_3d);
}

TEST(Arap, ConformalRequestLogsNoRefinement) {
    const Unwrapped run = unwrap(test::flat_grid(3, 4, 4.0, 3.0), Flattening::lscm);
    for (const LoggedStage &line : run.log)
        EXPECT_EQ(line.stage.find("arap"), std::string::npos) << line.stage;
}

TEST(Arap, SaddlePiecesAgreeAlongTheirSeam) {
    // The saddle cut across the middle along x = 0, then each piece unwrapped on its own.
    const Mesh surface = saddle(24);
    CutMeshInput cut_input;
    cut_input.vertices = surface.vertices;
    cut_input.faces = surface.faces;
    std::vector<Vec3> line;
    for (int k = 0; k <= 12; ++k) {
        const double y = -1.2 + 2.4 * k / 12;
        line.emplace_back(0.0, y, -0.4 * y * y);
    }
    cut_input.cuts.polylines = {{line, std::nullopt}};
    const CutMeshResult cut = cut_pattern_mesh(cut_input, {});
    EdgeKeySet cut_keys(cut.cut_edges.begin(), cut.cut_edges.end());
    const auto pieces = component_faces(cut.faces, cut_keys);
    ASSERT_EQ(pieces.size(), 2u);

    std::vector<std::map<std::array<double, 3>, Vec2>> flat_of(2);
    for (std::size_t p = 0; p < 2; ++p) {
        Faces faces(static_cast<Index>(pieces[p].size()), 3);
        for (std::size_t i = 0; i < pieces[p].size(); ++i)
            faces.row(static_cast<Index>(i)) = cut.faces.row(pieces[p][i]);
        const Unreferenced piece = remove_unreferenced(cut.vertices, faces);
        const Unwrapped run = unwrap({piece.vertices, piece.faces}, Flattening::arap);
        ASSERT_EQ(run.result.island_count, 1);
        for (const VertexMapEntry &e : run.result.vertex_map)
            flat_of[p][{e.source.x(), e.source.y(), e.source.z()}] =
                run.result.output.points[static_cast<std::size_t>(e.flat)];
    }

    double seam[2] = {0.0, 0.0};
    double worst_edge = 0.0;
    std::size_t seam_edges = 0;
    for (const EdgeKey &key : cut.cut_edges) {
        const Vec3 a = cut.vertices.row(key.a).transpose();
        const Vec3 b = cut.vertices.row(key.b).transpose();
        double length[2];
        for (std::size_t p = 0; p < 2; ++p) {
            const auto fa = flat_of[p].find({a.x(), a.y(), a.z()});
            const auto fb = flat_of[p].find({b.x(), b.y(), b.z()});
            ASSERT_TRUE(fa != flat_of[p].end() && fb != flat_of[p].end());
            length[p] = (fa->second - fb->second).norm();
            seam[p] += length[p];
        }
        worst_edge = std::max(worst_edge, std::abs(length[0] - length[1]) / length[0]);
        ++seam_edges;
    }
    ASSERT_GT(seam_edges, 10u);
    // The two seam lines agree within 1 % (here within 1e-4); single edges near the seam's
    // ends differ by up to about 2 %.
    EXPECT_NEAR(seam[1] / seam[0], 1.0, 0.01);
    EXPECT_LT(worst_edge, 0.03);
}

TEST(Arap, TheRefinementNeverTurnsAFaceOverAndNeverFallsBack) {
    // A cap reaching 165° from the pole is nearly a closed sphere: its conformal map is valid but
    // squeezes the pole into a tiny disc, and free steps of the refinement would fold triangles
    // over. Each step stops short of that instead, so the refinement is kept, not the start.
    const Mesh cap = test::spherical_cap(1.0, 12, 24, 165.0 * std::numbers::pi / 180.0);
    const Unwrapped arap = unwrap(cap, Flattening::arap);
    const LoggedStage *refined = test::first_stage(arap.log, "component.arap");
    ASSERT_NE(refined, nullptr);
    EXPECT_EQ(int_field(refined->values, "start_flips"), 0);
    EXPECT_GT(int_field(refined->values, "shortened_steps"), 0);
    // A face squeezed towards nothing step after step may end a rounding error past it: the
    // halving back towards the start still catches that.
    EXPECT_LE(int_field(refined->values, "halvings"), 1);
    EXPECT_EQ(int_field(refined->values, "final_flips"), 0);
    EXPECT_FALSE(bool_field(refined->values, "kept_start"));
    EXPECT_LT(double_field(refined->values, "final_energy"),
              double_field(refined->values, "initial_energy"));
    // The pattern itself: every triangle keeps the orientation of the others.
    const PatternOutput &out = arap.result.output;
    Index negative = 0, positive = 0;
    for (const auto &t : out.triangles) {
        const Vec2 a = out.points[static_cast<std::size_t>(t[0])];
        const Vec2 b = out.points[static_cast<std::size_t>(t[1])];
        const Vec2 c = out.points[static_cast<std::size_t>(t[2])];
        const double doubled = (b - a).x() * (c - a).y() - (b - a).y() * (c - a).x();
        (doubled > 0.0 ? positive : negative) += 1;
    }
    EXPECT_EQ(std::min(positive, negative), 0);
}

TEST(Arap, RefinementOfAnIsometryChangesNothingButTheRescale) {
    // A flat grid given as its own start: already rigid, so no iteration moves it.
    const Mesh grid = test::flat_grid(3, 4, 4.0, 3.0);
    const ArapRefinement r = refine_arap(grid.vertices, grid.faces, test::xy_of(grid.vertices));
    EXPECT_EQ(r.status, "ok");
    EXPECT_LE(r.iteration_count, 1);
    EXPECT_NEAR(r.final_energy, 0.0, 1e-20);
    EXPECT_LE((r.uv - test::xy_of(grid.vertices)).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(Arap, MirroredStartStaysMirroredAndRigid) {
    // The grid's start is its mirror image at twice the size: the rest shapes take the start's
    // orientation, so the result is the mirrored grid at its own size, nothing flipped.
    const Mesh grid = test::flat_grid(3, 4, 4.0, 3.0);
    Points2 start = 2.0 * test::xy_of(grid.vertices);
    start.col(0) *= -1.0;
    const ArapRefinement r = refine_arap(grid.vertices, grid.faces, start);
    EXPECT_EQ(r.status, "ok");
    EXPECT_EQ(r.final_flip_count, 0);
    EXPECT_EQ(r.halving_count, 0);
    EXPECT_NEAR(r.final_energy, 0.0, 1e-12);
    for (Index f = 0; f < grid.faces.rows(); ++f) {
        EXPECT_LT(test::signed_area(r.uv, grid.faces, f), 0.0);
        for (int k = 0; k < 3; ++k) {
            const Index a = grid.faces(f, k), b = grid.faces(f, (k + 1) % 3);
            EXPECT_NEAR((r.uv.row(a) - r.uv.row(b)).norm(),
                        (grid.vertices.row(a) - grid.vertices.row(b)).norm(), 1e-9);
        }
    }
}

TEST(Arap, NoUsableFaceLeavesTheStartAlone) {
    // Three points on a line: no face has an area to keep.
    Mesh line;
    line.vertices.resize(3, 3);
    line.vertices << 0, 0, 0, 1, 0, 0, 2, 0, 0;
    line.faces.resize(1, 3);
    line.faces << 0, 1, 2;
    const Points2 start = test::xy_of(line.vertices);
    const ArapRefinement r = refine_arap(line.vertices, line.faces, start);
    EXPECT_EQ(r.status, "no-usable-face");
    EXPECT_EQ(r.uv, start);
}

} // namespace
} // namespace gw
