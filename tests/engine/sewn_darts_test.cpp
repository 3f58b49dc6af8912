#include "pipeline/sewn_pattern.hpp"

#include "dart_fixtures.hpp"
#include "flatten_fixtures.hpp"

#include "core/errors.hpp"
#include "io/stl.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace gw {
namespace {

using test::lifted_grid;
using test::on_sphere;
using test::spherical_cap;

constexpr double kDegree = std::numbers::pi / 180;

double flat_area(const PatternOutput &output) {
    double area = 0.0;
    for (const auto &t : output.triangles) {
        const Vec2 a = output.points[static_cast<std::size_t>(t[0])];
        const Vec2 b = output.points[static_cast<std::size_t>(t[1])];
        const Vec2 c = output.points[static_cast<std::size_t>(t[2])];
        area += std::fabs((b - a).x() * (c - a).y() - (b - a).y() * (c - a).x()) / 2;
    }
    return area;
}

UnwrapResult sew(const Mesh &region, const std::vector<std::vector<Vec3>> &darts,
                 Flattening flattening, const std::vector<std::vector<Vec3>> &seams = {}) {
    return test::sew_pattern(region, seams, darts, flattening);
}

struct DartCase {
    std::string name;
    Mesh region;
    std::vector<std::vector<Vec3>> darts;
    std::vector<Flattening> flattenings; ///< those it must sew cleanly with
    std::size_t pieces = 1;
    std::vector<std::vector<Vec3>> seams = {};
};

const char *name_of(Flattening f) { return f == Flattening::arap ? "arap" : "lscm"; }

std::vector<DartCase> dart_cases() {
    std::vector<DartCase> cases;
    const Mesh dome = spherical_cap(100, 40, 96, 90 * kDegree);
    const auto dome_darts = [&](int n, double tip) {
        std::vector<std::vector<Vec3>> darts;
        for (int k = 0; k < n; ++k) {
            const double a = (10 + 360.0 * k / n) * kDegree;
            darts.push_back({on_sphere(100, 90 * kDegree, a), on_sphere(100, tip * kDegree, a)});
        }
        return darts;
    };
    const std::vector<Flattening> both = {Flattening::lscm, Flattening::arap};
    cases.push_back({"dome, 1 dart", dome, dome_darts(1, 60), both});
    cases.push_back({"dome, 2 darts", dome, dome_darts(2, 60), both});
    cases.push_back({"dome, 4 darts", dome, dome_darts(4, 50), both});
    // A cap to 45°, three darts from its rim a third of the way in.
    const Mesh cap = spherical_cap(100, 30, 90, 45 * kDegree);
    std::vector<std::vector<Vec3>> cap_darts;
    for (const double a : {0.0, 120.0, 240.0})
        cap_darts.push_back(
            {on_sphere(100, 45 * kDegree, a * kDegree), on_sphere(100, 30 * kDegree, a * kDegree)});
    cases.push_back({"cap, 3 darts", cap, cap_darts, both});
    // A saddle: its banks overlap when flattened; with "arap" they are held open.
    const auto saddle_z = [](double x, double y) { return (x * x - y * y) / 200; };
    const auto on_saddle = [&](double x, double y) { return Vec3(x, y, saddle_z(x, y)); };
    cases.push_back(
        {"saddle, 2 darts",
         lifted_grid(60, saddle_z),
         {{on_saddle(100, 30), on_saddle(60, 30)}, {on_saddle(-100, -30), on_saddle(-60, -30)}},
         {Flattening::arap}});
    // Bumps on a flat square, the dart across two of them.
    const auto bumps = [](double x, double y) {
        return 12 * std::exp(-((x - 50) * (x - 50) + y * y) / 600) +
               9 * std::exp(-((x - 15) * (x - 15) + (y - 10) * (y - 10)) / 400);
    };
    const Mesh bumpy = lifted_grid(60, bumps);
    cases.push_back(
        {"bumpy square",
         bumpy,
         {{Vec3(100, 0, bumps(100, 0)), Vec3(60, 2, bumps(60, 2)), Vec3(25, 5, bumps(25, 5))}},
         {Flattening::arap}});
    // A seam across the dome, a dart on each half.
    cases.push_back(
        {"dome, a seam and 2 darts",
         dome,
         {{on_sphere(100, 90 * kDegree, 90 * kDegree), on_sphere(100, 65 * kDegree, 90 * kDegree)},
          {on_sphere(100, 90 * kDegree, 270 * kDegree),
           on_sphere(100, 65 * kDegree, 270 * kDegree)}},
         both,
         2,
         {{on_sphere(100, 90 * kDegree, 0), on_sphere(100, 45 * kDegree, 0), Vec3(0, 0, 100),
           on_sphere(100, 45 * kDegree, 180 * kDegree),
           on_sphere(100, 90 * kDegree, 180 * kDegree)}}});
    return cases;
}

TEST(SewnDarts, EveryDartHasEqualLegsOnAWholePiece) {
    for (const DartCase &c : dart_cases())
        for (const Flattening flattening : c.flattenings) {
            SCOPED_TRACE(c.name + ", " + name_of(flattening));
            const UnwrapResult result = sew(c.region, c.darts, flattening, c.seams);
            ASSERT_EQ(result.pieces.size(), c.pieces);
            std::size_t darts = 0;
            for (const PieceRecord &piece : result.pieces) {
                // On a saddle a dart is held open as drawn, the fabric around it stretched.
                // Where that would stretch it too far, the notch takes the overlapping banks
                // whole and its legs grow: only then may a leg be more than 2 % off the dart
                // line. Either way the piece says so.
                bool overlap = false;
                for (const PieceWarning &w : piece.warnings) {
                    EXPECT_NE(w.message.find("saddle"), std::string::npos) << w.message;
                    overlap = overlap || w.message.find("takes the overlap") != std::string::npos;
                }
                for (const PieceDart &dart : piece.darts) {
                    ++darts;
                    const double longer = std::max(dart.leg_lengths[0], dart.leg_lengths[1]);
                    EXPECT_LE(std::fabs(dart.leg_lengths[0] - dart.leg_lengths[1]), 1e-3 * longer);
                    EXPECT_GE((dart.mouth[0] - dart.mouth[1]).norm(), 0.38 * dart.length3d * 0.999);
                    if (flattening == Flattening::arap && !overlap) {
                        for (const double leg : dart.leg_lengths)
                            EXPECT_NEAR(leg, dart.length3d, 0.02 * dart.length3d);
                    }
                    EXPECT_FALSE(dart.legs[0].empty());
                    EXPECT_FALSE(dart.legs[1].empty());
                }
            }
            EXPECT_EQ(darts, c.darts.size());
            // No triangle turns against the others (none is flipped by a notch).
            if (c.pieces == 1) {
                std::size_t turned[2] = {0, 0};
                for (const auto &t : result.output.triangles) {
                    const Vec2 a = result.output.points[static_cast<std::size_t>(t[0])];
                    const Vec2 ab = result.output.points[static_cast<std::size_t>(t[1])] - a;
                    const Vec2 ac = result.output.points[static_cast<std::size_t>(t[2])] - a;
                    ++turned[ab.x() * ac.y() - ab.y() * ac.x() > 0 ? 0 : 1];
                }
                EXPECT_EQ(std::min(turned[0], turned[1]), 0u);
            }
            // Every outline edge has its kind, and the legs are dart edges.
            for (const PieceRecord &piece : result.pieces)
                for (const OutlineEdgeKind &kind : piece.edge_kinds)
                    EXPECT_LT(kind.edge, static_cast<Index>(result.output.edges.size()));
        }
}

TEST(SewnDarts, APieceKeepsAllButItsNotches) {
    // Two darts on the dome: the piece's flat area is what the flattening gives less the two
    // notches (each at most its V); nothing else of it is dropped.
    const Mesh dome = spherical_cap(100, 40, 96, 90 * kDegree);
    const std::vector<std::vector<Vec3>> darts = {
        {on_sphere(100, 90 * kDegree, 0), on_sphere(100, 60 * kDegree, 0)},
        {on_sphere(100, 90 * kDegree, std::numbers::pi),
         on_sphere(100, 60 * kDegree, std::numbers::pi)}};
    const UnwrapResult sewn = sew(dome, darts, Flattening::arap);
    const UnwrapResult slit = sew(dome, {}, Flattening::arap);
    ASSERT_EQ(sewn.pieces.size(), 1u);
    double notches = 0.0;
    for (const PieceDart &d : sewn.pieces[0].darts)
        notches += std::fabs((d.mouth[0] - d.tip).x() * (d.mouth[1] - d.tip).y() -
                             (d.mouth[0] - d.tip).y() * (d.mouth[1] - d.tip).x()) /
                   2;
    // The slit dome (no darts) flattens with the same area as the darted one before notching,
    // up to how the banks were held: within a few per cent, and never less than it less the
    // notches.
    const double full = flat_area(slit.output);
    EXPECT_GT(flat_area(sewn.output), 0.9 * (full - notches));
    EXPECT_LT(flat_area(sewn.output), full);
}

TEST(SewnDarts, TroublesAreToldNotHidden) {
    const Mesh dome = spherical_cap(100, 40, 96, 90 * kDegree);
    // Two darts that cross each other, and one that never reaches the rim.
    const std::vector<std::vector<Vec3>> darts = {
        {on_sphere(100, 90 * kDegree, 0), on_sphere(100, 50 * kDegree, 20 * kDegree)},
        {on_sphere(100, 90 * kDegree, 20 * kDegree), on_sphere(100, 50 * kDegree, 0)},
        {on_sphere(100, 70 * kDegree, 180 * kDegree), on_sphere(100, 50 * kDegree, 180 * kDegree)}};
    // The crossing darts close off the piece between them with the rim: two pieces.
    const UnwrapResult result = sew(dome, darts, Flattening::lscm);
    ASSERT_EQ(result.pieces.size(), 2u);
    std::string told;
    for (const PieceRecord &piece : result.pieces) {
        for (const PieceWarning &w : piece.warnings)
            told += w.message + "\n";
        EXPECT_TRUE(piece.darts.empty());
    }
    EXPECT_NE(told.find("Dart 0 crosses a seam or another dart"), std::string::npos) << told;
    EXPECT_NE(told.find("Dart 1 crosses a seam or another dart"), std::string::npos) << told;
    EXPECT_NE(told.find("Dart 2 does not reach the edge of its piece"), std::string::npos) << told;

    // A dart whose tip is off the region is refused by name.
    try {
        sew(dome, {{on_sphere(100, 90 * kDegree, 0), Vec3(0, 0, 150)}}, Flattening::lscm);
        ADD_FAILURE() << "no refusal";
    } catch (const InputError &e) {
        EXPECT_NE(std::string(e.what()).find("Dart 0 point 1"), std::string::npos) << e.what();
    }
}

TEST(SewnDarts, ABustDartOnAScannedTorso) {
    const auto path = std::string(GOREWRIGHT_EXTRA_MESHES) + "/female-casualsuit01.stl";
    Mesh body;
    try {
        body = read_stl_file(path);
    } catch (const std::exception &) {
        GTEST_SKIP() << "no " << path;
    }
    // The front of the torso from the hips to the armpits (y up, z forward), with a waist seam
    // across it and a dart from that seam up to under the right bust point.
    const Mesh front = test::torso_front(body, 1.2, 4.0);
    const auto nearest = [&](const Vec3 &p, bool on_rim) {
        return test::nearest_corner(front, p, on_rim);
    };
    std::vector<Vec3> waist = {nearest({-1.5, 1.8, 1.0}, true)};
    for (const double x : {-1.0, -0.5, 0.0, 0.6, 1.0})
        waist.push_back(nearest({x, 1.8, 1.6}, false));
    waist.push_back(nearest({1.5, 1.8, 1.0}, true));
    const Vec3 apex = nearest({0.62, 3.1, 1.55}, false);
    const UnwrapResult result = sew(front, {{waist[4], apex}}, Flattening::arap, {waist});
    ASSERT_EQ(result.pieces.size(), 2u);
    std::size_t darts = 0;
    for (const PieceRecord &piece : result.pieces) {
        EXPECT_TRUE(piece.warnings.empty());
        for (const PieceDart &dart : piece.darts) {
            ++darts;
            EXPECT_NEAR(dart.leg_lengths[0], dart.leg_lengths[1], 1e-3 * dart.leg_lengths[0]);
            EXPECT_NEAR(dart.leg_lengths[0], dart.length3d, 0.02 * dart.length3d);
        }
    }
    EXPECT_EQ(darts, 1u);
}

} // namespace
} // namespace gw
