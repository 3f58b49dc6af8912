/*
 * Runs unwrap_pattern on meshes of one to four faces, small enough that the expected counts,
 * lengths and gaps can be worked out by hand. Tests start from one_triangle(), overwrite the
 * fields they care about, and pass the request to run(), which hands back the result together with
 * the stages logged on the way. Pattern positions are read in two steps: a vertex_map entry pairs
 * a 3-D source with a flat index, and that index selects a point in output.points. The tests share
 * no state, so each can run alone and in any order.
 */
#include "pipeline/unwrap_pipeline.hpp"

#include "core/errors.hpp"

#include "logged_stages.hpp"
#include "mesh_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace gw {
namespace {

using test::collect;
using test::faces_of;
using test::int_field;
using test::LoggedStage;
using test::names;
using test::vertices_of;

struct PipelineRun {
    UnwrapResult result;
    std::vector<LoggedStage> log;

    // Gives the first entry logged under this name, or nullptr when the stage was never logged;
    // tests use the null result to check that a step did not happen. The entry belongs to this
    // run's log, so don't keep the pointer longer than the PipelineRun.
    const LoggedStage *stage(std::string_view name) const { return test::first_stage(log, name); }
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        for (const auto &l : log)
            out.push_back(l.stage);
        return out;
    }
};

PipelineRun run(const UnwrapInput &input) {
    PipelineRun r;
    // The log fills while unwrap_pattern is working. Exceptions are not caught here, so tests of
    // bad input see the InputError itself.
    r.result = unwrap_pattern(input, collect(r.log));
    return r;
}

// A right triangle with legs of 10 in the plane z = 0. Cuts, precut and params keep their
// defaults, so a test that replaces only vertices and faces still runs the plain, uncut path.
UnwrapInput one_triangle() {
    UnwrapInput input;
    input.vertices = vertices_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    input.faces = faces_of({{0, 1, 2}});
    return input;
}

Vec2 point(const UnwrapResult &r, Index i) { return r.output.points[static_cast<std::size_t>(i)]; }

// The pattern position of vertex map entry i.
Vec2 flat(const UnwrapResult &r, std::size_t i) { return point(r, r.vertex_map[i].flat); }

