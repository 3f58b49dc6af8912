#include "flatten/flattening_figures.hpp"

#include "pipeline/sewn_pattern.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include "flatten_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace gw {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

TEST(FlatteningFigures, OverlapIsTheAreaCoveredTwice) {
    // Two unit-spaced squares as one soup: [0, 2]² and [1, 3]² share [1, 2]².
    const auto square = [](double x, double y, double s) {
        return std::vector<std::array<Vec2, 3>>{{Vec2(x, y), Vec2(x + s, y), Vec2(x + s, y + s)},
                                                {Vec2(x, y), Vec2(x + s, y + s), Vec2(x, y + s)}};
    };
    std::vector<std::array<Vec2, 3>> soup = square(0, 0, 2);
    for (const auto &t : square(1, 1, 2))
        soup.push_back(t);
    EXPECT_NEAR(overlap_area(soup, 1.0), 1.0, 1e-12);
    EXPECT_NEAR(overlap_area(square(0, 0, 2), 1.0), 0.0, 1e-12);
    // Three layers over [1, 2]²: twice over.
    for (const auto &t : square(1, 1, 1))
        soup.push_back(t);
    EXPECT_NEAR(overlap_area(soup, 1.0), 2.0, 1e-12);
}

struct FlagCase {
    std::string name;
    Mesh region;
    Flattening flattening;
    std::set<std::string> kinds; ///< the warnings its piece must carry, and only these
};

std::vector<FlagCase> flag_cases() {
    std::vector<FlagCase> cases;
    const Mesh dome = test::spherical_cap(100, 30, 72, 90 * kDegree);
    cases.push_back({"dome, lscm", dome, Flattening::lscm, {}});
    cases.push_back({"dome, arap", dome, Flattening::arap, {}});
    // A C-shaped strip on a saddle, 330° round: flattened, its ends lie over each other.
    const Mesh strip =
        test::annulus_strip(330, [](double x, double y) { return (x * x - y * y) / 200; });
    cases.push_back({"saddle strip", strip, Flattening::lscm, {"overlap"}});
    const Mesh torus = test::ring_sheet(48, 24, true, [](double u, double v) {
        const double a = 2 * std::numbers::pi * u, b = 2 * std::numbers::pi * v;
        return Vec3((60 + 20 * std::cos(b)) * std::cos(a), (60 + 20 * std::cos(b)) * std::sin(a),
                    20 * std::sin(b));
    });
    cases.push_back({"torus", torus, Flattening::lscm, {"closed", "flipped"}});
    // A closed sphere: a cap all the way round, its last ring closed over the south pole.
    Mesh sphere = test::spherical_cap(50, 16, 24, std::numbers::pi * 15 / 16);
    const Index south = sphere.vertices.rows();
    sphere.vertices.conservativeResize(south + 1, 3);
    sphere.vertices.row(south) << 0, 0, -50;
    const Index last_ring = south - 24;
    sphere.faces.conservativeResize(sphere.faces.rows() + 24, 3);
    for (Index s = 0; s < 24; ++s)
        sphere.faces.row(sphere.faces.rows() - 24 + s) << last_ring + (s + 1) % 24, last_ring + s,
            south;
    cases.push_back({"closed sphere", sphere, Flattening::lscm, {"closed", "flipped"}});
    const Mesh tube = test::ring_sheet(48, 12, false, [](double u, double v) {
        const double a = 2 * std::numbers::pi * u;
        return Vec3(40 * std::cos(a), 40 * std::sin(a), 200 * v);
    });
    cases.push_back({"tube without a seam", tube, Flattening::lscm, {"tube"}});
    return cases;
}

TEST(FlatteningFigures, PiecesCarryTheFlagsOfTheirFlaws) {
    for (const FlagCase &c : flag_cases()) {
        SCOPED_TRACE(c.name);
        UnwrapInput input;
        input.vertices = c.region.vertices;
        input.faces = c.region.faces;
        input.flattening = c.flattening;
        input.piece_records = true;
        const UnwrapResult result = unwrap_pattern(input, {});
        ASSERT_EQ(result.pieces.size(), 1u);
        const PieceRecord &piece = result.pieces[0];
        std::set<std::string> kinds;
        for (const PieceWarning &w : piece.warnings)
            kinds.insert(w.kind);
        EXPECT_EQ(kinds, c.kinds);
        const FlatteningFigures &f = piece.figures;
        EXPECT_GE(f.stretch_max, f.stretch_p95);
        EXPECT_GE(f.stretch_p95, f.stretch_p50);
        EXPECT_GE(f.stretch_p50, 1.0);
        EXPECT_EQ(piece.flattening, c.flattening == Flattening::arap ? "arap" : "lscm");
        if (c.kinds.empty()) {
            EXPECT_EQ(f.flipped_count, 0);
            EXPECT_EQ(f.overlap_area, 0.0);
        }
        if (c.kinds.count("overlap")) {
            EXPECT_GT(f.overlap_area, 0.02 * f.flat_area);
            // Where it lies twice, as rings: here two layers, so their area is the overlap's.
            double ring_area = 0.0;
            for (const std::vector<Vec2> &ring : f.overlap_rings)
                for (std::size_t i = 0; i + 1 < ring.size(); ++i)
                    ring_area +=
                        (ring[i].x() * ring[i + 1].y() - ring[i + 1].x() * ring[i].y()) / 2;
            EXPECT_NEAR(std::fabs(ring_area), f.overlap_area, 1e-6 * f.overlap_area);
        }
    }
}

