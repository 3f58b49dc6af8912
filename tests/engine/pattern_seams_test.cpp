// Seams and darts of a pattern sheet: the report, the seam and dart lines and the notches.

#include "pattern/pattern_sheet.hpp"

#include "flatten_fixtures.hpp"
#include "pattern_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace gw {
namespace {

using test::ring_answer;

PatternSheetOptions options(double allowance, double notch_spacing) {
    PatternSheetOptions o;
    o.seam_allowance = allowance;
    o.seam_notch_spacing = notch_spacing;
    return o;
}

std::vector<Notch> notches_of(const SheetPiece &piece, int seam_number) {
    std::vector<Notch> out;
    for (const Notch &n : piece.notches)
        if (n.seam_number == seam_number)
            out.push_back(n);
    return out;
}

void check_square_cut_in_two(const std::function<Vec2(const Vec2 &)> &to_flat,
                             const std::function<Vec3(const Vec2 &)> &to_source);

TEST(PatternSeams, SquareCutInTwoIsOneSeamWithNotchesThatLineUp) {
    // 100 × 100 at z = 0, cut along x = 50. The seam has a point at its middle, so each side
    // is two edges. The right half is a separate answer, unwrapped turned a quarter or
    // mirrored, and moved.
    {
        SCOPED_TRACE("turned");
        check_square_cut_in_two([](const Vec2 &p) { return Vec2(300.0 - p.y(), p.x()); },
                                [](const Vec2 &f) { return Vec3(f.y(), 300.0 - f.x(), 0.0); });
    }
    {
        SCOPED_TRACE("mirrored");
        check_square_cut_in_two([](const Vec2 &p) { return Vec2(400.0 - p.x(), p.y()); },
                                [](const Vec2 &f) { return Vec3(400.0 - f.x(), f.y(), 0.0); });
    }
}

void check_square_cut_in_two(const std::function<Vec2(const Vec2 &)> &to_flat,
                             const std::function<Vec3(const Vec2 &)> &to_source) {
    const std::vector<Vec2> left = {Vec2(0, 0), Vec2(50, 0), Vec2(50, 50), Vec2(50, 100),
                                    Vec2(0, 100)};
    const std::vector<Vec2> right3d = {Vec2(50, 0), Vec2(100, 0), Vec2(100, 100), Vec2(50, 100),
                                       Vec2(50, 50)};
    std::vector<Vec2> right;
    for (const Vec2 &p : right3d)
        right.push_back(to_flat(p));
    const PatternSheet sheet =
        make_pattern_sheet({ring_answer(left), ring_answer(right, to_source)}, options(10.0, 30.0));

    ASSERT_EQ(sheet.pieces.size(), 2u);
    ASSERT_EQ(sheet.seams.size(), 1u);
    const SeamReportRow &row = sheet.seams[0];
    EXPECT_EQ(row.seam_number, 1);
    EXPECT_FALSE(row.dart);
    EXPECT_EQ(row.piece_a, 1);
    EXPECT_EQ(row.piece_b, 2);
    EXPECT_NEAR(row.length_a, 100.0, 1e-9);
    EXPECT_NEAR(row.length_b, 100.0, 1e-9);
    EXPECT_NEAR(row.mismatch_percent, 0.0, 1e-9);

    // Each side is drawn as one seam line of three points; the rims are not seams.
    for (const SheetPiece &piece : sheet.pieces) {
        ASSERT_EQ(piece.seam_lines.size(), 1u);
        EXPECT_EQ(piece.seam_lines[0].size(), 3u);
        EXPECT_TRUE(piece.dart_lines.empty());
    }

    // Notches at 20, 50 and 80 along the seam (the middle and 30 either side), on both sides
    // at the same 3-D points, pointing out of each piece.
    const auto sheet_to_3d_left = [&](const Vec2 &p) -> Vec2 {
        return p - test::lower_corner(sheet.pieces[0].stitch.outer);
    };
    const Vec2 right_flat_corner = test::lower_corner(right);
    const auto sheet_to_3d_right = [&](const Vec2 &p) -> Vec2 {
        const Vec2 flat = p - test::lower_corner(sheet.pieces[1].stitch.outer) + right_flat_corner;
        const Vec3 source = to_source(flat);
        return Vec2(source.x(), source.y());
    };
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "left" : "right");
        std::vector<Notch> notches = notches_of(sheet.pieces[static_cast<std::size_t>(side)], 1);
        ASSERT_EQ(notches.size(), 3u);
        std::vector<double> heights;
        for (const Notch &n : notches) {
            const Vec2 from = side == 0 ? sheet_to_3d_left(n.from) : sheet_to_3d_right(n.from);
            const Vec2 to = side == 0 ? sheet_to_3d_left(n.to) : sheet_to_3d_right(n.to);
            EXPECT_NEAR(from.x(), 50.0, 1e-9);
            heights.push_back(from.y());
            EXPECT_NEAR((to - from).norm(), options(10.0, 30.0).notch_length, 1e-9);
            EXPECT_NEAR((to - from).x(), side == 0 ? 4.0 : -4.0, 1e-9); // outwards
        }
        std::sort(heights.begin(), heights.end());
        EXPECT_NEAR(heights[0], 20.0, 1e-9);
        EXPECT_NEAR(heights[1], 50.0, 1e-9);
        EXPECT_NEAR(heights[2], 80.0, 1e-9);
    }
}

