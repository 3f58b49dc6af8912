// With "matchSeams", every piece of a pattern is flattened with its outline at its lengths on
// the model: the two sides of a seam match each other and the model, and so do the rim and
// the dart legs, while the stretch stays near an independent length-keeping flattening.
#include "pipeline/sewn_pattern.hpp"

#include "dart_fixtures.hpp"
#include "flatten_fixtures.hpp"

#include "core/tolerance.hpp"
#include "io/stl.hpp"
#include "mesh/components.hpp"
#include "mesh/weld_vertices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace gw {
namespace {

using test::lifted_grid;
using test::on_sphere;
using test::ring_sheet;
using test::spherical_cap;

constexpr double kDegree = std::numbers::pi / 180;

struct PatternCase {
    std::string name;
    Mesh region;
    std::vector<std::vector<Vec3>> seams;
    std::vector<std::vector<Vec3>> darts;
    std::size_t pieces;
    /// How much more the 95th-percentile stretch of a piece may be than when it is flattened
    /// on its own with "arap", and how far a dart leg may be off the model; see the cases.
    double more_stretch = 0.03;
    double leg_misfit = 0.01;
    /// When known, the seams' whole length on the model: with "arap" what the seam records do
    /// not cover, a notch took, and the pieces must say so.
    double seam_length3d = 0.0;
};

UnwrapResult unwrap(const PatternCase &c, Flattening flattening, bool match) {
    return test::sew_pattern(c.region, c.seams, c.darts, flattening, match);
}

// The largest misfits over a pattern, as shares of the length concerned.
struct Misfits {
    double mates = 0.0; // between the two sides of a seam
    double sides = 0.0; // a side against the seam on the model
    double rim = 0.0;   // the rim of a piece without darts against the model
    double legs = 0.0;  // a dart leg against the dart line on the model
    std::size_t seams = 0;
    double seam_length3d = 0.0; // what the seam records cover
};

Misfits misfits(const UnwrapResult &result) {
    Misfits m;
    for (const SeamRecord &seam : *result.seams) {
        ++m.seams;
        m.seam_length3d += seam.length3d;
        m.mates = std::max(m.mates, std::fabs(seam.lengths[0] - seam.lengths[1]) / seam.length3d);
        for (const double side : seam.lengths)
            m.sides = std::max(m.sides, std::fabs(side - seam.length3d) / seam.length3d);
    }
    for (const PieceRecord &piece : result.pieces) {
        // The rim is what of the outline is not seam (nor dart, so pieces with darts are left out).
        if (piece.darts.empty()) {
            double flat = piece.figures.outline_length;
            double model = piece.figures.outline_length_3d;
            for (const OutlineEdgeKind &kind : piece.edge_kinds)
                if (kind.kind == OutlineKind::seam) {
                    const auto &e = result.output.edges[static_cast<std::size_t>(kind.edge)];
                    flat -= (result.output.points[static_cast<std::size_t>(e[1])] -
                             result.output.points[static_cast<std::size_t>(e[0])])
                                .norm();
                    model -= (kind.sources[1] - kind.sources[0]).norm();
                }
            if (model > 1e-9 * piece.figures.outline_length_3d)
                m.rim = std::max(m.rim, std::fabs(flat - model) / model);
        }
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

    // The scanned hemisphere (y up) in four gores, as the dome above.
    try {
        const Mesh raw = read_stl_file(std::string(GOREWRIGHT_EXTRA_MESHES) + "/hemisphere.stl");
        const WeldedMesh welded =
            weld_vertices(raw.vertices, raw.faces, nullptr, WeldGrid{kUnwrapWeldStep});
        const Mesh cap{welded.vertices, welded.faces};
        const Vec3 low = cap.vertices.colwise().minCoeff().transpose();
        const Vec3 high = cap.vertices.colwise().maxCoeff().transpose();
        const Vec3 centre(0.5 * (low.x() + high.x()), low.y(), 0.5 * (low.z() + high.z()));
        const double radius = high.y() - low.y();
        const auto rim = [&](double a) {
            return test::nearest_corner(cap, centre + radius * Vec3(std::cos(a), 0, std::sin(a)));
        };
        const Vec3 pole = test::nearest_corner(cap, centre + Vec3(0, radius, 0));
        std::vector<std::vector<Vec3>> quarters;
        for (const double a : {0.0, 180.0})
            quarters.push_back({rim(a * kDegree), pole, rim((a + 90) * kDegree)});
        cases.push_back({"hemisphere in four gores", cap, quarters, {}, 4});
    } catch (const std::exception &) {
    }

    // The example cushion in two halves along its rim, a dart from the rim into each half. The
    // halves are puffed and their whole outline is seam: held at its length on the model, a
    // half's flat area falls by a tenth, and its stretch grows by 4.5 % where on its own it
    // would shrink its outline by 5 % instead. Beside each dart's mouth the seam folds into
    // the dart held open, and its notch takes 2 mm of it, which the pieces warn of.
    try {
        const Mesh pillow =
            read_stl_file(std::string(GOREWRIGHT_SOURCE_DIR) + "/examples/pillow.stl");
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
                         {{test::nearest_corner(whole, Vec3(0, 55, 0)),
                           test::nearest_corner(whole, Vec3(0, 30, 30))},
                          {test::nearest_corner(whole, Vec3(0, -55, 0)),
                           test::nearest_corner(whole, Vec3(0, -30, -30))}},
                         2,
                         0.06,
                         0.01,
                         path_length(round)});
    } catch (const std::exception &) {
    }

