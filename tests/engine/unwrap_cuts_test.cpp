// Drawn cuts and darts through the whole unwrap: what comes out of a dome with a dart and of a
// flat piece cut in two.

#include "io/stl.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include "dart_fixtures.hpp"
#include "flatten_fixtures.hpp"
#include "logged_stages.hpp"
#include "pattern_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace gw {
namespace {

using test::collect;
using test::int_field;
using test::LoggedStage;
using test::names;

struct CutRun {
    UnwrapResult result;
    std::vector<LoggedStage> log;

    const LoggedStage *stage(std::string_view name) const { return test::first_stage(log, name); }
};

CutRun run(const UnwrapInput &input) {
    CutRun r;
    r.result = unwrap_pattern(input, collect(r.log));
    return r;
}

Vec2 point_at(const PatternOutput &out, Index i) { return out.points[static_cast<std::size_t>(i)]; }

// True when the pattern has an outline edge with the same end points as `edge`, either way.
bool is_outline_edge(const PatternOutput &out, const std::array<Index, 2> &edge) {
    const Vec2 a = point_at(out, edge[0]);
    const Vec2 b = point_at(out, edge[1]);
    return std::any_of(out.edges.begin(), out.edges.end(), [&](const std::array<Index, 2> &e) {
        const Vec2 p = point_at(out, e[0]);
        const Vec2 q = point_at(out, e[1]);
        return (p == a && q == b) || (p == b && q == a);
    });
}

// The pattern positions of every vertex that came from the 3-D point `source`.
std::vector<Vec2> flat_copies_of(const UnwrapResult &r, const Vec3 &source) {
    std::vector<Vec2> copies;
    for (const VertexMapEntry &entry : r.vertex_map)
        if ((entry.source - source).norm() <= 1e-12)
            copies.push_back(point_at(r.output, entry.flat));
    return copies;
}

TEST(UnwrapCuts, DartOnARealOpenMeshIsClippedOnItsLegs) {
    // The scanned hemisphere of the test meshes, its rim at the lowest z. The dart follows the
    // meridian through +x from the rim 60 % of the way up, through the mesh's own vertices.
    const Mesh mesh = read_stl_file(GOREWRIGHT_TEST_MESHES "/hemisphere.stl");
    const CutRun r = run(test::one_cut_request(mesh, test::dart_up_the_side(mesh)));
    const UnwrapResult &res = r.result;
    EXPECT_EQ(res.island_count, 1);
    EXPECT_EQ(res.cut_segment_count, 3);
    ASSERT_NE(r.stage("dart.wedge_clipped"), nullptr);
    EXPECT_GT(int_field(r.stage("dart.wedge_clipped")->values, "intersected_faces"), 0);
    EXPECT_GT(res.dart_opening.paired_edge_count, 0);
    ASSERT_FALSE(res.output.cut_edges.empty());
    for (const auto &edge : res.output.cut_edges)
        EXPECT_TRUE(is_outline_edge(res.output, edge));
}

TEST(UnwrapCuts, DartOnADomeOpensIntoOnePieceWithANotch) {
    // The dart down a meridian of a cap (dart_fixtures.hpp), drawn through ring 5.
    for (const test::DomeDartCase &c : test::kDomeDartCases) {
        SCOPED_TRACE(c.name);
        const Mesh cap = test::dome_dart_cap(c);
        const auto at = [&](int ring) -> Vec3 {
            return cap.vertices.row(test::dome_dart_vertex(ring)).transpose();
        };
        const Vec3 mouth = at(test::kDomeDartRings), tip = at(test::kDomeDartTipRing);
        const CutRun r = run(test::one_cut_request(cap, {mouth, at(5), tip}));
        const UnwrapResult &res = r.result;

        EXPECT_EQ(res.island_count, 1);
        EXPECT_EQ(res.cut_segment_count, 2);
        EXPECT_GT(res.cut_edge_count, 0);
        ASSERT_NE(r.stage("dart.wedge_clipped"), nullptr);
        EXPECT_EQ(r.stage("dart.opening_preserved") != nullptr, !c.opened);
        EXPECT_GT(res.dart_opening.paired_edge_count, 0);
        ASSERT_FALSE(res.output.cut_edges.empty());
        for (const auto &edge : res.output.cut_edges)
            EXPECT_TRUE(is_outline_edge(res.output, edge));
        for (const Vec2 &p : res.output.points)
            EXPECT_TRUE(p.allFinite());

        // The mouth vertex was split in two; its copies stand the target width apart (the dart
        // seen from +z is a straight line of the cap's plane).
        const double plane_length = (mouth - tip).head<2>().norm();
        const double target = 0.38 * plane_length;
        const double tolerance = std::max(0.03 * target, 1e-4);
        const std::vector<Vec2> copies = flat_copies_of(res, mouth);
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_GE((copies[0] - copies[1]).norm(), target - tolerance);
        // The tip stays one vertex: the notch is a V.
        EXPECT_EQ(flat_copies_of(res, tip).size(), 1u);
    }
}

TEST(UnwrapCuts, LineAcrossAFlatPieceMakesTwoIslandsSideBySide) {
    // 10 × 5, cut from the bottom border to the top one at x = 5.
    const Mesh piece = test::flat_grid(4, 8, 10.0, 5.0);
    const CutRun r = run(test::one_cut_request(piece, {Vec3(5, 0, 0), Vec3(5, 5, 0)}));
    const UnwrapResult &res = r.result;
    ASSERT_EQ(res.island_count, 2);
    EXPECT_GT(res.cut_edge_count, 0);
    EXPECT_GT(res.face_count, piece.faces.rows());

    // The halves either side of the cut (by source position) are laid out one after the
    // other without overlapping.
    struct Range {
        double min = 1e300, max = -1e300;
    } left, right;
    for (const VertexMapEntry &entry : res.vertex_map) {
        const double x = point_at(res.output, entry.flat).x();
        if (entry.source.x() < 5.0 - 1e-9 || entry.source.x() > 5.0 + 1e-9) {
            Range &side = entry.source.x() < 5.0 ? left : right;
            side.min = std::min(side.min, x);
            side.max = std::max(side.max, x);
        }
    }
    const Range &first = left.min <= right.min ? left : right;
    const Range &second = left.min <= right.min ? right : left;
    ASSERT_LT(second.min, 1e300);
    const double first_max = first.max, second_min = second.min;
    EXPECT_GE(second_min, first_max);
    // Each side of the cut is an outline on its own island.
    ASSERT_FALSE(res.output.cut_edges.empty());
    for (const auto &edge : res.output.cut_edges)
        EXPECT_TRUE(is_outline_edge(res.output, edge));
}

TEST(UnwrapCuts, CutPreparationLogsItsStagesAndKeys) {
    const Mesh piece = test::flat_grid(4, 8, 10.0, 5.0);
    const CutRun r = run(test::one_cut_request(piece, {Vec3(5, 0, 0), Vec3(5, 5, 0)}));
    std::vector<std::string> order;
    for (const auto &l : r.log)
        if (l.stage == "welded" || l.stage == "cuts.input" ||
            l.stage == "mesh.subdivided_for_cuts" || l.stage == "cuts.detected")
            order.push_back(l.stage);
    EXPECT_EQ(order, (std::vector<std::string>{"welded", "cuts.input", "mesh.subdivided_for_cuts",
                                               "cuts.detected"}));
    const Fields &input = r.stage("cuts.input")->values;
    EXPECT_EQ(names(input), (std::vector<std::string>{"cut_segments", "cut_segments_2d"}));
    EXPECT_EQ(int_field(input, "cut_segments"), 1);
    EXPECT_EQ(int_field(input, "cut_segments_2d"), 1);
    const MeshCutRecord &record = r.result.mesh_cut;
    EXPECT_EQ(names(r.stage("mesh.subdivided_for_cuts")->values), names(record_fields(record)));
    EXPECT_TRUE(record.seam_repair_duplicated_vertex_count && record.component_cleanup);
    EXPECT_GT(record.split_face_count + record.cut_edge_count, 0);
}

} // namespace
} // namespace gw