TEST(PatternSeams, PatchSewnIntoAHoleIsOneSeamAllRound) {
    // A 100 × 100 piece with a 40 × 40 hole, and the patch for the hole as its own answer,
    // unwrapped 200 to the right. The seam runs all round both rings, 160 long.
    PatternAnswer frame = ring_answer({Vec2(0, 0), Vec2(100, 0), Vec2(100, 100), Vec2(0, 100)});
    const std::vector<Vec2> hole = {Vec2(30, 30), Vec2(30, 70), Vec2(70, 70), Vec2(70, 30)};
    for (std::size_t i = 0; i < hole.size(); ++i) {
        frame.edges.push_back({hole[i], hole[(i + 1) % hole.size()]});
        frame.vertex_flats.push_back(hole[i]);
        frame.vertex_sources.push_back(Vec3(hole[i].x(), hole[i].y(), 0.0));
    }
    std::vector<Vec2> patch;
    for (const Vec2 &p : hole)
        patch.push_back(p + Vec2(200, 0));
    std::reverse(patch.begin(), patch.end());
    const PatternAnswer cap =
        ring_answer(patch, [](const Vec2 &p) { return Vec3(p.x() - 200.0, p.y(), 0.0); });
    const PatternSheet sheet = make_pattern_sheet({frame, cap}, options(5.0, 50.0));

    ASSERT_EQ(sheet.pieces.size(), 2u);
    ASSERT_EQ(sheet.seams.size(), 1u);
    EXPECT_EQ(sheet.seams[0].piece_a, 1);
    EXPECT_EQ(sheet.seams[0].piece_b, 2);
    EXPECT_NEAR(sheet.seams[0].length_a, 160.0, 1e-9);
    EXPECT_NEAR(sheet.seams[0].length_b, 160.0, 1e-9);
    // At 30, 80 and 130 along the seam; into the hole on the frame, out of the patch.
    for (std::size_t side = 0; side < 2; ++side) {
        const SheetPiece &piece = sheet.pieces[side];
        ASSERT_EQ(piece.seam_lines.size(), 1u);
        EXPECT_EQ(piece.seam_lines[0].size(), 5u);
        const std::vector<Notch> notches = notches_of(piece, 1);
        ASSERT_EQ(notches.size(), 3u);
        const std::vector<Vec2> &ring = side == 0 ? piece.stitch.holes.at(0) : piece.stitch.outer;
        Vec2 centre = Vec2::Zero();
        for (const Vec2 &p : ring)
            centre += p / static_cast<double>(ring.size());
        for (const Notch &n : notches) {
            const double outwards = (n.to - n.from).dot(n.from - centre);
            EXPECT_TRUE(side == 0 ? outwards < 0.0 : outwards > 0.0);
        }
    }
}