    // The front of a scanned torso from the hips to the armpits (y up, z forward): two
    // princess seams over the bust points; and a bodice, a waist seam with a dart up to each
    // bust point. The waist curves like a saddle: the banks cross there, the notch takes them
    // whole and its legs come out 4 % long, which the piece warns of.
    try {
        const Mesh body =
            read_stl_file(std::string(GOREWRIGHT_EXTRA_MESHES) + "/female-casualsuit01.stl");
        const Mesh torso = test::torso_front(body, 1.2, 4.0);
        // A vertical line seen from the front, its ends on the rim.
        const auto princess = [&](double x) {
            std::vector<Vec3> line = {test::nearest_corner_seen(torso, {x, 1.2}, true)};
            for (double y = 1.5; y < 3.6; y += 0.3)
                line.push_back(test::nearest_corner_seen(torso, {x, y}));
            line.push_back(test::nearest_corner_seen(torso, {x, 4.0}, true));
            return line;
        };
        cases.push_back(
            {"torso with two princess seams", torso, {princess(-0.62), princess(0.62)}, {}, 3});
        // The waist seam across, as the bust-dart case of the darts' tests draws it.
        std::vector<Vec3> waist = {test::nearest_corner(torso, Vec3(-1.5, 1.8, 1.0))};
        for (const double x : {-1.0, -0.5, 0.0, 0.6, 1.0})
            waist.push_back(test::nearest_corner(torso, Vec3(x, 1.8, 1.6)));
        waist.push_back(test::nearest_corner(torso, Vec3(1.5, 1.8, 1.0)));
        waist.front() = test::nearest_corner_seen(torso, waist.front().head<2>(), true);
        waist.back() = test::nearest_corner_seen(torso, waist.back().head<2>(), true);
        cases.push_back({"bodice: a waist seam, a dart up to each bust point",
                         torso,
                         {waist},
                         {{waist[4], test::nearest_corner(torso, Vec3(0.62, 3.1, 1.55))},
                          {waist[2], test::nearest_corner(torso, Vec3(-0.62, 3.1, 1.55))}},
                         2,
                         0.03,
                         0.045});
    } catch (const std::exception &) {
    }
    return cases;
}

