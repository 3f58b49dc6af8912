#include "cuts/surface_cut.hpp"

#include "core/errors.hpp"
#include "core/span.hpp"
#include "io/stl.hpp"
#include "mesh/components.hpp"
#include "mesh/cut_mesh.hpp"
#include "pipeline/cut_pattern_mesh.hpp"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace gw {
namespace {

// A sheet of nu × nv quads, each split along its diagonal, at the points `at(u, v)` for u, v
// in [0, 1].
Mesh sheet(int nu, int nv, const std::function<Vec3(double, double)> &at) {
    Mesh m;
    m.vertices.resize((nu + 1) * (nv + 1), 3);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
            m.vertices.row(j * (nu + 1) + i) = at(double(i) / nu, double(j) / nv).transpose();
    m.faces.resize(2 * nu * nv, 3);
    Index f = 0;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const Index a = j * (nu + 1) + i, b = a + 1, c = a + nu + 2, d = a + nu + 1;
            m.faces.row(f++) << a, b, c;
            m.faces.row(f++) << a, c, d;
        }
    return m;
}

Mesh unit_grid() {
    return sheet(10, 10, [](double u, double v) { return Vec3(u, v, 0); });
}

double area(const Vertices &v, const Faces &f, Index i) {
    const Vec3 a = v.row(f(i, 0)), b = v.row(f(i, 1)), c = v.row(f(i, 2));
    return (b - a).cross(c - a).norm() / 2;
}

struct Opened {
    std::size_t pieces = 0;
    double smallest_area_share = 0.0; // of the smallest face, over the whole area
};

// Opens the cut mesh along its cut edges and counts the pieces.
Opened open_and_count(const SurfaceCut &cut) {
    FaceEdgeFlags flags = FaceEdgeFlags::Constant(cut.faces.rows(), 3, false);
    for (Index f = 0; f < cut.faces.rows(); ++f)
        for (int j = 0; j < 3; ++j)
            flags(f, j) = cut.cut_edge_keys.count(
                              EdgeKey::of(cut.faces(f, j), cut.faces(f, (j + 1) % 3))) > 0;
    const OpenedMesh opened = cut_mesh(cut.vertices, cut.faces, flags);
    double total = 0.0, smallest = INFINITY;
    for (Index f = 0; f < cut.faces.rows(); ++f) {
        const double a = area(cut.vertices, cut.faces, f);
        total += a;
        smallest = std::min(smallest, a);
    }
    return {component_faces(opened.faces).size(), smallest / total};
}

SurfaceCut cut_along(const Mesh &m, const std::vector<std::vector<Vec3>> &lines) {
    std::vector<SurfacePolyline> polylines;
    for (const auto &line : lines)
        polylines.push_back({line, {}, {}});
    return cut_surface_along_polylines(m.vertices, m.faces, polylines);
}

struct SeamCase {
    std::string name;
    std::vector<std::vector<Vec3>> lines;
    std::size_t pieces;
};

TEST(SurfaceCut, SeamsOnAGridGiveTheirPiecesAndNoSlivers) {
    const Mesh grid = unit_grid();
    const double span = bounding_diagonal(grid.vertices);
    std::vector<SeamCase> cases;
    // Straight rim-to-rim seams beside the line of vertices x = 0.5.
    for (const double offset : {0.0, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2}) {
        const double x = 0.5 + offset * span;
        char name[32];
        std::snprintf(name, sizeof name, "offset %g", offset);
        cases.push_back({name, {{{x, 0, 0}, {x, 0.3, 0}, {x, 0.55, 0}, {x, 1, 0}}}, 2});
    }
    cases.push_back({"along the diagonal edges", {{{0, 0, 0}, {0.45, 0.45, 0}, {1, 1, 0}}}, 2});
    cases.push_back({"through vertices at a slope", {{{0, 0.2, 0}, {1, 0.7, 0}}}, 2});
    cases.push_back({"across faces at a slope", {{{0, 0.13, 0}, {1, 0.77, 0}}}, 2});
    cases.push_back({"a dart from the rim", {{{0.5, 0, 0}, {0.52, 0.5, 0}}}, 1});
    cases.push_back({"a bend, rim to rim", {{{0.33, 0, 0}, {0.33, 0.61, 0}, {1, 0.61, 0}}}, 2});
    cases.push_back(
        {"two crossing seams", {{{0.37, 0, 0}, {0.37, 1, 0}}, {{0, 0.41, 0}, {1, 0.41, 0}}}, 4});
    cases.push_back({"a seam that crosses itself",
                     {{{0.2, 0, 0}, {0.8, 0.8, 0}, {0.8, 0.3, 0}, {0.2, 1, 0}}},
                     3});
    cases.push_back({"repeated points", {{{0.6, 0, 0}, {0.6, 0, 0}, {0.6, 1, 0}, {0.6, 1, 0}}}, 2});
    for (const SeamCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceCut cut = cut_along(grid, c.lines);
        const Opened opened = open_and_count(cut);
        EXPECT_EQ(opened.pieces, c.pieces);
        EXPECT_GE(opened.smallest_area_share, 1e-6);
        ASSERT_EQ(cut.traced_paths.size(), c.lines.size());
        // The traced path starts and ends where the line was drawn.
        EXPECT_LE((cut.traced_paths[0].front() - c.lines[0].front()).norm(), 0.1);
        EXPECT_LE((cut.traced_paths[0].back() - c.lines[0].back()).norm(), 0.1);
    }
}