UnwrapResult recorded_unwrap(const Mesh &region, std::optional<double> stretch_limit,
                             const std::vector<std::vector<Vec3>> &seams = {}) {
    UnwrapInput input;
    input.vertices = region.vertices;
    input.faces = region.faces;
    input.piece_records = true;
    input.stretch_limit = stretch_limit;
    if (seams.empty())
        return unwrap_pattern(input, {});
    PatternLines lines;
    for (const auto &seam : seams)
        lines.seams.push_back({seam, {}, "Seam"});
    return unwrap_sewn_pattern(input, lines, {});
}

TEST(FlatteningFigures, AStretchLimitWarnsOfPiecesBeyondIt) {
    // The conformal dome stretches by about 40 % at its rim: beyond what a woven fabric
    // takes, within a knit's.
    const Mesh dome = test::spherical_cap(100, 30, 72, 90 * kDegree);
    for (const auto &[limit, warned] : {std::pair{5.0, true}, std::pair{60.0, false}}) {
        const UnwrapResult result = recorded_unwrap(dome, limit);
        ASSERT_EQ(result.pieces.size(), 1u);
        const auto &warnings = result.pieces[0].warnings;
        EXPECT_EQ(std::any_of(warnings.begin(), warnings.end(),
                              [](const PieceWarning &w) { return w.kind == "stretch"; }),
                  warned)
            << limit;
    }
}

TEST(FlatteningFigures, AProposedSeamMakesThePieceBetter) {
    // The overlapping saddle strip: the seam proposed parts it where it lies over itself, and
    // accepted it leaves pieces that do not.
    const Mesh strip =
        test::annulus_strip(330, [](double x, double y) { return (x * x - y * y) / 200; });
    const UnwrapResult before = recorded_unwrap(strip, std::nullopt);
    ASSERT_EQ(before.pieces.size(), 1u);
    const std::vector<Vec3> &seam = before.pieces[0].proposed_seam;
    ASSERT_GE(seam.size(), 2u);
    const UnwrapResult after = recorded_unwrap(strip, std::nullopt, {seam});
    ASSERT_EQ(after.pieces.size(), 2u);
    for (const PieceRecord &piece : after.pieces) {
        EXPECT_EQ(piece.figures.overlap_area, 0.0);
        EXPECT_TRUE(piece.proposed_seam.empty());
    }

    // The conformal dome beyond a 20 % limit: a slit from the rim through its worst stretch
    // lowers it.
    const Mesh dome = test::spherical_cap(100, 30, 72, 90 * kDegree);
    const UnwrapResult stretched = recorded_unwrap(dome, 20.0);
    ASSERT_EQ(stretched.pieces.size(), 1u);
    ASSERT_FALSE(stretched.pieces[0].proposed_seam.empty());
    const UnwrapResult slit = recorded_unwrap(dome, 20.0, {stretched.pieces[0].proposed_seam});
    ASSERT_EQ(slit.pieces.size(), 1u);
    EXPECT_LT(slit.pieces[0].figures.stretch_p95, stretched.pieces[0].figures.stretch_p95 - 0.03);
    // A tube: the seam proposed runs rim to rim and opens it.
    const Mesh tube = test::ring_sheet(48, 12, false, [](double u, double v) {
        const double a = 2 * std::numbers::pi * u;
        return Vec3(40 * std::cos(a), 40 * std::sin(a), 200 * v);
    });
    const UnwrapResult closed_round = recorded_unwrap(tube, std::nullopt);
    ASSERT_EQ(closed_round.pieces.size(), 1u);
    ASSERT_FALSE(closed_round.pieces[0].proposed_seam.empty());
    const UnwrapResult opened =
        recorded_unwrap(tube, std::nullopt, {closed_round.pieces[0].proposed_seam});
    ASSERT_EQ(opened.pieces.size(), 1u);
    EXPECT_TRUE(opened.pieces[0].warnings.empty());
    EXPECT_LT(opened.pieces[0].figures.stretch_p95, 1.05);
    // No limit, no stretch warning, no proposal for a piece that lies flat once.
    EXPECT_TRUE(recorded_unwrap(dome, std::nullopt).pieces[0].proposed_seam.empty());
}

TEST(FlatteningFigures, LengthsAreMeasuredNotHidden) {
    // The dome's rim flattened conformally runs about 1.4 times its length on the model, while
    // its area is rescaled to the model's: the figures say so.
    const Mesh dome = test::spherical_cap(100, 30, 72, 90 * kDegree);
    const UnwrapResult result = recorded_unwrap(dome, std::nullopt);
    ASSERT_EQ(result.pieces.size(), 1u);
    const FlatteningFigures &f = result.pieces[0].figures;
    EXPECT_NEAR(f.area_ratio, 1.0, 1e-9);
    EXPECT_NEAR(f.outline_length_3d, 2 * std::numbers::pi * 100, 1.0);
    EXPECT_GT(f.outline_length / f.outline_length_3d, 1.3);
    EXPECT_EQ(f.outline_loops, 1);
    EXPECT_EQ(f.euler_characteristic, 1);
}

} // namespace
} // namespace gw
