#include "flatten/lscm.hpp"
#include "runtime/solver_runtime.hpp"

#include "flatten/boundary_loop.hpp"
#include "flatten/farthest_pair.hpp"
#include "io/stl.hpp"
#include "planar/primitives.hpp"

#include "flatten_fixtures.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace gw {
namespace {

using test::dome;
using test::flat_grid;
using test::signed_area;
using test::xy_of;

/// The gradient of the conformal energy Σ_T area_T·(½|J|² − det J), built face by face from
/// each face's own orthonormal frame (independent of the cotangent/boundary-edge assembly).
/// Rows are vertices, columns ∂E/∂u and ∂E/∂v.
Points2 energy_gradient(const Vertices &vertices, const Faces &faces, const Points2 &uv) {
    Points2 gradient = Points2::Zero(vertices.rows(), 2);
    for (Index f = 0; f < faces.rows(); ++f) {
        const Vec3 p0 = vertices.row(faces(f, 0)).transpose();
        const Vec3 e1 = vertices.row(faces(f, 1)).transpose() - p0;
        const Vec3 e2 = vertices.row(faces(f, 2)).transpose() - p0;
        const Vec3 normal = e1.cross(e2);
        const double area = 0.5 * normal.norm();
        if (area == 0.0)
            continue;
        // Frame (x along e1, y = n × x): the face turns counter-clockwise in it.
        const Vec3 x = e1.normalized();
        const Vec3 y = normal.normalized().cross(x);
        Eigen::Matrix2d edges;
        edges << e1.dot(x), e2.dot(x), e1.dot(y), e2.dot(y);
        // grad(s) = G · (s0, s1, s2) for a linear s on the face.
        const Eigen::Matrix2d inv_t = edges.transpose().inverse();
        Eigen::Matrix<double, 2, 3> g;
        g.col(1) = inv_t.col(0);
        g.col(2) = inv_t.col(1);
        g.col(0) = -g.col(1) - g.col(2);
        Eigen::Vector3d u, v;
        for (int k = 0; k < 3; ++k) {
            u(k) = uv(faces(f, k), 0);
            v(k) = uv(faces(f, k), 1);
        }
        Eigen::Matrix2d rot; // det[a b] = aᵀ·rot·b
        rot << 0, 1, -1, 0;
        const Eigen::Vector3d du = area * (g.transpose() * (g * u) - g.transpose() * rot * g * v);
        const Eigen::Vector3d dv =
            area * (g.transpose() * (g * v) - g.transpose() * rot.transpose() * g * u);
        for (int k = 0; k < 3; ++k) {
            gradient(faces(f, k), 0) += du(k);
            gradient(faces(f, k), 1) += dv(k);
        }
    }
    return gradient;
}

TEST(SolveLscm, FlatPieceComesBackAsItself) {
    const Mesh m = flat_grid(4, 5, 30.0, 20.0);
    const Points2 own = xy_of(m.vertices);
    const Index last = m.vertices.rows() - 1;
    const Points2 uv =
        solve_lscm(m.vertices, m.faces, {{0, own.row(0).transpose()}, {last, own.row(last)}});
    EXPECT_LT((uv - own).cwiseAbs().maxCoeff(), 1e-9 * 30.0);
}

// The sign convention: faces wound clockwise seen from +z come out as the mirror image of the
// piece across the line through the pins, because the map keeps each face's own orientation.
TEST(SolveLscm, ReversedWindingGivesTheMirrorImage) {
    Mesh m = flat_grid(4, 5, 30.0, 20.0);
    m.faces.col(1).swap(m.faces.col(2));
    const Points2 own = xy_of(m.vertices);
    const Index a = 0, b = m.vertices.rows() - 1;
    const Points2 uv = solve_lscm(m.vertices, m.faces, {{a, own.row(a)}, {b, own.row(b)}});
    const Vec2 pa = own.row(a), d = (own.row(b) - own.row(a)).normalized();
    for (Index i = 0; i < own.rows(); ++i) {
        const Vec2 r = own.row(i).transpose() - pa;
        const Vec2 mirrored = pa + 2.0 * r.dot(d) * d - r;
        EXPECT_LT((uv.row(i).transpose() - mirrored).norm(), 1e-9 * 30.0) << "vertex " << i;
    }
    for (Index f = 0; f < m.faces.rows(); ++f)
        EXPECT_GT(signed_area(uv, m.faces, f), 0.0);
}

// A curved piece has no exact conformal flattening; the solve must still be the minimiser:
// pins at their targets, zero energy gradient at every free vertex, and no face flipped. The
// generated dome and a scanned open cap (irregular triangles), pinned at the farthest pair of
// boundary vertices of their best-fit plane projection as the island flattening pins them.
TEST(SolveLscm, CurvedPiecesAreTheEnergyMinimiserWithoutFlips) {
    const std::vector<std::pair<const char *, Mesh>> meshes = {
        {"dome", dome(12, 40, 50.0)},
        {"hemisphere.stl", read_stl_file(GOREWRIGHT_TEST_MESHES "/hemisphere.stl")},
    };
    for (const auto &[name, m] : meshes) {
        const Points2 projected = local_projection(m.vertices).projected;
        const std::vector<Index> loop = boundary_loop(m.faces);
        ASSERT_GE(loop.size(), 2u) << name;
        const auto [i, j] = farthest_loop_pair(loop, projected);
        const Index a = loop[i], b = loop[j];
        const Vec2 ta = projected.row(a), tb = projected.row(b);
        const Points2 uv = solve_lscm(m.vertices, m.faces, {{a, ta}, {b, tb}});
        EXPECT_EQ(Vec2(uv.row(a)), ta) << name;
        EXPECT_EQ(Vec2(uv.row(b)), tb) << name;

        const Points2 grad = energy_gradient(m.vertices, m.faces, uv);
        // A vertex's gradient is a sum of terms of the size of |uv| (the energy is quadratic
        // and scale-free), so compare with that.
        const double scale = uv.cwiseAbs().maxCoeff();
        double worst = 0.0;
        for (Index v = 0; v < grad.rows(); ++v)
            if (v != a && v != b)
                worst = std::max(worst, grad.row(v).norm());
        EXPECT_LT(worst, 1e-9 * scale) << name;
        Index flipped = 0;
        for (Index f = 0; f < m.faces.rows(); ++f)
            flipped += signed_area(uv, m.faces, f) > 0.0 ? 0 : 1;
        EXPECT_EQ(flipped, 0) << name;
    }
}

// Collapsed faces and vertices without faces must not make the system singular.
TEST(SolveLscm, DegenerateFacesAndLooseVerticesStayWellPosed) {
    Mesh m = flat_grid(3, 3, 9.0, 9.0);
    const Index n = m.vertices.rows();
    m.vertices.conservativeResize(n + 3, 3);
    m.vertices.row(n) << 50.0, 50.0, 0.0;      // used by no face
    m.vertices.row(n + 1) << 4.0, 4.0, 0.0;    // only on collapsed faces
    m.vertices.row(n + 2) = m.vertices.row(5); // a second copy of vertex 5
    const Index f = m.faces.rows();
    m.faces.conservativeResize(f + 3, 3);
    m.faces.row(f) << 5, 5, 6; // repeated corner
    m.faces.row(f + 1) << n + 1, n + 1, n + 1;
    m.faces.row(f + 2) << 5, n + 2, 6; // two corners at the same point
    Points2 rest = Points2::Constant(n + 3, 2, 7.0);
    const Points2 own = xy_of(m.vertices);
    const Points2 uv = solve_lscm(m.vertices, m.faces, {{0, own.row(0)}, {15, own.row(15)}}, rest);
    ASSERT_TRUE(uv.allFinite());
    EXPECT_LT((uv.topRows(n) - own.topRows(n)).cwiseAbs().maxCoeff(), 1e-9 * 9.0);
    for (Index v : {n, n + 1, n + 2})
        EXPECT_EQ(Vec2(uv.row(v)), Vec2(7.0, 7.0));
    // Without rest positions they sit at the origin.
    const Points2 plain = solve_lscm(m.vertices, m.faces, {{0, own.row(0)}, {15, own.row(15)}});
    EXPECT_EQ(Vec2(plain.row(n)), Vec2(0.0, 0.0));
}

TEST(SolveLscm, RefusesProblemsWithoutAUniqueMinimiser) {
    const Mesh m = flat_grid(2, 2, 4.0, 4.0);
    const Vec2 t(0.0, 0.0), s(1.0, 0.0);
    struct Case {
        const char *name;
        Faces faces;
        std::vector<LscmPin> pins;
    };
    Faces two_pieces(2, 3); // two triangles meeting at vertex 4 only
    two_pieces << 0, 1, 4, 4, 5, 8;
    const std::vector<Case> cases = {
        {"one pin", m.faces, {{0, t}}},
        {"one vertex pinned twice", m.faces, {{0, t}, {0, t}}},
        {"same vertex, two targets", m.faces, {{0, t}, {0, s}}},
        {"pin out of range", m.faces, {{0, t}, {9, s}}},
        {"face index out of range", (Faces(1, 3) << 0, 1, 9).finished(), {{0, t}, {1, s}}},
        {"pieces joined at a vertex, one pin each", two_pieces, {{0, t}, {8, s}}},
    };
    for (const Case &c : cases)
        EXPECT_THROW(solve_lscm(m.vertices, c.faces, c.pins), LscmError) << c.name;
}

// Requests are solved on several threads at once: each solve must come out as it does alone
// (the factorisation, its allocator and the BLAS under it share nothing between calls).
TEST(SolveLscm, ConcurrentSolvesAgreeWithASolveAlone) {
    const Mesh m = dome(30, 120, 100.0);
    const Index a = 1 + 29 * 120, b = a + 60;
    const std::vector<LscmPin> pins{{a, Vec2(-100.0, 0.0)}, {b, Vec2(100.0, 0.0)}};
    const Points2 alone = solve_lscm(m.vertices, m.faces, pins);
    std::vector<double> worst(4, 0.0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < worst.size(); ++t)
        threads.emplace_back([&, t] {
            try {
                for (int r = 0; r < 3; ++r) {
                    const Points2 uv = solve_lscm(m.vertices, m.faces, pins);
                    worst[t] = std::max(worst[t], (uv - alone).cwiseAbs().maxCoeff());
                }
            } catch (const std::exception &) {
                worst[t] = std::numeric_limits<double>::infinity();
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (double w : worst)
        EXPECT_LE(w, 1e-12 * 100.0);
}

TEST(SolveLscm, RepeatedSolvesReuseTheirMemoryExactly) {
    // Large enough for the solver's mapped blocks (4 MiB and more), which are kept and handed
    // out again: a smaller solve in between takes some of them, the large one gets them back
    // or takes warmed ones.
    const Mesh large = dome(120, 200, 100.0);
    const Mesh small = dome(30, 120, 100.0);
    const auto pins_of = [](Index rings, Index segments) {
        const Index a = 1 + (rings - 1) * segments;
        return std::vector<LscmPin>{{a, Vec2(-100.0, 0.0)}, {a + segments / 2, Vec2(100.0, 0.0)}};
    };
    const Points2 first = solve_lscm(large.vertices, large.faces, pins_of(120, 200));
    const Points2 small_first = solve_lscm(small.vertices, small.faces, pins_of(30, 120));
    warm_solver_blocks(); // blocks made ahead of any solve serve as well
    const Points2 again = solve_lscm(large.vertices, large.faces, pins_of(120, 200));
    const Points2 small_again = solve_lscm(small.vertices, small.faces, pins_of(30, 120));
    EXPECT_EQ((again - first).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ((small_again - small_first).cwiseAbs().maxCoeff(), 0.0);
}

TEST(SolveLscm, ReportsStagesInOrder) {
    const Mesh m = flat_grid(2, 2, 4.0, 4.0);
    std::vector<std::string> stages;
    solve_lscm(m.vertices, m.faces, {{0, Vec2(0, 0)}, {8, Vec2(4, 4)}}, Points2(),
               [&](std::string_view stage) { stages.emplace_back(stage); });
    EXPECT_EQ(stages, (std::vector<std::string>{"assemble", "analyse", "factorise", "solve"}));
}

} // namespace
} // namespace gw