TEST(SurfaceCut, ASeamAlongEdgesTakesThoseEdges) {
    const Mesh grid = unit_grid();
    const SurfaceCut cut = cut_along(grid, {{{0, 0, 0}, {1, 1, 0}}});
    EXPECT_EQ(cut.vertices.rows(), grid.vertices.rows());
    EXPECT_EQ(cut.faces.rows(), grid.faces.rows());
    EXPECT_EQ(cut.cut_edge_keys.size(), 10u);
    EXPECT_EQ(cut.split_face_count, 0);
}

TEST(SurfaceCut, ADartOnACylinderCutsOnlyItsOwnWall) {
    // An open tube around the z axis; the dart runs down the wall at +y from the top rim.
    const Mesh tube = sheet(48, 8, [](double u, double v) {
        const double a = 2 * std::numbers::pi * u;
        return Vec3(std::cos(a), std::sin(a), 2 * v);
    });
    const double a = std::numbers::pi / 2 + 7 * std::numbers::pi / 180;
    const auto wall = [&](double z) { return Vec3(std::cos(a), std::sin(a), z); };
    const SurfaceCut cut = cut_along(tube, {{wall(2), wall(1.6), wall(1.1)}});
    ASSERT_FALSE(cut.cut_edge_keys.empty());
    for (const EdgeKey &e : cut.cut_edge_keys)
        for (const Index v : {e.a, e.b})
            EXPECT_GT(cut.vertices(v, 1), 0.9);
    // The tube is closed around (its seam at u = 0 and 1 is two columns of equal points, not
    // welded), so the dart leaves it in one piece.
    EXPECT_EQ(open_and_count(cut).pieces, 1u);
}

TEST(SurfaceCut, ASeamOnAFoldedStripCutsTheLayerItIsDrawnOn) {
    // A strip folded back over itself: a lower layer at z = 0, a turn at x = 2 and an upper
    // layer at z = 0.2 right above it.
    const Mesh strip = sheet(42, 5, [](double u, double v) {
        const double s = 4.2 * u;
        if (s <= 2)
            return Vec3(s, v, 0);
        if (s <= 2.2)
            return Vec3(2, v, s - 2);
        return Vec3(4.2 - s, v, 0.2);
    });
    const SurfaceCut cut = cut_along(strip, {{{1.03, 0, 0.2}, {1.03, 0.5, 0.2}, {1.03, 1, 0.2}}});
    for (const auto &p : cut.traced_paths[0])
        EXPECT_NEAR(p.z(), 0.2, 1e-12);
    const Opened opened = open_and_count(cut);
    EXPECT_EQ(opened.pieces, 2u);
    EXPECT_GE(opened.smallest_area_share, 1e-6);
}

TEST(SurfaceCut, NamedFacesPickTheLayer) {
    // Two parallel sheets 1e-3 apart: a point between them goes to the layer its face names.
    Mesh two;
    const Mesh lower = unit_grid();
    two.vertices.resize(2 * lower.vertices.rows(), 3);
    two.vertices << lower.vertices, lower.vertices;
    two.vertices.bottomRows(lower.vertices.rows()).col(2).setConstant(1e-3);
    two.faces.resize(2 * lower.faces.rows(), 3);
    two.faces << lower.faces, lower.faces.array() + lower.vertices.rows();
    // Faces 10 and 191 of a sheet hold (0.55, 0) and (0.55, 1).
    const Index upper = lower.faces.rows();
    const std::vector<Vec3> points = {{0.55, 0, 0.0004}, {0.55, 1, 0.0004}};
    const SurfaceCut cut = cut_surface_along_polylines(two.vertices, two.faces,
                                                       {{points, {upper + 10, upper + 191}, {}}});
    for (const EdgeKey &e : cut.cut_edge_keys)
        EXPECT_DOUBLE_EQ(cut.vertices(e.a, 2), 1e-3);
    EXPECT_EQ(open_and_count(cut).pieces, 3u); // the upper sheet in two, the lower whole
}