TEST(PatternSeams, TubeSewnToItselfIsOneSeamOnOnePiece) {
    // A 100 × 50 strip rolled into a tube of circumference 100: its left and right sides are
    // the same 3-D edge. Both sides have a point at mid height.
    const std::vector<Vec2> strip = {Vec2(0, 0),    Vec2(100, 0), Vec2(100, 25),
                                     Vec2(100, 50), Vec2(0, 50),  Vec2(0, 25)};
    const double radius = 100.0 / (2.0 * std::numbers::pi);
    const auto rolled = [&](const Vec2 &p) {
        const double angle = 2.0 * std::numbers::pi * p.x() / 100.0;
        // x = 100 is x = 0 again, to the bit.
        return p.x() == 100.0 ? Vec3(radius, 0.0, p.y())
                              : Vec3(radius * std::cos(angle), radius * std::sin(angle), p.y());
    };
    const PatternSheet sheet =
        make_pattern_sheet({ring_answer(strip, rolled)}, options(5.0, 100.0));
    ASSERT_EQ(sheet.pieces.size(), 1u);
    ASSERT_EQ(sheet.seams.size(), 1u);
    const SeamReportRow &row = sheet.seams[0];
    EXPECT_EQ(row.piece_a, 1);
    EXPECT_EQ(row.piece_b, 1);
    EXPECT_NEAR(row.length_a, 50.0, 1e-9);
    EXPECT_NEAR(row.length_b, 50.0, 1e-9);
    const SheetPiece &piece = sheet.pieces[0];
    EXPECT_EQ(piece.seam_lines.size(), 2u);
    // One notch at the middle of each side, at mid height, pointing away from the other side.
    const std::vector<Notch> notches = notches_of(piece, 1);
    ASSERT_EQ(notches.size(), 2u);
    const Vec2 corner = test::lower_corner(piece.stitch.outer);
    std::vector<double> xs;
    for (const Notch &n : notches) {
        EXPECT_NEAR(n.from.y() - corner.y(), 25.0, 1e-9);
        xs.push_back((n.to - n.from).x());
        xs.push_back(n.from.x() - corner.x());
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], -4.0, 1e-9); // the notch on x = 0 points left
    EXPECT_NEAR(xs[1], 0.0, 1e-9);
    EXPECT_NEAR(xs[2], 4.0, 1e-9);
    EXPECT_NEAR(xs[3], 100.0, 1e-9);
}

void check_dart(double gap);

TEST(PatternSeams, DartLegsAreReportedNotchedAndKeepTheirAllowance) {
    // 100 × 100 with a V cut from the bottom edge: mouth (30, 0)–(70, 0), tip (50, 60). The
    // legs are the answer's cut edges. The clip may leave the second leg starting a rounding
    // error away from where the first ends.
    for (const double gap : {0.0, 1e-12}) {
        SCOPED_TRACE(gap);
        check_dart(gap);
    }
}

void check_dart(double gap) {
    const std::vector<Vec2> ring = {Vec2(0, 0),   Vec2(30, 0),    Vec2(50, 60), Vec2(70, 0),
                                    Vec2(100, 0), Vec2(100, 100), Vec2(0, 100)};
    PatternAnswer answer = ring_answer(ring);
    answer.edges[2][0] = Vec2(50.0 + gap, 60.0);
    answer.cut_edges = {answer.edges[1], answer.edges[2]};
    answer.dart_answer = true;
    const double allowance = 10.0;
    const PatternSheet sheet = make_pattern_sheet({answer}, options(allowance, 100.0));
    EXPECT_EQ(sheet.unioned_answer_count, 0);

    ASSERT_EQ(sheet.pieces.size(), 1u);
    ASSERT_EQ(sheet.seams.size(), 1u);
    const SeamReportRow &row = sheet.seams[0];
    EXPECT_TRUE(row.dart);
    EXPECT_EQ(row.seam_number, 1);
    EXPECT_EQ(row.piece_a, 1);
    EXPECT_EQ(row.piece_b, 1);
    EXPECT_NEAR(row.length_a, std::hypot(20.0, 60.0), 1e-9);
    EXPECT_NEAR(row.length_b, std::hypot(20.0, 60.0), 1e-9);

    const SheetPiece &piece = sheet.pieces[0];
    const Vec2 shift = test::lower_corner(piece.stitch.outer);
    ASSERT_EQ(piece.dart_lines.size(), 1u);
    ASSERT_EQ(piece.dart_lines[0].size(), 3u);
    EXPECT_NEAR((piece.dart_lines[0][1] - shift - Vec2(50, 60)).norm(), 0.0, 1e-9);
    EXPECT_TRUE(piece.seam_lines.empty());

    // A notch at each mouth point, square to the bottom edge, pointing down.
    const std::vector<Notch> mouths = notches_of(piece, 0);
    ASSERT_EQ(mouths.size(), 2u);
    std::vector<double> xs;
    for (const Notch &n : mouths) {
        EXPECT_NEAR(n.from.y() - shift.y(), 0.0, 1e-9);
        EXPECT_NEAR((n.to - n.from - Vec2(0, -4)).norm(), 0.0, 1e-9);
        xs.push_back(n.from.x() - shift.x());
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], 30.0, 1e-9);
    EXPECT_NEAR(xs[1], 70.0, 1e-9);

    // Every point of both legs stays at least the allowance inside the cutting line.
    ASSERT_EQ(piece.cut.size(), 1u);
    const std::vector<Vec2> &legs = piece.dart_lines[0];
    for (std::size_t i = 0; i + 1 < legs.size(); ++i)
        for (int k = 0; k <= 100; ++k) {
            const Vec2 p = legs[i] + (legs[i + 1] - legs[i]) * (k / 100.0);
            EXPECT_GE(test::distance_to_boundary(piece.cut[0], p), allowance - 1e-9);
        }
}