// Everything in the answer except the raw vertex count, compared by position.
void expect_same_pattern(const UnwrapResult &a, const UnwrapResult &b) {
    // The sizes are asserted first because the loops index both results with a's sizes. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(a.output.triangles.size(), b.output.triangles.size());
    // Corners are compared through the points they refer to, so the two results may number their
    // points differently. Equality is exact, with no tolerance: both runs must reach the same
    // doubles.
    for (std::size_t i = 0; i < a.output.triangles.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(point(a, a.output.triangles[i][k]), point(b, b.output.triangles[i][k]));
    ASSERT_EQ(a.output.edges.size(), b.output.edges.size());
    for (std::size_t i = 0; i < a.output.edges.size(); ++i)
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_EQ(point(a, a.output.edges[i][k]), point(b, b.output.edges[i][k]));
    ASSERT_EQ(a.vertex_map.size(), b.vertex_map.size());
    for (std::size_t i = 0; i < a.vertex_map.size(); ++i) {
        EXPECT_EQ(a.vertex_map[i].source, b.vertex_map[i].source);
        EXPECT_EQ(flat(a, i), flat(b, i));
    }
    EXPECT_EQ(a.vertex_count, b.vertex_count);
    EXPECT_EQ(a.face_count, b.face_count);
    EXPECT_EQ(a.island_count, b.island_count);
}

TEST(UnwrapPattern, OneTriangle) {
    const PipelineRun r = run(one_triangle());
    const UnwrapResult &res = r.result;
    const PatternOutput &out = res.output;
    ASSERT_EQ(out.triangles.size(), 1u);
    ASSERT_EQ(res.vertex_map.size(), 3u);
    ASSERT_EQ(out.edges.size(), 3u);
    EXPECT_TRUE(out.cut_edges.empty());
    // The edges run 0→1, 1→2, 2→0 between the vertices' pattern points.
    for (std::size_t e = 0; e < 3; ++e) {
        EXPECT_EQ(out.edges[e][0], res.vertex_map[e].flat);
        EXPECT_EQ(out.edges[e][1], res.vertex_map[(e + 1) % 3].flat);
        EXPECT_EQ(out.triangles[0][e], res.vertex_map[e].flat);
    }
    // The pattern is shifted so that its lowest x and y are exactly 0, hence EXPECT_EQ rather than
    // a tolerance.
    double min_x = 1e9, min_y = 1e9;
    for (const Index corner : out.triangles[0]) {
        min_x = std::min(min_x, point(res, corner).x());
        min_y = std::min(min_y, point(res, corner).y());
    }
    EXPECT_EQ(min_x, 0.0);
    EXPECT_EQ(min_y, 0.0);
    // The flat triangle keeps the 3-D edge lengths.
    EXPECT_NEAR((flat(res, 1) - flat(res, 0)).norm(), 10.0, 1e-9);
    // The hypotenuse: 10² + 10² = 200.
    EXPECT_NEAR((flat(res, 2) - flat(res, 1)).norm(), std::sqrt(200.0), 1e-9);
    EXPECT_EQ(res.vertex_map[1].source, Vec3(10, 0, 0));

    EXPECT_EQ(res.raw_vertex_count, 3);
    EXPECT_EQ(res.vertex_count, 3);
    EXPECT_EQ(res.face_count, 1);
    EXPECT_EQ(res.cut_segment_count, 0);
    EXPECT_EQ(res.cut_edge_count, 0);
    EXPECT_EQ(res.island_count, 1);
    EXPECT_FALSE(res.mesh_cut.opened || res.mesh_cut.reused_precut_mesh);
    EXPECT_EQ(res.mesh_cut.output_face_count, 1);
    EXPECT_EQ(res.mesh_cut.seam_repair_duplicated_vertex_count, 0);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(res.mesh_cut.component_cleanup);
    EXPECT_FALSE(res.mesh_cut.component_cleanup->precut);
    EXPECT_EQ(res.dart_opening.paired_edge_count, 0);
    EXPECT_EQ(res.dart_opening.max_gap, 0.0);

    // The pipeline's stages appear in order with their keys ("start" is the caller's).
    std::vector<std::string> mine;
    // Only these seven names are kept, so other stages may be logged in between without breaking
    // the test, but a missing, repeated or reordered one of the seven fails it.
    for (const auto &s : r.stages())
        if (s == "welded" || s == "cuts.input" || s == "mesh.subdivided_for_cuts" ||
            s == "cuts.detected" || s == "component.start" || s == "output" || s == "dart.opening")
            mine.push_back(s);
    EXPECT_EQ(mine, (std::vector<std::string>{"welded", "cuts.input", "mesh.subdivided_for_cuts",
                                              "cuts.detected", "component.start", "output",
                                              "dart.opening"}));
    EXPECT_EQ(
        names(r.stage("welded")->values),
        (std::vector<std::string>{"raw_vertices", "welded_vertices", "faces", "weld_tolerance"}));
    EXPECT_EQ(
        names(r.stage("cuts.detected")->values),
        (std::vector<std::string>{"pre_cut_vertices", "pre_cut_faces", "post_cut_vertices",
                                  "post_cut_faces", "mesh_edges", "cut_edges", "components"}));
    EXPECT_EQ(int_field(r.stage("cuts.detected")->values, "mesh_edges"), 3);
    EXPECT_EQ(names(r.stage("output")->values),
              (std::vector<std::string>{"triangles", "edges", "cut_edges", "min_x", "max_x",
                                        "min_y", "max_y"}));
    // This stage is tied to dropping stray components; with a single component there is nothing to
    // drop. SmallStrayComponentIsDropped checks the opposite case.
    EXPECT_EQ(r.stage("surface.primary_component"), nullptr);
}

TEST(UnwrapPattern, DuplicatedVerticesWeldToTheSameAnswer) {
    UnwrapInput req = one_triangle();
    // Each position twice; the face uses copies from both halves.
    req.vertices =
        vertices_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    // Copies 3 and 5 weld onto 0 and 2, so {3, 1, 5} becomes {0, 1, 2}, the same face with the
    // same winding as in one_triangle().
    req.faces = faces_of({{3, 1, 5}});
    const PipelineRun doubled = run(req);
    const PipelineRun single = run(one_triangle());
    expect_same_pattern(doubled.result, single.result);
    // The raw count is taken before welding, which is why expect_same_pattern leaves it out: 6
    // here against 3 for the single triangle.
    EXPECT_EQ(doubled.result.raw_vertex_count, 6);
    EXPECT_EQ(int_field(doubled.stage("welded")->values, "welded_vertices"), 3);
}

TEST(UnwrapPattern, WeldingDropsCollapsedFacesAndKeepsOrder) {
    UnwrapInput req = one_triangle();
    // Vertex 4 lies within the weld tolerance of vertex 1 (diagonal ~14, tolerance ~1.4e-6).
    req.vertices = vertices_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 1e-7, 0}});
    // Once 4 welds into 1, the face {1, 4, 3} becomes {1, 1, 3} and is dropped. The other two stay
    // in order, which leaves 4 vertices and 2 faces.
    req.faces = faces_of({{0, 1, 2}, {1, 4, 3}, {1, 3, 2}});
    const PipelineRun r = run(req);
    EXPECT_EQ(int_field(r.stage("welded")->values, "welded_vertices"), 4);
    EXPECT_EQ(int_field(r.stage("welded")->values, "faces"), 2);
    EXPECT_EQ(r.result.face_count, 2);
    // The welded vertex keeps the exact coordinates of its first member.
    EXPECT_EQ(r.result.vertex_map[1].source, Vec3(10, 0, 0));

    // Now no face survives: the first collapses through the weld, the second already repeats
    // vertex 0. An empty mesh is reported as an InputError rather than returned as an empty
    // pattern.
    req.faces = faces_of({{1, 4, 3}, {0, 0, 2}});
    try {
        run(req);
        FAIL() << "expected InputError";
    } catch (const InputError &e) {
        EXPECT_STREQ(e.what(), "Pattern unwrap mesh collapsed while welding overlay vertices");
    }
}