TEST(SurfaceCut, BadPointsAreRefusedNamingLineAndPoint) {
    const Mesh grid = unit_grid();
    const auto message = [&](const std::vector<SurfacePolyline> &lines) -> std::string {
        try {
            cut_surface_along_polylines(grid.vertices, grid.faces, lines);
        } catch (const InputError &e) {
            return e.what();
        }
        return "";
    };
    const SurfacePolyline fine{{{0.5, 0, 0}, {0.5, 1, 0}}, {}, {}};
    EXPECT_NE(message({fine, {{{0.2, 0, 0}, {0.2, 0.5, 0.5}}, {}, {}}}).find("Cut line 1 point 1"),
              std::string::npos);
    EXPECT_NE(message({{{{0.5, 0, 0}, {0.5, 1, 0}}, {3, 200}, {}}})
                  .find("Cut line 0 point 1 names face 200"),
              std::string::npos);
    EXPECT_NE(message({{{{0.5, 0, 0}, {NAN, 1, 0}}, {}, {}}}).find("Cut line 0 point 1"),
              std::string::npos);
}

TEST(SurfaceCut, AWalkThatLosesItsWayTurnsBackAndLeavesNoTrace) {
    // A flattened tube around the y axis: two sheets 0.2 apart, joined by half-circle folds at
    // x = ±1. A seam from the upper sheet near the left fold to the lower sheet just right of
    // it first heads right, where it would have to go round the far fold (too long for the
    // line drawn), then turns back round the near fold.
    constexpr int kAround = 104, kAlong = 8;
    const double half_turn = std::numbers::pi * 0.1, perimeter = 4 + 2 * half_turn;
    const auto stadium = [&](double s) -> Vec3 { // s: length along the loop from (1, 0.1)
        if (s < 2)
            return {1 - s, 0, 0.1};
        if ((s -= 2) < half_turn)
            return {-1 - 0.1 * std::sin(s / 0.1), 0, 0.1 * std::cos(s / 0.1)};
        if ((s -= half_turn) < 2)
            return {-1 + s, 0, -0.1};
        s -= 2;
        return {1 + 0.1 * std::sin(s / 0.1), 0, -0.1 * std::cos(s / 0.1)};
    };
    Mesh tube;
    tube.vertices.resize(kAround * (kAlong + 1), 3);
    for (int j = 0; j <= kAlong; ++j)
        for (int i = 0; i < kAround; ++i) {
            Vec3 p = stadium(perimeter * i / kAround);
            p.y() = double(j) / kAlong;
            tube.vertices.row(j * kAround + i) = p.transpose();
        }
    tube.faces.resize(2 * kAround * kAlong, 3);
    for (int j = 0, f = 0; j < kAlong; ++j)
        for (int i = 0; i < kAround; ++i) {
            const Index a = j * kAround + i, b = j * kAround + (i + 1) % kAround;
            tube.faces.row(f++) << a, b, b + kAround;
            tube.faces.row(f++) << a, b + kAround, a + kAround;
        }
    const Vec3 start(-0.9, 0.43, 0.1), end(-0.88, 0.43, -0.1);
    const SurfaceCut cut = cut_along(tube, {{start, end}});
    ASSERT_EQ(cut.traced_paths.size(), 1u);
    ASSERT_FALSE(cut.traced_paths[0].empty());
    EXPECT_LE((cut.traced_paths[0].back() - end).norm(), 1e-9);
    ASSERT_FALSE(cut.cut_edge_keys.empty());
    for (const EdgeKey &e : cut.cut_edge_keys)
        for (const Index v : {e.a, e.b})
            EXPECT_LE(cut.vertices(v, 0), -0.88 + 1e-9);
}

