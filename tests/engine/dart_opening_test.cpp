#include "darts/dart_geometry.hpp"
#include "darts/dart_opening.hpp"
#include "darts/seam_repair.hpp"

#include "dart_fixtures.hpp"
#include "flatten_fixtures.hpp"
#include "logged_stages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gw {
namespace {

using test::collect;
using test::LoggedStage;

// An 8 × 6 grid with a dart of length 4 up x = 4, split into banks by seam repair: originals
// 4, 13, 22, 31 keep the left bank, copies 63..66 take the right one, the tip 40 is shared.
struct SplitDart {
    test::DartGrid grid = test::dart_grid(6, 8, 4, 4);
    SeamRepair split = repair_dart_seam_vertices(grid.mesh.vertices, grid.mesh.faces,
                                                 grid.projected, grid.seam_edges, grid.segments);
    static constexpr Index kOriginals[4] = {4, 13, 22, 31};
    static constexpr Index kCopies[4] = {63, 64, 65, 66};
    static constexpr Index kTip = 40;

    // The plane points with the right bank nudged outward, as a flattening leaves a narrow
    // dart: the banks are apart in the right direction but far from the target width.
    Points2 narrow_uv() const {
        Points2 uv = split.projected;
        for (int i = 0; i < 4; ++i)
            uv(kCopies[i], 0) += 0.01 * (4 - i);
        return uv;
    }
};

TEST(ApplyDartOpening, SeamLandsOnTheIdealV) {
    const SplitDart d;
    ASSERT_EQ(d.split.duplicated_vertex_count, 4);
    const Points2 uv = d.narrow_uv();
    std::vector<LoggedStage> lines;
    const Points2 opened =
        apply_dart_opening_to_uv(uv, d.split.faces, d.split.projected, d.split.cut_edge_keys,
                                 d.grid.segments, "libigl-lscm", 0.04, collect(lines));

    const double target = 0.38 * 4.0;
    const Vec2 tip = opened.row(SplitDart::kTip).transpose();
    EXPECT_TRUE(tip.isApprox(Vec2(4, 4), 1e-12));
    for (int i = 0; i < 4; ++i) {
        // Row i is at progress i / 4: the banks stand target × (1 − p) apart, the right bank
        // to the right, centred on the line from the mouth centre to the tip.
        const double p = i / 4.0;
        const Vec2 left = opened.row(SplitDart::kOriginals[i]).transpose();
        const Vec2 right = opened.row(SplitDart::kCopies[i]).transpose();
        EXPECT_NEAR((right - left).norm(), target * (1 - p), 1e-12) << i;
        EXPECT_GT(right.x(), left.x()) << i;
        const Vec2 mouth_centre(4.02, 0.0);
        EXPECT_TRUE((0.5 * (left + right)).isApprox(mouth_centre * (1 - p) + Vec2(4, 4) * p, 1e-9))
            << i;
    }
    // Vertices beyond 0.72 × the dart's length from it stay exactly where they were; the
    // others follow the banks without folding over.
    for (Index v = 0; v < opened.rows(); ++v) {
        if (dart_distance(d.split.projected.row(v).transpose(), d.grid.segments) > 0.72 * 4.0) {
            EXPECT_EQ(opened.row(v), uv.row(v)) << v;
        }
    }
    for (Index f = 0; f < d.split.faces.rows(); ++f)
        EXPECT_GT(test::signed_area(opened, d.split.faces, f), 0.0) << f;

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].stage, "dart.opening_applied");
    EXPECT_EQ(test::names(lines[0].values),
              (std::vector<std::string>{"label", "cut_edges", "moved_edges", "seam_vertices",
                                        "moved_vertices", "dart_length", "existing_mouth_gap",
                                        "added_mouth_gap", "target_mouth_gap"}));
    EXPECT_EQ(test::int_field(lines[0].values, "cut_edges"), 8);
    EXPECT_EQ(test::int_field(lines[0].values, "seam_vertices"), 9);
    EXPECT_DOUBLE_EQ(std::get<double>(find_field(lines[0].values, "added_mouth_gap")->data),
                     target - 0.04);
}

TEST(ApplyDartOpening, OrientationMovesTheSeamLeast) {
    const SplitDart d;
    // With the banks on top of each other both orientations cost the same and +1 wins: the
    // left bank (side +1) goes to the +perpendicular side, here +x.
    const Points2 closed =
        apply_dart_opening_to_uv(d.split.projected, d.split.faces, d.split.projected,
                                 d.split.cut_edge_keys, d.grid.segments, "libigl-lscm", 0.0, {});
    EXPECT_GT(closed(SplitDart::kOriginals[0], 0), closed(SplitDart::kCopies[0], 0));
    const Points2 narrow =
        apply_dart_opening_to_uv(d.narrow_uv(), d.split.faces, d.split.projected,
                                 d.split.cut_edge_keys, d.grid.segments, "libigl-lscm", 0.0, {});
    EXPECT_LT(narrow(SplitDart::kOriginals[0], 0), narrow(SplitDart::kCopies[0], 0));
}

TEST(ApplyDartOpening, DegenerateCasesLeaveUvUnchanged) {
    const SplitDart d;
    const Points2 uv = d.narrow_uv();
    const double target = 0.38 * 4.0;
    struct Case {
        const char *name;
        Points2 uv;
        EdgeKeySet cuts;
        std::vector<Segment2> segments;
        double existing_gap;
        std::string logged_reason; // empty: no line
    };
    const Case cases[] = {
        {"already wide enough", uv, d.split.cut_edge_keys, d.grid.segments,
         target - 0.5 * target * 1e-6, ""},
        {"wider than the target", uv, d.split.cut_edge_keys, d.grid.segments, 2 * target, ""},
        {"no cut edges", uv, {}, d.grid.segments, 0.0, ""},
        {"no segments", uv, d.split.cut_edge_keys, {}, 0.0, ""},
        {"zero-length dart", uv, d.split.cut_edge_keys, {{Vec2(4, 0), Vec2(4, 0)}}, 0.0, ""},
        {"one seam edge", uv, {{4, 13}}, d.grid.segments, 0.0, "dart-seam-too-short"},
        {"collapsed axis", Points2::Zero(uv.rows(), 2), d.split.cut_edge_keys, d.grid.segments, 0.0,
         "flat-dart-axis-collapsed"},
    };
    for (const Case &c : cases) {
        std::vector<LoggedStage> lines;
        const Points2 out =
            apply_dart_opening_to_uv(c.uv, d.split.faces, d.split.projected, c.cuts, c.segments,
                                     "libigl-lscm", c.existing_gap, collect(lines));
        EXPECT_EQ(out, c.uv) << c.name;
        if (c.logged_reason.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].stage, "dart.opening_skipped") << c.name;
        EXPECT_EQ(test::names(lines[0].values), (std::vector<std::string>{"label", "reason"}));
        EXPECT_EQ(std::get<std::string>(find_field(lines[0].values, "reason")->data),
                  c.logged_reason)
            << c.name;
    }
}

TEST(ApplyDartOpening, PassCountGrowsWithTheSquareRootWithinBounds) {
    EXPECT_EQ(dart_opening_pass_count(100), 80);
    EXPECT_EQ(dart_opening_pass_count(2000), 111);
    EXPECT_EQ(dart_opening_pass_count(10000), 240);
}

} // namespace
} // namespace gw
