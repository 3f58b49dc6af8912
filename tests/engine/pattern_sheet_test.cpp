// The pieces of a pattern sheet: outlines, cutting lines, grain lines, stretch and layout.

#include "pattern/pattern_sheet.hpp"
#include "pattern/piece_outline.hpp"
#include "planar/geos.hpp"

#include "flatten_fixtures.hpp"
#include "pattern_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace gw {
namespace {

using test::ring_answer;

std::vector<Vec2> rectangle(double x, double y, double w, double h) {
    return {Vec2(x, y), Vec2(x + w, y), Vec2(x + w, y + h), Vec2(x, y + h)};
}

PatternSheetOptions with_allowance(double allowance) {
    PatternSheetOptions o;
    o.seam_allowance = allowance;
    return o;
}

double width(const std::array<double, 4> &b) { return b[2] - b[0]; }
double height(const std::array<double, 4> &b) { return b[3] - b[1]; }

bool valid_polygon(const FlatPolygon &p) {
    GeosContext context;
    return make_polygon(context, p.outer, p.holes).is_valid();
}

TEST(PatternSheet, SquareCutsAtTheAllowanceOnEverySide) {
    struct Case {
        double allowance;
        double cut_size;
    };
    for (const Case c : {Case{10.0, 120.0}, Case{2.5, 105.0}, Case{0.0, 100.0}}) {
        SCOPED_TRACE(c.allowance);
        // Given clockwise: the sheet turns it counter-clockwise.
        std::vector<Vec2> square = rectangle(0, 0, 100, 100);
        std::reverse(square.begin(), square.end());
        const PatternSheet sheet =
            make_pattern_sheet({ring_answer(square)}, with_allowance(c.allowance));
        ASSERT_EQ(sheet.pieces.size(), 1u);
        const SheetPiece &piece = sheet.pieces[0];
        EXPECT_EQ(piece.number, 1);
        EXPECT_DOUBLE_EQ(piece.area, 10000.0);
        ASSERT_EQ(piece.cut.size(), 1u);
        EXPECT_NEAR(width(piece.bounds), c.cut_size, 1e-9);
        EXPECT_NEAR(height(piece.bounds), c.cut_size, 1e-9);
        EXPECT_EQ(piece.stitch.outer.size(), 4u);
        // The stitching line sits the allowance inside the cutting line.
        const Vec2 lo = test::lower_corner(piece.stitch.outer);
        EXPECT_NEAR(lo.x() - piece.bounds[0], c.allowance, 1e-9);
        EXPECT_NEAR(lo.y() - piece.bounds[1], c.allowance, 1e-9);
        EXPECT_EQ(sheet.bounds, piece.bounds);
        EXPECT_EQ(sheet.bounds[0], 0.0);
        EXPECT_EQ(sheet.bounds[1], 0.0);
    }
}

TEST(PatternSheet, ThinAndSharpPiecesKeepAValidCuttingLineWithLimitedMitres) {
    const double allowance = 10.0;
    const std::vector<std::vector<Vec2>> rings = {
        rectangle(0, 0, 100, 0.01),                               // a sliver
        {Vec2(0, 0), Vec2(100, 1), Vec2(100, 3)},                 // a needle, ~1° at its point
        {Vec2(0, 0), Vec2(50, 80), Vec2(100, 0), Vec2(50, 79.5)}, // a thin chevron
    };
    for (const auto &ring : rings) {
        const PatternSheet sheet =
            make_pattern_sheet({ring_answer(ring)}, with_allowance(allowance));
        ASSERT_EQ(sheet.pieces.size(), 1u);
        const SheetPiece &piece = sheet.pieces[0];
        ASSERT_EQ(piece.cut.size(), 1u);
        EXPECT_TRUE(valid_polygon(piece.stitch));
        EXPECT_TRUE(valid_polygon(piece.cut[0]));
        for (const Vec2 &p : piece.cut[0].outer) {
            // Every corner of the cutting line at least the allowance out; a mitre is cut off
            // square 2 × the allowance out from its corner, so its ends lie at most
            // √(2² + 1) × the allowance away.
            const double d = test::distance_to_boundary(piece.stitch, p);
            EXPECT_GE(d, allowance - 1e-9);
            EXPECT_LE(d, std::sqrt(5.0) * allowance + 1e-9);
        }
    }
}

TEST(PatternSheet, HolesStayHolesAndShrinkByTheAllowance) {
    PatternAnswer a = ring_answer(rectangle(0, 0, 100, 100));
    // The hole's edges wind the same way as the outer ones: the sheet sorts them out.
    const std::vector<Vec2> hole = rectangle(30, 30, 40, 40);
    for (std::size_t i = 0; i < hole.size(); ++i)
        a.edges.push_back({hole[i], hole[(i + 1) % hole.size()]});
    const PatternSheet sheet = make_pattern_sheet({a}, with_allowance(10.0));
    ASSERT_EQ(sheet.pieces.size(), 1u);
    const SheetPiece &piece = sheet.pieces[0];
    ASSERT_EQ(piece.stitch.holes.size(), 1u);
    EXPECT_LT(ring_signed_area(piece.stitch.holes[0]), 0.0);
    EXPECT_DOUBLE_EQ(piece.area, 10000.0 - 1600.0);
    ASSERT_EQ(piece.cut.size(), 1u);
    ASSERT_EQ(piece.cut[0].holes.size(), 1u);
    const Vec2 lo = test::lower_corner(piece.cut[0].holes[0]);
    const Vec2 stitch_lo = test::lower_corner(piece.stitch.holes[0]);
    EXPECT_NEAR(lo.x() - stitch_lo.x(), 10.0, 1e-9);
    EXPECT_NEAR(lo.y() - stitch_lo.y(), 10.0, 1e-9);
    // A hole narrower than twice the allowance is filled by the cutting line.
    const PatternSheet filled = make_pattern_sheet({a}, with_allowance(25.0));
    ASSERT_EQ(filled.pieces.size(), 1u);
    EXPECT_TRUE(filled.pieces[0].cut[0].holes.empty());
}

TEST(PatternSheet, GrainLineFollowsThePrincipalAxisOrTheGivenDirection) {
    struct Case {
        const char *name;
        double angle;                  // the rectangle's long side, radians
        std::optional<Vec2> direction; // as the client sets it
        Vec2 expected_axis;
        double expected_length;
    };
    const double a30 = std::numbers::pi / 6.0;
    const Case cases[] = {
        {"wide", 0.0, std::nullopt, Vec2(1, 0), 120.0},
        {"turned 30°", a30, std::nullopt, Vec2(std::cos(a30), std::sin(a30)), 120.0},
        {"set upright", 0.0, Vec2(0, 2), Vec2(0, 1), 30.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 200 × 50 centred on the origin, turned by the angle.
        const double cos_a = std::cos(c.angle), sin_a = std::sin(c.angle);
        std::vector<Vec2> ring;
        for (const Vec2 &p : rectangle(-100, -25, 200, 50))
            ring.emplace_back(cos_a * p.x() - sin_a * p.y(), sin_a * p.x() + cos_a * p.y());
        PatternAnswer answer = ring_answer(ring);
        answer.grain_direction = c.direction;
        const PatternSheet sheet = make_pattern_sheet({answer}, with_allowance(0.0));
        ASSERT_EQ(sheet.pieces.size(), 1u);
        const SheetPiece &piece = sheet.pieces[0];
        const Vec2 along = piece.grain[1] - piece.grain[0];
        EXPECT_NEAR(along.norm(), c.expected_length, 1e-6);
        EXPECT_NEAR(std::abs(along.normalized().dot(c.expected_axis)), 1.0, 1e-9);
        // Through the centre of the piece, where the label goes too.
        const Vec2 centre =
            (test::lower_corner(piece.stitch.outer) + Vec2(piece.bounds[2], piece.bounds[3])) / 2.0;
        EXPECT_NEAR(((piece.grain[0] + piece.grain[1]) / 2.0 - centre).norm(), 0.0, 1e-6);
        // The label at the widest place: on the middle line, 25 from the long sides.
        EXPECT_NEAR(test::distance_to_boundary(piece.stitch, piece.label_at), 25.0, 0.5);
    }
}

// Found by fuzzing the export: the inscribed-circle search on a sliver first lays out one grid
// square per shorter side along the longer one (here a billion) and ran for minutes.
TEST(PatternSheet, SliverIsLabelledInsideWithoutTheInscribedCircleSearch) {
    const PatternSheet sheet =
        make_pattern_sheet({ring_answer(rectangle(0, 0, 1e6, 1e-3))}, with_allowance(0.0));
    ASSERT_EQ(sheet.pieces.size(), 1u);
    const SheetPiece &piece = sheet.pieces[0];
    EXPECT_GE(piece.label_at.x(), piece.bounds[0]);
    EXPECT_LE(piece.label_at.x(), piece.bounds[2]);
    EXPECT_GE(piece.label_at.y(), piece.bounds[1]);
    EXPECT_LE(piece.label_at.y(), piece.bounds[3]);
}

TEST(PatternSheet, LargestStretchIsTheClientsMaximum) {
    struct Case {
        double scale_x, scale_y;
        std::optional<double> expected;
    };
    // max(s1, 1 / s2): a uniform scale by 2 or by ½ both read 2.
    for (const Case c : {Case{1.0, 1.0, 1.0}, Case{2.0, 2.0, 2.0}, Case{0.5, 0.5, 2.0},
                         Case{1.5, 1.0, 1.5}, Case{1.0, 0.8, 1.25}}) {
        const std::vector<Vec2> flat = {Vec2(0, 0), Vec2(10 * c.scale_x, 0),
                                        Vec2(10 * c.scale_x, 10 * c.scale_y),
                                        Vec2(0, 10 * c.scale_y)};
        const PatternAnswer answer = ring_answer(flat, [&](const Vec2 &p) {
            return Vec3(p.x() / c.scale_x, 0.0, p.y() / c.scale_y); // upright in 3-D
        });
        const PatternSheet sheet = make_pattern_sheet({answer}, with_allowance(1.0));
        ASSERT_EQ(sheet.pieces.size(), 1u);
        ASSERT_TRUE(sheet.pieces[0].largest_stretch.has_value());
        EXPECT_NEAR(*sheet.pieces[0].largest_stretch, *c.expected, 1e-12);
    }
    PatternAnswer unmapped = ring_answer(rectangle(0, 0, 10, 10));
    unmapped.vertex_flats.clear();
    unmapped.vertex_sources.clear();
    const PatternSheet sheet = make_pattern_sheet({unmapped}, with_allowance(1.0));
    ASSERT_EQ(sheet.pieces.size(), 1u);
    EXPECT_FALSE(sheet.pieces[0].largest_stretch.has_value());
}

TEST(PatternSheet, PiecesAreNumberedInAnswerOrderAndLaidOutApart) {
    // Answer 1 holds two islands side by side; the others one piece each.
    PatternAnswer two = ring_answer(rectangle(0, 0, 30, 60));
    const PatternAnswer second = ring_answer(rectangle(50, 0, 80, 20));
    two.triangles.insert(two.triangles.end(), second.triangles.begin(), second.triangles.end());
    two.edges.insert(two.edges.end(), second.edges.begin(), second.edges.end());
    const std::vector<PatternAnswer> answers = {ring_answer(rectangle(5, 5, 100, 40)), two,
                                                ring_answer(rectangle(-20, 0, 10, 10))};
    PatternSheetOptions options = with_allowance(5.0);
    options.piece_gap = 7.0;
    const PatternSheet sheet = make_pattern_sheet(answers, options);
    ASSERT_EQ(sheet.pieces.size(), 4u);
    const double areas[] = {4000.0, 1800.0, 1600.0, 100.0};
    const int answer_of[] = {0, 1, 1, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        const SheetPiece &p = sheet.pieces[i];
        EXPECT_EQ(p.number, static_cast<int>(i) + 1);
        EXPECT_EQ(p.answer_index, answer_of[i]);
        EXPECT_DOUBLE_EQ(p.area, areas[i]);
        // Everything moved together: the stitching line still sits the allowance inside.
        const Vec2 lo = test::lower_corner(p.stitch.outer);
        EXPECT_NEAR(lo.x() - p.bounds[0], 5.0, 1e-9);
        EXPECT_NEAR(lo.y() - p.bounds[1], 5.0, 1e-9);
        EXPECT_TRUE(p.bounds[0] >= 0.0 && p.bounds[1] >= 0.0 && p.bounds[2] <= sheet.bounds[2] &&
                    p.bounds[3] <= sheet.bounds[3]);
        for (std::size_t j = 0; j < i; ++j) {
            const auto &q = sheet.pieces[j].bounds;
            const double apart = std::max(
                {q[0] - p.bounds[2], p.bounds[0] - q[2], q[1] - p.bounds[3], p.bounds[1] - q[3]});
            EXPECT_GE(apart, 7.0 - 1e-9) << "pieces " << j + 1 << " and " << i + 1;
        }
    }
    // The first row is at the top of the sheet, starting at its left.
    EXPECT_DOUBLE_EQ(sheet.pieces[0].bounds[3], sheet.bounds[3]);
    EXPECT_DOUBLE_EQ(sheet.pieces[0].bounds[0], 0.0);
    EXPECT_EQ(sheet.bounds[0], 0.0);
    EXPECT_EQ(sheet.bounds[1], 0.0);
}

TEST(PatternSheet, PiecesTouchingAtAPointAreSeparatedOrUnioned) {
    // Two triangles meeting at one corner (5, 5): that corner is on four outline edges.
    const std::vector<Vec2> lower = {Vec2(0, 0), Vec2(10, 0), Vec2(5, 5)};
    const std::vector<Vec2> upper = {Vec2(5, 5), Vec2(10, 10), Vec2(0, 10)};
    const auto reversed = [](std::vector<Vec2> ring) {
        std::reverse(ring.begin(), ring.end());
        return ring;
    };
    struct Case {
        const char *name;
        std::vector<Vec2> a, b;
        int unioned; // outline directions that do not balance leave only the triangles
    };
    const Case cases[] = {
        {"both counter-clockwise", lower, upper, 0},
        {"both clockwise (a mirrored piece)", reversed(lower), reversed(upper), 0},
        {"wound against each other", lower, reversed(upper), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PatternAnswer bow = ring_answer(c.a);
        const PatternAnswer other = ring_answer(c.b);
        bow.triangles.push_back(other.triangles[0]);
        bow.edges.insert(bow.edges.end(), other.edges.begin(), other.edges.end());
        const PatternSheet sheet = make_pattern_sheet({bow}, with_allowance(1.0));
        EXPECT_EQ(sheet.unioned_answer_count, c.unioned);
        ASSERT_EQ(sheet.pieces.size(), 2u);
        for (const SheetPiece &piece : sheet.pieces) {
            EXPECT_DOUBLE_EQ(piece.area, 25.0);
            EXPECT_EQ(piece.stitch.outer.size(), 3u);
        }
    }
}

TEST(PatternSheet, DegenerateAnswersGiveNoPieces) {
    EXPECT_TRUE(make_pattern_sheet({}, {}).pieces.empty());
    PatternAnswer line = ring_answer({Vec2(0, 0), Vec2(5, 0), Vec2(10, 0)});
    PatternAnswer empty;
    const PatternSheet sheet = make_pattern_sheet({line, empty}, {});
    EXPECT_TRUE(sheet.pieces.empty());
    EXPECT_TRUE(sheet.seams.empty());
    EXPECT_EQ(sheet.bounds, (std::array<double, 4>{}));
}

TEST(PatternSheet, OddNumbersNeitherThrowNorSpoilTheOtherPieces) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    PatternAnswer holey = ring_answer(rectangle(0, 0, 10, 10));
    holey.edges.push_back({Vec2(nan, 0), Vec2(1, 1)}); // an unreadable edge
    holey.triangles.push_back({Vec2(inf, 0), Vec2(1, 1), Vec2(2, 0)});
    holey.vertex_flats.push_back(Vec2(3, 3));  // more flats than sources
    holey.vertex_sources[1] = Vec3(nan, 0, 0); // a source that is not a point
    const PatternAnswer good = ring_answer(rectangle(0, 0, 20, 5));
    struct Case {
        const char *name;
        PatternSheetOptions options;
    };
    PatternSheetOptions odd;
    odd.seam_allowance = nan;
    odd.notch_length = inf;
    odd.piece_gap = -5.0;
    odd.seam_notch_spacing = 0.0;
    PatternSheetOptions huge;
    huge.seam_allowance = inf;
    huge.seam_notch_spacing = 1e-300;
    for (const Case &c : {Case{"odd", odd}, Case{"huge", huge}}) {
        SCOPED_TRACE(c.name);
        const PatternSheet sheet = make_pattern_sheet({holey, good}, c.options);
        ASSERT_EQ(sheet.pieces.size(), 2u);
        EXPECT_DOUBLE_EQ(sheet.pieces[0].area, 100.0);
        EXPECT_DOUBLE_EQ(sheet.pieces[1].area, 100.0);
        for (const SheetPiece &piece : sheet.pieces) {
            for (const double b : piece.bounds)
                EXPECT_TRUE(std::isfinite(b));
            for (const Notch &n : piece.notches)
                EXPECT_TRUE(n.from.allFinite() && n.to.allFinite());
        }
    }
}

} // namespace
} // namespace gw

namespace gw {
namespace {

TEST(PatternSheet, APieceThatLiesOverItselfStaysOnePiece) {
    // A C-shaped strip on a saddle, 330° round, flattened: its ends lie over each other. The
    // sheet keeps it one piece with one outline.
    const Mesh strip =
        test::annulus_strip(330, [](double x, double y) { return (x * x - y * y) / 200; });
    UnwrapInput input;
    input.vertices = strip.vertices;
    input.faces = strip.faces;
    const UnwrapResult unwrapped = unwrap_pattern(input, {});
    ASSERT_EQ(unwrapped.island_count, 1);
    PatternSheetOptions options;
    options.seam_allowance = 5.0;
    const PatternSheet sheet = make_pattern_sheet({test::answer_of(unwrapped, false)}, options);
    ASSERT_EQ(sheet.pieces.size(), 1u);
    EXPECT_EQ(sheet.pieces[0].cut.size(), 1u);
    EXPECT_EQ(sheet.dropped_piece_count, 0);
}

} // namespace
} // namespace gw