TEST(SurfaceCut, ASeamOverBumpsReachesItsEnd) {
    // Steep bumps and a hollow: the plane of a long segment can cut such a surface in a curve
    // that turns back on itself; the walk then goes again in halves and still gets there.
    const auto height = [](double x, double y) {
        constexpr double kBumps[][4] = {{-40, -25, 45, 14}, {35, -30, 30, 10}, {10, 30, -35, 12},
                                        {-50, 30, 25, 9},   {55, 20, 40, 16},  {0, 0, 20, 7}};
        double z = 0.0;
        for (const auto &b : kBumps)
            z += b[2] *
                 std::exp(-((x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1])) / (2 * b[3] * b[3]));
        return z;
    };
    // An elliptic disc of semi-axes 100 and 70, its square grid mapped onto it, the cells'
    // diagonals alternating.
    Mesh bumps = sheet(100, 100, [&](double u, double v) {
        const double a = -1 + 2 * u, b = -1 + 2 * v;
        const double x = 100 * a * std::sqrt(1 - b * b / 2);
        const double y = 70 * b * std::sqrt(1 - a * a / 2);
        return Vec3(x, y, height(x, y));
    });
    for (Index j = 0, f = 0; j < 100; ++j)
        for (Index i = 0; i < 100; ++i, f += 2)
            if ((i + j) % 2 == 1) {
                const Index a = j * 101 + i, b = a + 1, c = a + 102, d = a + 101;
                bumps.faces.row(f) << a, b, d;
                bumps.faces.row(f + 1) << b, c, d;
            }
    // Seams between mesh vertices that the walk once failed to join.
    const auto vertex_at = [&](const Vec2 &p) {
        Index best = 0;
        for (Index v = 1; v < bumps.vertices.rows(); ++v)
            if ((bumps.vertices.row(v).head<2>().transpose() - p).norm() <
                (bumps.vertices.row(best).head<2>().transpose() - p).norm())
                best = v;
        return Vec3(bumps.vertices.row(best).transpose());
    };
    for (const auto &[from, to] : {std::pair{Vec2(67.35, -30.12), Vec2(60.17, 52.55)},
                                   std::pair{Vec2(-63.77, 7.49), Vec2(25.24, 23.39)},
                                   std::pair{Vec2(46.37, 41.66), Vec2(-7.67, 27.96)}}) {
        SCOPED_TRACE(from.x());
        const Vec3 a = vertex_at(from), b = vertex_at(to);
        const SurfaceCut cut = cut_along(bumps, {{a, b}});
        ASSERT_FALSE(cut.traced_paths[0].empty());
        EXPECT_LE((cut.traced_paths[0].back() - b).norm(), 1e-6);
    }
}

TEST(SurfaceCut, AWalkFromASnappedVertexFindsItsWayOn) {
    // A dome of 158 rings of 632 vertices, its cells' diagonals alternating. The walk between
    // these two vertices snaps to a vertex that lies off its plane by a sliver, and the plane
    // then passes between that vertex and all its neighbours ahead: the walk looks again with
    // the plane moved through it.
    constexpr int kRings = 158, kAround = 632;
    Mesh dome;
    dome.vertices.resize(1 + kRings * kAround, 3);
    dome.vertices.row(0) << 0, 0, 100;
    for (int r = 1; r <= kRings; ++r) {
        const double theta = std::numbers::pi / 2 * r / kRings;
        const double st = std::sin(theta), ct = r == kRings ? 0.0 : std::cos(theta);
        for (int k = 0; k < kAround; ++k) {
            const double phi = 2 * std::numbers::pi * k / kAround;
            dome.vertices.row(1 + (r - 1) * kAround + k) << 100 * st * std::cos(phi),
                100 * st * std::sin(phi), 100 * ct;
        }
    }
    const auto ring = [](int r, int k) -> Index { return 1 + (r - 1) * kAround + k % kAround; };
    std::vector<std::array<Index, 3>> faces;
    for (int k = 0; k < kAround; ++k)
        faces.push_back({0, ring(1, k), ring(1, k + 1)});
    for (int r = 1; r < kRings; ++r)
        for (int k = 0; k < kAround; ++k) {
            const Index a = ring(r, k), b = ring(r, k + 1), c = ring(r + 1, k + 1),
                        d = ring(r + 1, k);
            if ((r + k) % 2 == 0) {
                faces.push_back({a, d, c});
                faces.push_back({a, c, b});
            } else {
                faces.push_back({a, d, b});
                faces.push_back({b, d, c});
            }
        }
    dome.faces.resize(static_cast<Index>(faces.size()), 3);
    for (std::size_t f = 0; f < faces.size(); ++f)
        dome.faces.row(static_cast<Index>(f)) << faces[f][0], faces[f][1], faces[f][2];
    const Vec3 a = dome.vertices.row(54035).transpose(), b = dome.vertices.row(33177).transpose();
    const SurfaceCut cut = cut_along(dome, {{a, b}});
    ASSERT_FALSE(cut.traced_paths[0].empty());
    EXPECT_LE((cut.traced_paths[0].back() - b).norm(), 1e-9);
}

