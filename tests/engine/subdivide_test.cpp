#include "cuts/subdivide.hpp"
#include "mesh/components.hpp"
#include "pipeline/cut_stage.hpp"

#include "logged_stages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace gw {
namespace {

using test::collect;
using test::LoggedStage;

// A strip of four unit squares in the plane z = x/4 + y/2; vertex (i, j) has index 5j + i:
//   5---6---7---8---9
//   | / | / | / | / |
//   0---1---2---3---4
// `projected` is (x, y), so every lifted point must land on the same plane.
double height(const Vec2 &p) { return 0.25 * p.x() + 0.5 * p.y(); }

struct Strip {
    Vertices vertices;
    Faces faces;
    Points2 projected;
};

Strip make_strip(bool clockwise) {
    Strip s;
    s.vertices.resize(10, 3);
    s.projected.resize(10, 2);
    for (Index j = 0; j < 2; ++j)
        for (Index i = 0; i < 5; ++i) {
            const Vec2 p(static_cast<double>(i), static_cast<double>(j));
            s.projected.row(5 * j + i) = p.transpose();
            s.vertices.row(5 * j + i) << p.x(), p.y(), height(p);
        }
    s.faces.resize(8, 3);
    for (Index i = 0; i < 4; ++i) {
        s.faces.row(2 * i) << i, i + 1, i + 6;
        s.faces.row(2 * i + 1) << i, i + 6, i + 5;
    }
    if (clockwise)
        s.faces.col(1).swap(s.faces.col(2));
    return s;
}

std::vector<Segment2> polyline(std::initializer_list<Vec2> points) {
    std::vector<Segment2> segments;
    const std::vector<Vec2> p(points);
    for (std::size_t i = 1; i < p.size(); ++i)
        segments.emplace_back(p[i - 1], p[i]);
    return segments;
}

Vec2 planar(const SubdividedMesh &m, Index v) { return m.projected.row(v).transpose(); }

int copies_at(const SubdividedMesh &m, const Vec2 &p) {
    int count = 0;
    for (Index v = 0; v < m.projected.rows(); ++v)
        count += (planar(m, v) - p).norm() <= 1e-9 ? 1 : 0;
    return count;
}

// Properties every subdivision of the strip keeps: faces turn like the input, cover the strip
// exactly once, lie on its plane, and every cut edge is a face edge lying on a segment.
void expect_sound(const SubdividedMesh &m, double turn, const std::vector<Segment2> &segments,
                  const std::string &name) {
    double area = 0.0;
    std::set<EdgeKey> edges;
    for (Index f = 0; f < m.faces.rows(); ++f) {
        const Vec2 a = planar(m, m.faces(f, 0)), b = planar(m, m.faces(f, 1)),
                   c = planar(m, m.faces(f, 2));
        EXPECT_GT(turn * segment_orientation(a, b, c), 0.0) << name << " face " << f;
        area += triangle_area_2d(a, b, c);
        for (int k = 0; k < 3; ++k)
            edges.insert(EdgeKey::of(m.faces(f, k), m.faces(f, (k + 1) % 3)));
    }
    EXPECT_NEAR(area, 4.0, 1e-9) << name;
    for (Index v = 0; v < m.vertices.rows(); ++v) {
        const Vec2 p = planar(m, v);
        EXPECT_NEAR(m.vertices(v, 0), p.x(), 1e-9) << name;
        EXPECT_NEAR(m.vertices(v, 1), p.y(), 1e-9) << name;
        EXPECT_NEAR(m.vertices(v, 2), height(p), 1e-9) << name;
    }
    for (const EdgeKey &key : m.cut_edge_keys) {
        EXPECT_TRUE(edges.count(key)) << name;
        EXPECT_TRUE(edge_on_any_segment(planar(m, key.a), planar(m, key.b), segments, 1e-6))
            << name;
    }
}

TEST(SubdivideMeshByCutSegments, CutsRunAlongEdgesAndOpen) {
    struct Case {
        const char *name;
        std::vector<Segment2> segments;
        Index split_faces;
        Index faces; // before opening; opening keeps the faces
        std::size_t islands;
        std::size_t cut_edges; // after opening: each bank has its own
        std::vector<std::pair<Vec2, int>> copies;
    };
    const Case cases[] = {
        // Crosses square 1 and its diagonal at (1.5, 0.5).
        {"straight across",
         polyline({{1.5, -1}, {1.5, 2}}),
         2,
         12,
         2,
         4,
         {{{1.5, 0}, 2}, {{1.5, 0.5}, 2}, {{1.5, 1}, 2}}},
        // A dart tip inside the lower face of square 1 becomes a vertex and stays single.
        {"ends inside a face",
         polyline({{1.5, -1}, {1.5, 0.25}}),
         1,
         11,
         1,
         2,
         {{{1.5, 0}, 2}, {{1.5, 0.25}, 1}}},
        // Both faces along the edge count as split and come back as they were.
        {"along an existing edge",
         polyline({{1, -1}, {1, 2}}),
         2,
         8,
         2,
         2,
         {{{1, 0}, 2}, {{1, 1}, 2}}},
        {"ends on a vertex",
         polyline({{1.5, -1}, {2, 1}}),
         1,
         9,
         2,
         2,
         {{{1.75, 0}, 2}, {{2, 1}, 2}}},
        // Ends on the diagonal: the face beyond it is only touched and stays whole, so the
        // end hangs on its edge and the small piece left of the cut keeps no shared edge.
        {"ends on an edge",
         polyline({{1.5, -1}, {1.5, 0.5}}),
         1,
         10,
         3,
         2,
         {{{1.5, 0}, 2}, {{1.5, 0.5}, 2}}},
        // The first and last segments cross at (1.5, 0.3); with the middle one they enclose a
        // triangle, which falls out. The crossing point has four fans.
        {"crosses itself",
         polyline({{1.3, 0.1}, {1.7, 0.5}, {1.3, 0.5}, {1.7, 0.1}}),
         2,
         22,
         2,
         14,
         {{{1.5, 0.3}, 4}, {{1.3, 0.1}, 1}, {{1.7, 0.5}, 2}, {{1.4, 0.4}, 2}}},
    };
    for (const bool clockwise : {false, true}) {
        const Strip strip = make_strip(clockwise);
        for (const Case &c : cases) {
            const std::string name = std::string(c.name) + (clockwise ? " (clockwise)" : "");
            std::vector<LoggedStage> log;
            const SubdividedMesh m = subdivide_mesh_by_cut_segments(
                strip.vertices, strip.faces, strip.projected, c.segments, collect(log));
            EXPECT_TRUE(log.empty()) << name;
            expect_sound(m, clockwise ? -1.0 : 1.0, c.segments, name);
            EXPECT_EQ(m.mesh_cut.split_face_count, c.split_faces) << name;
            EXPECT_EQ(m.mesh_cut.subdivided_face_count, c.faces) << name;
            EXPECT_EQ(m.faces.rows(), c.faces) << name;
            EXPECT_EQ(component_faces(m.faces, m.cut_edge_keys).size(), c.islands) << name;
            EXPECT_EQ(m.cut_edge_keys.size(), c.cut_edges) << name;
            for (const auto &[point, count] : c.copies)
                EXPECT_EQ(copies_at(m, point), count) << name << " at " << point.transpose();
        }
    }
}

TEST(SubdivideMeshByCutSegments, RecordOfAnOpenedMesh) {
    const Strip strip = make_strip(false);
    const SubdividedMesh m = subdivide_mesh_by_cut_segments(
        strip.vertices, strip.faces, strip.projected, polyline({{1.5, -1}, {1.5, 2}}), {});
    // Three cut points, each one vertex before opening and two after.
    const MeshCutRecord &r = m.mesh_cut;
    EXPECT_TRUE(r.opened);
    EXPECT_EQ((std::vector<Index>{r.input_vertex_count, r.input_face_count,
                                  r.subdivided_vertex_count, r.subdivided_face_count,
                                  r.output_vertex_count, r.output_face_count, r.split_face_count,
                                  r.cut_edge_count, r.cut_mesh_duplicated_vertex_count}),
              (std::vector<Index>{10, 8, 13, 12, 16, 12, 2, 4, 3}));
    EXPECT_FALSE(r.surface_mode || r.reused_precut_mesh);
    EXPECT_FALSE(r.seam_repair_duplicated_vertex_count || r.component_cleanup);
    // Untouched corners keep their order of first use: face 0 is (0, 1, 6) and stays whole.
    EXPECT_EQ(m.faces.row(0), (Eigen::RowVector3<Index>(0, 1, 2)));
    EXPECT_EQ(planar(m, 2), Vec2(1, 1));
}

TEST(SubdivideMeshByCutSegments, NothingToCutKeepsTheInput) {
    // One unused vertex (row 10) shows whether the input came back as it was.
    Strip strip = make_strip(false);
    strip.vertices.conservativeResize(11, 3);
    strip.vertices.row(10) << 9, 9, 9;
    strip.projected.conservativeResize(11, 2);
    strip.projected.row(10) << 9, 9;
    // No segments; a segment no longer than the tolerance; a segment outside the strip.
    const std::vector<Segment2> inputs[] = {
        {}, polyline({{1.5, 0.5}, {1.5 + 1e-8, 0.5}}), polyline({{0, 3}, {4, 3}})};
    for (const auto &segments : inputs) {
        const SubdividedMesh m = subdivide_mesh_by_cut_segments(strip.vertices, strip.faces,
                                                                strip.projected, segments, {});
        EXPECT_TRUE(m.cut_edge_keys.empty());
        EXPECT_EQ(m.mesh_cut.split_face_count, 0);
        EXPECT_EQ(m.mesh_cut.cut_edge_count, 0);
        EXPECT_FALSE(m.mesh_cut.opened);
        if (segments.empty()) {
            EXPECT_EQ(m.vertices, strip.vertices);
            EXPECT_EQ(m.faces, strip.faces);
            EXPECT_EQ(m.projected, strip.projected);
            const MeshCutRecord &r = m.mesh_cut;
            EXPECT_EQ(
                (std::vector<Index>{r.input_vertex_count, r.input_face_count, r.output_vertex_count,
                                    r.output_face_count, r.cut_mesh_duplicated_vertex_count}),
                (std::vector<Index>{11, 8, 11, 8, 0}));
        } else {
            // Faces were walked, so the unused vertex is gone.
            EXPECT_EQ(m.vertices.rows(), 10);
            EXPECT_EQ(m.faces.rows(), 8);
        }
    }
}

TEST(SubdivideMeshByCutSegments, TooShortForACutEdgeStillSplits) {
    // Longer than the tolerance (4e-7 here) but shorter than the cut-edge tolerance: the face
    // gains the two end points, yet no edge counts as lying on the cut.
    const Strip strip = make_strip(false);
    const SubdividedMesh m =
        subdivide_mesh_by_cut_segments(strip.vertices, strip.faces, strip.projected,
                                       polyline({{1.5, 0.2}, {1.5 + 4e-6, 0.2}}), {});
    EXPECT_TRUE(m.cut_edge_keys.empty());
    EXPECT_FALSE(m.mesh_cut.opened);
    EXPECT_EQ(m.mesh_cut.output_vertex_count, 12);
    EXPECT_EQ(m.mesh_cut.split_face_count, 1);
    EXPECT_EQ(m.mesh_cut.cut_edge_count, 0);
    expect_sound(m, 1.0, {}, "short cut");
}

TEST(SubdivideMeshByCutSegments, RefusesInputItCannotKey) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Segment2> across = polyline({{1.5, -1}, {1.5, 2}});
    struct Case {
        const char *name;
        Strip strip;
        std::vector<Segment2> segments;
        const char *message; // part of the error text
    };
    std::vector<Case> cases;
    cases.push_back({"nan vertex", make_strip(false), across, "vertex coordinate is not finite"});
    cases.back().strip.vertices(3, 2) = nan;
    cases.push_back({"infinite planar point", make_strip(false), across, "planar point"});
    cases.back().strip.projected(7, 0) = inf;
    cases.push_back({"nan segment", make_strip(false), polyline({{1.5, -1}, {nan, 2}}), "segment"});
    // Far from the origin for a grid step of about 4e-8: the key would leave 64 bits.
    cases.push_back({"far from the origin", make_strip(false), across, "too far from the origin"});
    cases.back().strip.vertices.col(0).array() += 1e12;
    cases.push_back(
        {"planar points spread beyond doubles", make_strip(false), across, "spread too far"});
    cases.back().strip.projected(9, 0) = 1.7e308;
    cases.back().strip.projected(0, 0) = -1.7e308;
    cases.push_back({"planar rows missing", make_strip(false), across, "9 planar points"});
    cases.back().strip.projected.conservativeResize(9, 2);
    cases.push_back({"face index out of range", make_strip(false), across, "refers to vertex 10"});
    cases.back().strip.faces(2, 1) = 10;
    for (const Case &c : cases) {
        try {
            subdivide_mesh_by_cut_segments(c.strip.vertices, c.strip.faces, c.strip.projected,
                                           c.segments, {});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

// The unit square in n × n cells on the surface z = xy/10, the plane point of each vertex its
// (x, y); `alternate` turns the diagonal of every other cell.
Strip make_grid(int n, bool alternate) {
    Strip g;
    const Index side = n + 1;
    g.vertices.resize(side * side, 3);
    g.projected.resize(side * side, 2);
    for (Index j = 0; j < side; ++j)
        for (Index i = 0; i < side; ++i) {
            const double x = static_cast<double>(i) / n, y = static_cast<double>(j) / n;
            g.vertices.row(j * side + i) << x, y, 0.1 * x * y;
            g.projected.row(j * side + i) << x, y;
        }
    g.faces.resize(2 * n * n, 3);
    Index f = 0;
    for (Index j = 0; j < n; ++j)
        for (Index i = 0; i < n; ++i) {
            const Index a = j * side + i, b = a + 1, c = a + side, d = c + 1;
            if (!alternate || (i + j) % 2 == 0) {
                g.faces.row(f++) << a, b, d;
                g.faces.row(f++) << a, d, c;
            } else {
                g.faces.row(f++) << a, b, c;
                g.faces.row(f++) << b, d, c;
            }
        }
    return g;
}

TEST(SubdivideMeshByCutSegments, SeamBesideALineOfVerticesGivesTwoPieces) {
    // A rim-to-rim seam parallel to the vertex line x = 1/2, offset by a fraction of the span.
    // Edges of that line lie within the reach of a distance test, and cut points land near its
    // vertices: neither may cut slivers out as pieces of their own.
    const double span = std::sqrt(2.0);
    for (const auto &[n, alternate] : {std::pair{10, false}, std::pair{40, true}})
        for (const double offset : {0.0, 1e-9, 1e-7, 1e-6, 1e-4, 1e-3, 1e-2}) {
            const Strip grid = make_grid(n, alternate);
            const double x = 0.5 + offset * span;
            CutInput cuts;
            cuts.polylines.push_back(
                {{Vec3(x, 0.0, 0.0), Vec3(x, 0.5, 0.05 * x), Vec3(x, 1.0, 0.1 * x)},
                 std::vector<Vec2>{Vec2(x, 0.0), Vec2(x, 0.5), Vec2(x, 1.0)}});
            const CutPreparation cut = prepare_cuts(cuts, false, grid.vertices, grid.faces,
                                                    grid.projected, ComponentCleanup{}, LogSink{});
            char name[48];
            std::snprintf(name, sizeof name, "n %d offset %g", n, offset);
            const auto pieces = component_faces(cut.faces, cut.cut_edge_keys);
            EXPECT_EQ(pieces.size(), 2u) << name;
            double total = 0.0;
            for (const auto &piece : pieces) {
                double area = 0.0;
                for (const Index f : piece)
                    area += triangle_area_2d(cut.projected.row(cut.faces(f, 0)).transpose(),
                                             cut.projected.row(cut.faces(f, 1)).transpose(),
                                             cut.projected.row(cut.faces(f, 2)).transpose());
                EXPECT_GE(area, 1e-6) << name; // the region's area is 1
                total += area;
            }
            EXPECT_NEAR(total, 1.0, 1e-9) << name;
        }
}

TEST(SubdivideMeshByCutSegments, JaggedLineAcrossGivesTwoPieces) {
    // A line across a grid whose points jump up and down round a line of vertices: its
    // vertices fall next to crossings and sides, and its sharp turns bring pieces within the
    // reach of the distance tests. The cut must stay one chain from rim to rim.
    for (const int count : {600, 3000}) {
        const int n = 20;
        const Strip grid = make_grid(n, false);
        CutPolyline line;
        std::vector<Vec2> plane;
        for (int k = 0; k < count; ++k) {
            const double x = -0.05 + 1.1 * k / (count - 1);
            const double y = 0.5 + 0.015 * std::sin(static_cast<double>(k));
            line.points.emplace_back(x, y, 0.1 * x * y);
            plane.emplace_back(x, y);
        }
        line.plane_points = plane;
        CutInput cuts;
        cuts.polylines.push_back(line);
        const CutPreparation cut = prepare_cuts(cuts, false, grid.vertices, grid.faces,
                                                grid.projected, ComponentCleanup{}, LogSink{});
        EXPECT_EQ(component_faces(cut.faces, cut.cut_edge_keys).size(), 2u) << count;
        EXPECT_EQ(component_faces(cut.faces).size(), 2u) << count;
    }
}

// Cut preparation passes the caller's edge table on only when the faces come through as
// they were: with no polylines or a precut mesh, not once a line has split them.
TEST(PrepareCuts, HandsOnTheEdgeTableOnlyForUnchangedFaces) {
    const Strip grid = make_grid(4, false);
    CutInput across;
    across.polylines.push_back({{Vec3(-0.1, 0.5, 0.0), Vec3(1.1, 0.5, 0.0)},
                                std::vector<Vec2>{Vec2(-0.1, 0.5), Vec2(1.1, 0.5)}});
    CutInput precut_pair;
    precut_pair.precut_edges.push_back({0, 1});
    struct Case {
        const char *name;
        const CutInput &cuts;
        bool precut;
        bool handed_on;
    };
    const CutInput none;
    const Case cases[] = {
        {"no polylines", none, false, true},
        {"a line across", across, false, false},
        {"precut", precut_pair, true, true},
    };
    for (const Case &c : cases) {
        const CutPreparation cut =
            prepare_cuts(c.cuts, c.precut, grid.vertices, grid.faces, grid.projected,
                         ComponentCleanup{}, LogSink{}, face_edge_table(grid.faces));
        ASSERT_EQ(cut.edge_table.has_value(), c.handed_on) << c.name;
        if (cut.edge_table) {
            EXPECT_EQ(cut.faces, grid.faces) << c.name;
            EXPECT_EQ(cut.edge_table->keys, face_edge_table(cut.faces).keys) << c.name;
        }
    }
}

} // namespace
} // namespace gw