TEST(UnwrapPattern, PositionsBeyondTheWeldGridShareOneKey) {
    // 1e16 away from the origin with a span of 1, a 1e-7 grid cannot tell the corners apart;
    // they weld together (without overflowing the key) and the mesh collapses.
    UnwrapInput req = one_triangle();
    // Neighbouring doubles near 1e16 are 2 apart, so + 2 is the smallest step that still gives
    // distinct corners; + 1 would round back to 1e16. In cells of 1e-7 the position is about 1e23,
    // far more than a 64-bit integer can hold.
    req.vertices =
        vertices_of({{1e16, 1e16, 1e16}, {1e16 + 2, 1e16, 1e16}, {1e16, 1e16 + 2, 1e16}});
    EXPECT_THROW(run(req), InputError);
}

TEST(UnwrapPattern, ParamsAreThePlaneFrame) {
    // Plane points twice the size of the triangle: the flattening keeps the 3-D edge lengths
    // whatever frame it starts from, so the answer is the same triangle.
    UnwrapInput req = one_triangle();
    // One row per vertex, in vertex order. The plane legs are 20 against 10 in 3-D, so a
    // flattening that took its scale from params would give 20 below instead of 10.
    req.params = Points2(3, 2);
    *req.params << 0, 0, 20, 0, 0, 20;
    const PipelineRun with_params = run(req);
    EXPECT_NEAR((flat(with_params.result, 1) - flat(with_params.result, 0)).norm(), 10.0, 1e-9);
    EXPECT_EQ(with_params.result.vertex_map.size(), 3u);
}