TEST(SurfaceCut, ALineThatLeavesTheRegionEndsThere) {
    // An L-shaped region: the straight walk from one arm to the other leaves it at the notch.
    Mesh grid = unit_grid();
    std::vector<Index> kept;
    for (Index f = 0; f < grid.faces.rows(); ++f) {
        const Vec3 c = (grid.vertices.row(grid.faces(f, 0)) + grid.vertices.row(grid.faces(f, 1)) +
                        grid.vertices.row(grid.faces(f, 2))) /
                       3;
        if (c.x() < 0.5 || c.y() < 0.5)
            kept.push_back(f);
    }
    Faces l_faces(static_cast<Index>(kept.size()), 3);
    for (std::size_t i = 0; i < kept.size(); ++i)
        l_faces.row(static_cast<Index>(i)) = grid.faces.row(kept[i]);
    const Mesh l_shape{grid.vertices, l_faces};
    const SurfaceCut cut = cut_along(l_shape, {{{0.25, 0.95, 0}, {0.95, 0.25, 0}}});
    ASSERT_FALSE(cut.traced_paths[0].empty());
    const Vec3 end = cut.traced_paths[0].back();
    EXPECT_LE(end.x(), 0.5 + 1e-9);
    EXPECT_EQ(open_and_count(cut).pieces, 1u);
}

// Cuts a region of an example model in surface mode as the cut route does, and counts the
// opened pieces; each piece's share of the region's area must be at least 1e-6.
struct ExampleCut {
    std::size_t pieces = 0;
    double smallest_piece_share = 0.0;
    CutMeshResult result;
};

ExampleCut cut_example(const Mesh &region, const std::vector<std::vector<Vec3>> &lines) {
    CutMeshInput input{region.vertices, region.faces, std::nullopt, {}, CutMode::surface, {}};
    for (const auto &line : lines)
        input.surface_polylines.push_back({line, {}, {}});
    ExampleCut out;
    out.result = cut_pattern_mesh(input, {});
    const auto components = component_faces(out.result.faces);
    out.pieces = components.size();
    double total = 0.0, smallest = INFINITY;
    for (const auto &piece : components) {
        double a = 0.0;
        for (const Index f : piece)
            a += area(out.result.vertices, out.result.faces, f);
        total += a;
        smallest = std::min(smallest, a);
    }
    out.smallest_piece_share = smallest / total;
    return out;
}

// The faces of `mesh` whose centre passes `keep`.
Mesh faces_where(const Mesh &mesh, const std::function<bool(const Vec3 &)> &keep) {
    std::vector<Index> kept;
    for (Index f = 0; f < mesh.faces.rows(); ++f) {
        const Vec3 c = (mesh.vertices.row(mesh.faces(f, 0)) + mesh.vertices.row(mesh.faces(f, 1)) +
                        mesh.vertices.row(mesh.faces(f, 2))) /
                       3;
        if (keep(c))
            kept.push_back(f);
    }
    Faces faces(static_cast<Index>(kept.size()), 3);
    for (std::size_t i = 0; i < kept.size(); ++i)
        faces.row(static_cast<Index>(i)) = mesh.faces.row(kept[i]);
    return {mesh.vertices, faces};
}

