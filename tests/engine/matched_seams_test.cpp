// With "matchSeams", every piece of a pattern is flattened with its outline at its lengths on
// the model: the two sides of a seam match each other and the model, and so do the rim and
// the dart legs, while the stretch stays near an independent length-keeping flattening.
#include "pipeline/sewn_pattern.hpp"

#include "flatten_fixtures.hpp"

#include "core/tolerance.hpp"
#include "io/stl.hpp"
#include "mesh/components.hpp"
#include "mesh/weld_vertices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace gw {
namespace {

using test::lifted_grid;
using test::on_sphere;
using test::spherical_cap;

constexpr double kDegree = std::numbers::pi / 180;

struct PatternCase {
    std::string name;
    Mesh region;
    std::vector<std::vector<Vec3>> seams;
    std::vector<std::vector<Vec3>> darts;
    std::size_t pieces;
};

UnwrapResult unwrap(const PatternCase &c, Flattening flattening, bool match) {
    UnwrapInput input;
    input.vertices = c.region.vertices;
    input.faces = c.region.faces;
    input.flattening = flattening;
    input.method_label = "libigl-lscm";
    input.match_seams = match;
    input.seam_records = true;
    PatternLines lines;
    for (std::size_t s = 0; s < c.seams.size(); ++s)
        lines.seams.push_back({c.seams[s], {}, "Seam " + std::to_string(s)});
    for (std::size_t d = 0; d < c.darts.size(); ++d)
        lines.darts.push_back({c.darts[d], {}, "Dart " + std::to_string(d)});
    return unwrap_sewn_pattern(input, lines, {});
}

// The largest misfits over a pattern, as shares of the length concerned.
struct Misfits {
    double mates = 0.0;    // between the two sides of a seam
    double sides = 0.0;    // a side against the seam on the model
    double outline = 0.0;  // a piece's whole outline against the model
    double legs = 0.0;     // a dart leg against the dart line on the model
    std::size_t seams = 0;
};

Misfits misfits(const UnwrapResult &result) {
    Misfits m;
    for (const SeamRecord &seam : result.seams) {
        ++m.seams;
        m.mates = std::max(m.mates, std::fabs(seam.lengths[0] - seam.lengths[1]) / seam.length3d);
        for (const double side : seam.lengths)
            m.sides = std::max(m.sides, std::fabs(side - seam.length3d) / seam.length3d);
    }
    for (const PieceRecord &piece : result.pieces) {
        m.outline = std::max(m.outline, std::fabs(piece.figures.outline_length -
                                                  piece.figures.outline_length_3d) /
                                            piece.figures.outline_length_3d);
        for (const PieceDart &dart : piece.darts)
            for (const double leg : dart.leg_lengths)
                m.legs = std::max(m.legs, std::fabs(leg - dart.length3d) / dart.length3d);
    }
    return m;
}

std::vector<Vec3> along(const std::function<Vec3(double)> &at, int steps) {
    std::vector<Vec3> points;
    for (int k = 0; k <= steps; ++k)
        points.push_back(at(static_cast<double>(k) / steps));
    return points;
}

// The vertex of `mesh`'s faces nearest to `p`.
Vec3 nearest_vertex(const Mesh &mesh, const Vec3 &p) {
    Index best = mesh.faces(0, 0);
    for (Index f = 0; f < mesh.faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (const Index v = mesh.faces(f, k);
                (mesh.vertices.row(v).transpose() - p).squaredNorm() <
                (mesh.vertices.row(best).transpose() - p).squaredNorm())
                best = v;
    return mesh.vertices.row(best).transpose();
}

// The faces of `body` in front (z > 0) between two heights, within the shoulders' width.
Mesh front_of(const Mesh &body, double low, double high) {
    const WeldedMesh welded =
        weld_vertices(body.vertices, body.faces, nullptr, WeldGrid{kUnwrapWeldStep});
    std::vector<Index> kept;
    for (Index f = 0; f < welded.faces.rows(); ++f) {
        Vec3 c = Vec3::Zero();
        for (int k = 0; k < 3; ++k)
            c += welded.vertices.row(welded.faces(f, k)).transpose() / 3;
        if (c.y() > low && c.y() < high && c.z() > 0 && std::fabs(c.x()) < 1.5)
            kept.push_back(f);
    }
    Mesh front{welded.vertices, Faces(static_cast<Index>(kept.size()), 3)};
    for (std::size_t i = 0; i < kept.size(); ++i)
        front.faces.row(static_cast<Index>(i)) = welded.faces.row(kept[i]);
    return front;
}

std::vector<PatternCase> pattern_cases() {
    std::vector<PatternCase> cases;
    const Mesh dome = spherical_cap(100, 40, 96, 90 * kDegree);
    std::vector<std::vector<Vec3>> gores;
    for (const double a : {0.0, 180.0})
        gores.push_back({on_sphere(100, 90 * kDegree, a * kDegree),
                         on_sphere(100, 45 * kDegree, a * kDegree), Vec3(0, 0, 100),
                         on_sphere(100, 45 * kDegree, (a + 90) * kDegree),
                         on_sphere(100, 90 * kDegree, (a + 90) * kDegree)});
    cases.push_back({"dome in four gores", dome, gores, {}, 4});

    const auto bumps = [](double x, double y) {
        return 12 * std::exp(-((x - 50) * (x - 50) + y * y) / 600) +
               9 * std::exp(-((x - 15) * (x - 15) + (y - 10) * (y - 10)) / 400) +
               10 * std::exp(-((x + 45) * (x + 45) + (y + 30) * (y + 30)) / 500);
    };
    const auto on_bumps = [&](double x, double y) { return Vec3(x, y, bumps(x, y)); };
    cases.push_back({"bumpy square cut twice",
                     lifted_grid(60, bumps),
                     {along([&](double t) { return on_bumps(-20 + 10 * t, -100 + 200 * t); }, 20),
                      along([&](double t) { return on_bumps(30 + 20 * t, -100 + 200 * t); }, 20)},
                     {},
                     3});
    std::vector<std::vector<Vec3>> darts;
    for (int k = 0; k < 4; ++k) {
        const double a = (10 + 90.0 * k) * kDegree;
        darts.push_back({on_sphere(100, 90 * kDegree, a), on_sphere(100, 50 * kDegree, a)});
    }
    cases.push_back({"dome with four darts", dome, {}, darts, 1});
    cases.push_back({"dome, a seam and 2 darts",
                     dome,
                     {{on_sphere(100, 90 * kDegree, 0), on_sphere(100, 45 * kDegree, 0),
                       Vec3(0, 0, 100), on_sphere(100, 45 * kDegree, 180 * kDegree),
                       on_sphere(100, 90 * kDegree, 180 * kDegree)}},
                     {{on_sphere(100, 90 * kDegree, 90 * kDegree),
                       on_sphere(100, 65 * kDegree, 90 * kDegree)},
                      {on_sphere(100, 90 * kDegree, 270 * kDegree),
                       on_sphere(100, 65 * kDegree, 270 * kDegree)}},
                     2});

    // The example cushion in two halves along its rim, a dart from the rim into each half.
    try {
        const Mesh pillow = read_stl_file(std::string(GOREWRIGHT_SOURCE_DIR) +
                                          "/examples/pillow.stl");
        const WeldedMesh welded =
            weld_vertices(pillow.vertices, pillow.faces, nullptr, WeldGrid{kUnwrapWeldStep});
        std::vector<std::pair<double, Vec3>> rim;
        for (Index v = 0; v < welded.vertices.rows(); ++v)
            if (std::fabs(welded.vertices(v, 2)) < 1e-6) {
                const Vec3 p = welded.vertices.row(v).transpose();
                rim.push_back({std::atan2(p.y() / 55, p.x() / 80), p});
            }
        std::sort(rim.begin(), rim.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<Vec3> round;
        for (const auto &[angle, p] : rim)
            round.push_back(p);
        round.push_back(round.front());
        const Mesh whole{welded.vertices, welded.faces};
        cases.push_back({"pillow in two halves with a dart each",
                         whole,
                         {round},
                         {{nearest_vertex(whole, {0, 55, 0}), nearest_vertex(whole, {0, 30, 30})},
                          {nearest_vertex(whole, {0, -55, 0}),
                           nearest_vertex(whole, {0, -30, -30})}},
                         2});
    } catch (const std::exception &) {
    }

    // The front of a scanned torso from the hips to the armpits (y up, z forward): two
    // princess seams over the bust points, and as a bodice above the waist with a dart under
    // each bust point.
    try {
        const Mesh body = read_stl_file(std::string(GOREWRIGHT_EXTRA_MESHES) +
                                        "/female-casualsuit01.stl");
        const Mesh torso = front_of(body, 1.2, 4.0);
        const auto princess = [&](double x) {
            std::vector<Vec3> line;
            for (double y = 1.2; y <= 4.0 + 1e-9; y += 0.14)
                line.push_back(nearest_vertex(torso, {x, y, 2.0}));
            return line;
        };
        cases.push_back(
            {"torso with two princess seams", torso, {princess(-0.62), princess(0.62)}, {}, 3});
        const Mesh bodice = front_of(body, 1.8, 4.0);
        cases.push_back({"bodice with two darts",
                         bodice,
                         {},
                         {{nearest_vertex(bodice, {-0.62, 1.8, 2.0}),
                           nearest_vertex(bodice, {-0.62, 3.0, 2.0})},
                          {nearest_vertex(bodice, {0.62, 1.8, 2.0}),
                           nearest_vertex(bodice, {0.62, 3.0, 2.0})}},
                         1});
    } catch (const std::exception &) {
    }
    return cases;
}

TEST(MatchedSeams, SidesMatchEachOtherAndTheModel) {
    for (const PatternCase &c : pattern_cases())
        for (const Flattening flattening : {Flattening::arap, Flattening::lscm}) {
            const char *method = flattening == Flattening::arap ? "arap" : "lscm";
            SCOPED_TRACE(c.name + ", " + method);
            const UnwrapResult alone = unwrap(c, flattening, false);
            const UnwrapResult matched = unwrap(c, flattening, true);
            ASSERT_EQ(matched.pieces.size(), c.pieces);
            ASSERT_EQ(alone.pieces.size(), c.pieces);
            const Misfits before = misfits(alone);
            const Misfits after = misfits(matched);
            double worst_p95 = 0.0;
            for (std::size_t p = 0; p < c.pieces; ++p)
                std::printf("  piece %zu area %.4f alone %.4f p95 %.4f alone %.4f, p50 %.4f alone %.4f\n", p, matched.pieces[p].figures.area_ratio, alone.pieces[p].figures.area_ratio, matched.pieces[p].figures.stretch_p95, alone.pieces[p].figures.stretch_p95, matched.pieces[p].figures.stretch_p50, alone.pieces[p].figures.stretch_p50);
            for (std::size_t p = 0; p < c.pieces; ++p)
                worst_p95 = std::max(worst_p95, matched.pieces[p].figures.stretch_p95 -
                                                    alone.pieces[p].figures.stretch_p95);
            std::printf("%s %s: seams %zu, mates %.4f%% (alone %.3f%%), sides %.4f%% (%.3f%%), "
                        "outline %.4f%% (%.3f%%), legs %.4f%% (%.3f%%), p95 +%.4f\n",
                        c.name.c_str(), method, after.seams, 100 * after.mates,
                        100 * before.mates, 100 * after.sides, 100 * before.sides,
                        100 * after.outline, 100 * before.outline, 100 * after.legs,
                        100 * before.legs, worst_p95);
            EXPECT_GT(after.seams, 0u);
            EXPECT_LE(after.mates, 0.003);
            EXPECT_LE(after.sides, 0.005);
            EXPECT_LE(after.outline, 0.01);
            EXPECT_LE(after.legs, 0.01);
            if (flattening == Flattening::arap) {
                EXPECT_LE(worst_p95, 0.03);
            }
            for (const PieceRecord &piece : matched.pieces)
                EXPECT_EQ(piece.figures.flipped_count, 0);
        }
}

} // namespace
} // namespace gw