TEST(UnwrapPattern, SmallStrayComponentIsDropped) {
    UnwrapInput req = one_triangle();
    req.vertices =
        vertices_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {20, 0, 0}, {21, 0, 0}, {20, 1, 0}});
    // The stray triangle (area 0.5 against 50) is listed first and both components have one face,
    // so neither face order nor face count alone can pick the right one to keep.
    req.faces = faces_of({{3, 4, 5}, {0, 1, 2}});
    const PipelineRun r = run(req);
    EXPECT_EQ(r.result.island_count, 1);
    EXPECT_EQ(r.result.vertex_count, 3);
    EXPECT_EQ(r.result.vertex_map[0].source, Vec3(0, 0, 0));
    const ComponentCleanup &cleanup = *r.result.mesh_cut.component_cleanup;
    EXPECT_EQ(cleanup.dropped_component_count, 1);
    EXPECT_EQ(cleanup.dropped_face_count, 1);
    EXPECT_NE(r.stage("surface.primary_component"), nullptr);
}

// A 10 × 1 strip and a 5 × 1 strip side by side (precut along the shared edge), with params
// so that every island is laid out in the plane frame.
UnwrapInput two_strips(double scale) {
    UnwrapInput req = one_triangle();
    req.vertices = scale * vertices_of({{0, 0, 0},
                                        {10, 0, 0},
                                        {10, 1, 0},
                                        {0, 1, 0},
                                        {10, 0, 0},
                                        {15, 0, 0},
                                        {15, 1, 0},
                                        {10, 1, 0}});
    // Vertices 4 and 7 sit exactly on 1 and 2. With precut set they stay separate, so the strips
    // remain two islands with 8 vertices between them; if they were welded, the strips would join
    // along that edge.
    req.faces = faces_of({{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
    req.precut = true;
    return req;
}

TEST(UnwrapPattern, IslandsStandLeftToRightWithGap) {
    for (const double scale : {1.0, 0.5}) {
        const PipelineRun r = run(two_strips(scale));
        const UnwrapResult &res = r.result;
        ASSERT_EQ(res.island_count, 2);
        ASSERT_EQ(res.vertex_map.size(), 8u);
        const double diagonal = std::sqrt(15.0 * 15.0 + 1.0) * scale;
        // The gap is 8 % of the mesh diagonal but at least 1, and the two scales cover both
        // branches. At scale 1 the diagonal is about 15.03 and the gap about 1.20; at 0.5 it is
        // about 7.52, and 8 % of that is 0.60, so the minimum of 1 applies.
        const double gap = std::max(diagonal * 0.08, 1.0);
        // vertex_map holds island 0 (vertices 0..3), then island 1 (4..7).
        Eigen::Matrix<double, 8, 2, Eigen::RowMajor> positions;
        for (Eigen::Index i = 0; i < 8; ++i)
            positions.row(i) = flat(res, static_cast<std::size_t>(i)).transpose();
        const double first_max = positions.topRows<4>().col(0).maxCoeff();
        const double second_min = positions.bottomRows<4>().col(0).minCoeff();
        const double min_x = positions.col(0).minCoeff();
        const double min_y_first = positions.topRows<4>().col(1).minCoeff();
        const double min_y_second = positions.bottomRows<4>().col(1).minCoeff();
        // The whole layout starts at x = 0, and each island is set down on y = 0 separately.
        EXPECT_EQ(min_x, 0.0);
        EXPECT_EQ(min_y_first, 0.0);
        EXPECT_EQ(min_y_second, 0.0);
        EXPECT_NEAR(second_min - first_max, gap, 1e-12) << scale;
        EXPECT_TRUE(res.mesh_cut.component_cleanup);
        EXPECT_NE(r.stage("mesh.precut_input"), nullptr);
    }
}

TEST(UnwrapPattern, PrecutCutEdgesSplitIslandsAndComeOutAsCutEdges) {
    UnwrapInput req = one_triangle();
    // A 2 × 1 rectangle of four faces sharing the middle edge (1, 4).
    req.vertices = vertices_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
    req.faces = faces_of({{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}});
    req.precut = true;
    // The middle edge, a repeated vertex, an index outside, a negative index.
    req.cuts.precut_edges = {{4, 1}, {3, 3}, {0, 6}, {-1, 2}};
    const PipelineRun r = run(req);
    // Only {4, 1} counts, although the list writes it in the opposite direction to the face {0, 1,
    // 4}. The other three entries are ignored without an error; index 6 is just past the last
    // vertex, 5.
    EXPECT_EQ(r.result.cut_edge_count, 1);
    EXPECT_EQ(r.result.island_count, 2);
    EXPECT_EQ(r.result.mesh_cut.cut_edge_count, 1);
    EXPECT_TRUE(r.result.mesh_cut.reused_precut_mesh);
    const ComponentCleanup &cleanup = *r.result.mesh_cut.component_cleanup;
    EXPECT_TRUE(cleanup.precut);
    // Counted before the cut edge is applied: the four faces are still joined through (1, 4), and
    // cutting there makes the two islands.
    EXPECT_EQ(cleanup.input_component_count, 1);
    // Each island lists the middle edge once as an outline edge and once as a cut edge.
    ASSERT_EQ(r.result.output.cut_edges.size(), 2u);
    // Each island is a 1 × 1 square with four outline edges, so 2 × 4 = 8. The diagonals (0, 4)
    // and (1, 5) lie inside and are not listed.
    EXPECT_EQ(r.result.output.edges.size(), 8u);
}

TEST(UnwrapPattern, PrecutIslandWithRepeatedVertexIsSkipped) {
    UnwrapInput req = one_triangle();
    req.vertices = vertices_of({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {20, 0, 0}});
    // The faces share vertex 1 but no edge, so they count as two islands. The second repeats
    // vertex 3 and has no area to flatten.
    req.faces = faces_of({{0, 1, 2}, {3, 3, 1}});
    req.precut = true;
    const PipelineRun r = run(req);
    // The skipped island still counts in island_count and face_count, but adds no triangles and no
    // vertex_map entries, and component.start is logged only for the other one.
    EXPECT_EQ(r.result.island_count, 2);
    EXPECT_EQ(r.result.output.triangles.size(), 1u);
    EXPECT_EQ(r.result.vertex_map.size(), 3u);
    EXPECT_EQ(r.result.face_count, 2);
    int starts = 0;
    for (const auto &s : r.stages())
        starts += s == "component.start";
    EXPECT_EQ(starts, 1);
}

// Polylines become 3-D cut segments pair by pair; their plane points are used only when every
// segment has them, else every segment is placed in the best-fit plane.
TEST(UnwrapPattern, CutPolylinesBecomeSegments) {
    const auto cuts_input = [](const PipelineRun &r) {
        const LoggedStage *s = r.stage("cuts.input");
        return std::pair{int_field(s->values, "cut_segments"),
                         int_field(s->values, "cut_segments_2d")};
    };
    UnwrapInput req = one_triangle();
    CutPolyline with_planes{{Vec3(1, 1, 0), Vec3(2, 1, 0), Vec3(3, 1, 0)},
                            std::vector<Vec2>{Vec2(1, 1), Vec2(2, 1), Vec2(3, 1)}};
    CutPolyline plain{{Vec3(1, 2, 0), Vec3(1, 3, 0)}, std::nullopt};
    CutPolyline single{{Vec3(1, 2, 0)}, std::nullopt};
    // Three points make two segments, and a single point makes none, so the total is 2.
    req.cuts.polylines = {with_planes, single};
    PipelineRun r = run(req);
    EXPECT_EQ(cuts_input(r), (std::pair<std::int64_t, std::int64_t>{2, 2}));
    EXPECT_EQ(r.result.cut_segment_count, 2);
    req.cuts.polylines = {with_planes, plain};
    // 2 + 1 = 3 segments. Because plain has no plane points, all three are placed in the best-fit
    // plane, so the 2-D count still matches the 3-D one.
    EXPECT_EQ(cuts_input(run(req)), (std::pair<std::int64_t, std::int64_t>{3, 3}));
}

} // namespace
} // namespace gw