// Four seams from the rim up the meridians at `first` + k·90° to the pole of a hemisphere of
// `radius` standing on z = `base` around (cx, cy).
std::vector<std::vector<Vec3>> four_gores(double cx, double cy, double base, double radius,
                                          double first) {
    std::vector<std::vector<Vec3>> lines;
    for (int k = 0; k < 4; ++k) {
        const double a = first + k * std::numbers::pi / 2;
        std::vector<Vec3> line;
        for (int i = 4; i >= 0; --i) {
            const double polar = std::numbers::pi / 2 * i / 4;
            line.emplace_back(cx + radius * std::sin(polar) * std::cos(a),
                              cy + radius * std::sin(polar) * std::sin(a),
                              base + radius * std::cos(polar));
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(SurfaceCut, ExampleModelsGiveTheirPieces) {
    struct Case {
        std::string name;
        Mesh region;
        std::vector<std::vector<Vec3>> lines;
        std::size_t pieces;
    };
    std::vector<Case> cases;
    const Mesh dome = read_stl_file(GOREWRIGHT_SOURCE_DIR "/examples/dome.stl");
    cases.push_back(
        {"four gores on the dome, between meridians", dome, four_gores(0, 0, 0, 60, 0.3), 4});
    cases.push_back(
        {"four gores on the dome, along meridians", dome, four_gores(0, 0, 0, 60, 0), 4});
    // Seams from the rim to one point beside the pole, one after another: each ends on the
    // point, which the one before left as a vertex next to its path.
    const Vec3 top(0.5, 0.3, std::sqrt(3600 - 0.34));
    std::vector<std::vector<Vec3>> star;
    for (const auto &[x, y] : {std::pair{-60.0, 0.0}, {0.0, 60.0}, {60.0, 0.0}, {0.0, -60.0}}) {
        star.push_back({Vec3(x, y, 0), top});
        cases.push_back({"a star of " + std::to_string(star.size()) + " seams on the dome", dome,
                         star, std::max<std::size_t>(1, star.size())});
    }

    // The scanned hemisphere stands on y = 0 around the origin, its pole up +y.
    const Mesh hemisphere = read_stl_file(GOREWRIGHT_TEST_MESHES "/hemisphere.stl");
    std::vector<std::vector<Vec3>> gores =
        four_gores(0, 0, 0, hemisphere.vertices.col(0).maxCoeff(), 0.2);
    for (auto &line : gores)
        for (Vec3 &p : line)
            p = Vec3(p.x(), p.z(), p.y());
    cases.push_back({"four gores on the hemisphere", hemisphere, gores, 4});

    // The pillow's upper panel, rim to rim across the middle: along the grid line v = 0 and
    // beside it.
    const Mesh pillow = read_stl_file(GOREWRIGHT_SOURCE_DIR "/examples/pillow.stl");
    const Mesh panel = faces_where(pillow, [](const Vec3 &c) { return c.z() > 0; });
    const auto across = [](double v) {
        std::vector<Vec3> line;
        for (int i = -5; i <= 5; ++i) {
            const double u = i / 5.0, pinch = 1.0 - 0.06 * (u * v) * (u * v);
            line.emplace_back(80 * u * pinch, 55 * v * pinch,
                              26 * std::pow((1 - std::pow(u, 4)) * (1 - std::pow(v, 4)), 0.7));
        }
        return line;
    };
    cases.push_back({"rim to rim on the pillow, along edges", panel, {across(0)}, 2});
    cases.push_back({"rim to rim on the pillow, beside them", panel, {across(0.0237)}, 2});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ExampleCut cut = cut_example(c.region, c.lines);
        EXPECT_EQ(cut.pieces, c.pieces);
        EXPECT_GE(cut.smallest_piece_share, 1e-6);
        // Every line is cut all the way to its last point.
        ASSERT_EQ(cut.result.traced_paths.size(), c.lines.size());
        for (std::size_t l = 0; l < c.lines.size(); ++l) {
            ASSERT_FALSE(cut.result.traced_paths[l].empty());
            EXPECT_LE((cut.result.traced_paths[l].back() - c.lines[l].back()).norm(), 0.05) << l;
        }
    }
}

TEST(SurfaceCut, ADartOnTheSleeveSlitsOnlyItsSide) {
    // The sleeve is a tapered tube along z, its armhole at z = 200; the dart runs down the
    // side at +7° from it.
    const Mesh sleeve = read_stl_file(GOREWRIGHT_SOURCE_DIR "/examples/sleeve.stl");
    const double a = 7 * std::numbers::pi / 180;
    std::vector<Vec3> line;
    for (const double z : {200.0, 180.0, 160.0, 140.0}) {
        const double t = 1 - z / 200,
                     r = 46 - 14 * t * t * (3 - 2 * t) + 2.5 * std::sin(std::numbers::pi * t);
        line.emplace_back(r * std::cos(a), r * std::sin(a), z);
    }
    const ExampleCut cut = cut_example(sleeve, {line});
    EXPECT_EQ(cut.pieces, 1u);
    ASSERT_FALSE(cut.result.cut_edges.empty());
    for (const EdgeKey &e : cut.result.cut_edges)
        for (const Index v : {e.a, e.b}) {
            EXPECT_GT(cut.result.vertices(v, 0), 40.0);
            EXPECT_GT(cut.result.vertices(v, 2), 140.0 - 5.0);
        }
}

} // namespace
} // namespace gw