TEST(MatchedSeams, SidesMatchEachOtherAndTheModel) {
    for (const PatternCase &c : pattern_cases())
        for (const Flattening flattening : {Flattening::arap, Flattening::lscm}) {
            const char *method = flattening == Flattening::arap ? "arap" : "lscm";
            SCOPED_TRACE(c.name + ", " + method);
            // The pieces as each is flattened on its own, for their stretch.
            const UnwrapResult alone = unwrap(c, flattening, false);
            const UnwrapResult matched = unwrap(c, flattening, true);
            ASSERT_EQ(matched.pieces.size(), c.pieces);
            ASSERT_EQ(alone.pieces.size(), c.pieces);
            const Misfits after = misfits(matched);
            if (std::getenv("GW_SVG") && c.name.find(std::getenv("GW_SVG")) == 0 &&
                flattening == Flattening::arap) {
                FILE *f = std::fopen("/tmp/piece.svg", "w");
                double lo_x = 1e30, hi_x = -1e30, lo_y = 1e30, hi_y = -1e30;
                for (const Vec2 &q : matched.output.points) {
                    lo_x = std::min(lo_x, q.x());
                    hi_x = std::max(hi_x, q.x());
                    lo_y = std::min(lo_y, q.y());
                    hi_y = std::max(hi_y, q.y());
                }
                const double cx = std::atof(std::getenv("GW_CX")),
                             cy = std::atof(std::getenv("GW_CY")),
                             k = std::atof(std::getenv("GW_K"));
                std::fprintf(
                    f, "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'>\n");
                auto X = [&](double x) { return 500 + (x - cx) * k; };
                auto Y = [&](double y) { return 500 - (y - cy) * k; };
                for (const auto &t : matched.output.triangles) {
                    std::fprintf(f,
                                 "<polygon fill='#def' stroke='#88a' stroke-width='0.5' points='");
                    for (Index v : t)
                        std::fprintf(f, "%.2f,%.2f ", X(matched.output.points[v].x()),
                                     Y(matched.output.points[v].y()));
                    std::fprintf(f, "'/>\n");
                }
                for (const auto &e : matched.output.cut_edges)
                    std::fprintf(
                        f,
                        "<line stroke='red' stroke-width='1.5' x1='%.2f' y1='%.2f' x2='%.2f' "
                        "y2='%.2f'/>\n",
                        X(matched.output.points[e[0]].x()), Y(matched.output.points[e[0]].y()),
                        X(matched.output.points[e[1]].x()), Y(matched.output.points[e[1]].y()));
                std::fprintf(f, "</svg>\n");
                std::fclose(f);
            }
            double more_stretch = 0.0;
            for (std::size_t p = 0; p < c.pieces; ++p)
                more_stretch = std::max(more_stretch, matched.pieces[p].figures.stretch_p95 -
                                                          alone.pieces[p].figures.stretch_p95);
            std::printf("%s, %s: %zu seams; mates %.3f %%, sides %.3f %%, rim %.3f %%, "
                        "legs %.3f %% off; p95 stretch %+.4f\n",
                        c.name.c_str(), method, after.seams, 100 * after.mates, 100 * after.sides,
                        100 * after.rim, 100 * after.legs, more_stretch);
            EXPECT_EQ(after.seams == 0, c.seams.empty());
            EXPECT_LE(after.mates, 0.003);
            EXPECT_LE(after.sides, 0.005);
            EXPECT_LE(after.rim, 0.01);
            if (flattening == Flattening::arap) {
                // What the records leave out, a notch took: the pieces say so.
                if (after.seam_length3d < (1 - 1e-9) * c.seam_length3d) {
                    std::string told;
                    for (const PieceRecord &piece : matched.pieces)
                        for (const PieceWarning &w : piece.warnings)
                            told += w.message;
                    EXPECT_NE(told.find("A dart's notch takes part of a seam"), std::string::npos);
                }
                EXPECT_LE(after.legs, c.leg_misfit);
                EXPECT_LE(more_stretch, c.more_stretch);
            }
            for (const PieceRecord &piece : matched.pieces) {
                EXPECT_EQ(piece.figures.flipped_count, 0);
                // A dart whose legs miss the model says why.
                for (const PieceDart &dart : piece.darts)
                    if (std::fabs(dart.leg_lengths[0] - dart.length3d) > 0.01 * dart.length3d) {
                        std::string told;
                        for (const PieceWarning &w : piece.warnings)
                            told += w.message;
                        EXPECT_NE(told.find("Dart " + std::to_string(dart.dart) +
                                            " lies where "
                                            "the surface curves like a saddle"),
                                  std::string::npos);
                    }
            }
        }
}

TEST(MatchedSeams, APieceWithNoSeamIsFlattenedAsBefore) {
    // Nothing drawn, or a dart only (its notch sews it to itself): nothing to match.
    const Mesh dome = spherical_cap(100, 12, 24, 60 * kDegree);
    const std::vector<std::vector<Vec3>> one_dart = {
        {on_sphere(100, 60 * kDegree, 0), on_sphere(100, 30 * kDegree, 0)}};
    for (const auto &darts : {std::vector<std::vector<Vec3>>{}, one_dart})
        for (const Flattening flattening : {Flattening::arap, Flattening::lscm}) {
            const PatternCase plain{"dome", dome, {}, darts, 1};
            const UnwrapResult before = unwrap(plain, flattening, false);
            const UnwrapResult after = unwrap(plain, flattening, true);
            ASSERT_EQ(before.output.points.size(), after.output.points.size());
            for (std::size_t i = 0; i < before.output.points.size(); ++i)
                EXPECT_EQ(before.output.points[i], after.output.points[i]);
            EXPECT_EQ(after.pieces[0].darts.size(), darts.size());
            EXPECT_TRUE(after.seams->empty());
        }
}

TEST(MatchedSeams, APieceThatIsNoDiscIsToldItsSeamsMayNotMatch) {
    // An open tube cut round its middle: two rings, each with two outlines, which the held
    // flattening (for discs) cannot take. They are flattened as without matching, and say so.
    const Mesh tube = ring_sheet(24, 8, false, [](double u, double v) {
        return Vec3(30 * std::cos(2 * std::numbers::pi * u),
                    30 * std::sin(2 * std::numbers::pi * u), 100 * v);
    });
    std::vector<Vec3> round;
    for (int k = 0; k <= 24; ++k)
        round.push_back(Vec3(30 * std::cos(2 * std::numbers::pi * k / 24),
                             30 * std::sin(2 * std::numbers::pi * k / 24), 50));
    const UnwrapResult result = unwrap({"tube", tube, {round}, {}, 2}, Flattening::arap, true);
    ASSERT_EQ(result.pieces.size(), 2u);
    for (const PieceRecord &piece : result.pieces) {
        std::string told;
        for (const PieceWarning &w : piece.warnings)
            if (w.kind == "seams")
                told += w.message;
        EXPECT_NE(told.find("could not be held to their lengths on the model: it is not one "
                            "piece with a single outline"),
                  std::string::npos)
            << told;
    }
    EXPECT_FALSE(result.seams->empty()); // measured all the same, for the maker to see
}

} // namespace
} // namespace gw