TEST(PatternSeams, NamedPiecesTellTheirDartsAndEdgeKinds) {
    // Two V notches from the bottom edge, close enough that the rule of thumb would take them
    // for one; the answer names both darts and every edge, so each is its own row with the
    // lengths it names, and nothing is guessed from cut edges.
    const std::vector<Vec2> ring = {Vec2(0, 0),     Vec2(30, 0),  Vec2(40, 50), Vec2(45, 0),
                                    Vec2(47, 0),    Vec2(52, 50), Vec2(62, 0),  Vec2(100, 0),
                                    Vec2(100, 100), Vec2(0, 100)};
    PatternAnswer answer = ring_answer(ring);
    answer.cut_edges.clear();
    answer.named_pieces = true;
    for (std::size_t i = 0; i < answer.edges.size(); ++i)
        answer.named_edges.push_back(
            {answer.edges[i],
             (i == 1 || i == 2 || i == 4 || i == 5) ? OutlineKind::dart : OutlineKind::rim,
             std::nullopt});
    answer.named_darts = {{Vec2(40, 50), {Vec2(30, 0), Vec2(45, 0)}, {50.99, 50.25}, 50.5},
                          {Vec2(52, 50), {Vec2(47, 0), Vec2(62, 0)}, {50.25, 50.99}, 50.5}};
    const PatternSheet sheet = make_pattern_sheet({answer}, options(10.0, 100.0));
    ASSERT_EQ(sheet.seams.size(), 2u);
    for (const SeamReportRow &row : sheet.seams)
        EXPECT_TRUE(row.dart);
    EXPECT_DOUBLE_EQ(sheet.seams[0].length_a, 50.99);
    EXPECT_DOUBLE_EQ(sheet.seams[1].length_b, 50.99);
    ASSERT_EQ(sheet.pieces.size(), 1u);
    EXPECT_EQ(sheet.pieces[0].dart_lines.size(), 2u);
    // Lengths on the model only for an answer whose seams were held at them.
    EXPECT_FALSE(sheet.seams[0].length_3d);
    answer.measured_seams = true;
    for (const SeamReportRow &row : make_pattern_sheet({answer}, options(10.0, 100.0)).seams)
        EXPECT_EQ(row.length_3d, 50.5);
}

TEST(PatternSeams, LegRunsPartedByAShortGapAreOneDart) {
    // 100 × 100 with V cuts from the bottom edge; `cut` lists the ring edges flagged as legs.
    // Near a tip the flattening can push a bank off the wedge's side, so a few edges there
    // are not flagged: a gap short against the legs still makes one dart, measured through
    // the tip; two darts 20 apart stay two.
    struct Case {
        const char *name;
        std::vector<Vec2> ring;
        std::vector<int> cut;
        std::vector<std::array<double, 2>> legs; // per dart row
        std::size_t tip_index;                   // of the first dart line
    };
    const double leg = std::hypot(20.0, 60.0);
    const double bank = std::hypot(0.5, 1.5);
    const double after_gap = std::hypot(19.0, 57.0);
    const std::vector<Case> cases = {
        {"gap of two edges after the tip",
         {Vec2(0, 0), Vec2(30, 0), Vec2(50, 60), Vec2(50.5, 58.5), Vec2(51, 57), Vec2(70, 0),
          Vec2(100, 0), Vec2(100, 100), Vec2(0, 100)},
         {1, 4},
         {{leg, 2.0 * bank + after_gap}},
         1},
        {"gap of one edge before the tip",
         {Vec2(0, 0), Vec2(30, 0), Vec2(49, 57), Vec2(50, 60), Vec2(70, 0), Vec2(100, 0),
          Vec2(100, 100), Vec2(0, 100)},
         {1, 3},
         {{after_gap + std::hypot(1.0, 3.0), leg}},
         2},
        {"two darts",
         {Vec2(0, 0), Vec2(20, 0), Vec2(30, 40), Vec2(40, 0), Vec2(60, 0), Vec2(70, 40),
          Vec2(80, 0), Vec2(100, 0), Vec2(100, 100), Vec2(0, 100)},
         {1, 2, 4, 5},
         {{std::hypot(10.0, 40.0), std::hypot(10.0, 40.0)},
          {std::hypot(10.0, 40.0), std::hypot(10.0, 40.0)}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PatternAnswer answer = ring_answer(c.ring);
        for (int i : c.cut)
            answer.cut_edges.push_back(answer.edges[static_cast<std::size_t>(i)]);
        answer.dart_answer = true;
        const PatternSheet sheet = make_pattern_sheet({answer}, options(10.0, 100.0));
        ASSERT_EQ(sheet.pieces.size(), 1u);
        ASSERT_EQ(sheet.seams.size(), c.legs.size());
        for (std::size_t k = 0; k < c.legs.size(); ++k) {
            EXPECT_TRUE(sheet.seams[k].dart);
            EXPECT_NEAR(sheet.seams[k].length_a, c.legs[k][0], 1e-9);
            EXPECT_NEAR(sheet.seams[k].length_b, c.legs[k][1], 1e-9);
        }
        const SheetPiece &piece = sheet.pieces[0];
        const Vec2 shift = test::lower_corner(piece.stitch.outer);
        ASSERT_EQ(piece.dart_lines.size(), c.legs.size());
        EXPECT_EQ(notches_of(piece, 0).size(), 2 * c.legs.size());
        const std::vector<Vec2> &line = piece.dart_lines[0];
        ASSERT_GT(line.size(), c.tip_index);
        EXPECT_NEAR(line[c.tip_index].y() - shift.y(), c.legs.size() == 1 ? 60.0 : 40.0, 1e-9);
    }
}

TEST(PatternSeams, UnwrappedAnswersReportTheirSeamsAndDarts) {
    const auto unwrap = [](const Mesh &mesh, std::vector<Vec3> polyline) {
        return unwrap_pattern(test::one_cut_request(mesh, std::move(polyline)),
                              [](std::string_view, const Fields &) {});
    };

    // A flat 10 × 5 piece cut in two along x = 5: one seam of two equal sides.
    const UnwrapResult halves =
        unwrap(test::flat_grid(4, 8, 10.0, 5.0), {Vec3(5, 0, 0), Vec3(5, 5, 0)});
    const PatternSheet cut =
        make_pattern_sheet({test::answer_of(halves, false)}, options(0.5, 2.0));
    ASSERT_EQ(cut.pieces.size(), 2u);
    ASSERT_EQ(cut.seams.size(), 1u);
    EXPECT_FALSE(cut.seams[0].dart);
    EXPECT_EQ(cut.seams[0].piece_a, 1);
    EXPECT_EQ(cut.seams[0].piece_b, 2);
    EXPECT_NEAR(cut.seams[0].length_a, 5.0, 0.05);
    EXPECT_LT(cut.seams[0].mismatch_percent, 0.5);
    EXPECT_EQ(notches_of(cut.pieces[0], 1).size(), notches_of(cut.pieces[1], 1).size());
    EXPECT_GE(notches_of(cut.pieces[0], 1).size(), 1u);

    // A shallow cap with a dart from the rim: one piece, one dart of two about equal legs.
    constexpr int kRings = 8, kSegments = 24;
    const Mesh cap = test::spherical_cap(1.0, kRings, kSegments, 0.6);
    const auto at = [&](int ring) -> Vec3 {
        return cap.vertices.row(1 + (ring - 1) * kSegments).transpose();
    };
    const UnwrapResult dome = unwrap(cap, {at(kRings), at(5), at(3)});
    const PatternSheet darted =
        make_pattern_sheet({test::answer_of(dome, true)}, options(0.05, 1.0));
    ASSERT_EQ(darted.pieces.size(), 1u);
    ASSERT_EQ(darted.seams.size(), 1u);
    EXPECT_TRUE(darted.seams[0].dart);
    EXPECT_LT(darted.seams[0].mismatch_percent, 5.0);
    ASSERT_EQ(darted.pieces[0].dart_lines.size(), 1u);
    EXPECT_EQ(notches_of(darted.pieces[0], 0).size(), 2u);
    // The legs keep their allowance all along.
    ASSERT_EQ(darted.pieces[0].cut.size(), 1u);
    for (const Vec2 &p : darted.pieces[0].dart_lines[0])
        EXPECT_GE(test::distance_to_boundary(darted.pieces[0].cut[0], p), 0.05 - 1e-9);
}

} // namespace
} // namespace gw
