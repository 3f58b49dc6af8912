#include "darts/seam_repair.hpp"
#include "mesh/components.hpp"

#include "dart_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace gw {
namespace {

using test::dart_grid;
using test::DartGrid;

double centroid_x(const Mesh &mesh, const Faces &faces, Index f) {
    return (mesh.vertices(faces(f, 0), 0) + mesh.vertices(faces(f, 1), 0) +
            mesh.vertices(faces(f, 2), 0)) /
           3.0;
}

TEST(RepairDartSeamVertices, SharedSeamIsSplitExceptTheTip) {
    // 4 × 4 grid, dart up x = 2 from (2, 0) to the tip (2, 3): seam vertices 2, 7, 12 and the
    // tip 17, all still shared.
    const DartGrid g = dart_grid(4, 4, 2, 3);
    EdgeKeySet cuts = g.seam_edges;
    cuts.insert({0, 1}); // not on the dart: dropped by the rebuild
    const SeamRepair r =
        repair_dart_seam_vertices(g.mesh.vertices, g.mesh.faces, g.projected, cuts, g.segments);

    ASSERT_EQ(r.duplicated_vertex_count, 3);
    // Copies are appended in ascending order of the vertex they copy.
    const Index copied[] = {2, 7, 12};
    ASSERT_EQ(r.vertices.rows(), 28);
    ASSERT_EQ(r.projected.rows(), 28);
    for (Index i = 0; i < 3; ++i) {
        EXPECT_EQ(r.vertices.row(25 + i), g.mesh.vertices.row(copied[i]));
        EXPECT_EQ(r.projected.row(25 + i), g.projected.row(copied[i]));
    }
    EXPECT_EQ(r.vertices.topRows(25), g.mesh.vertices);
    // Faces right of the dart (walking mouth to tip, the negative side) use the copies, faces
    // left of it the originals; the tip stays shared.
    for (Index f = 0; f < r.faces.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Index v = r.faces(f, k);
            if (centroid_x(g.mesh, g.mesh.faces, f) > 2.0)
                EXPECT_TRUE(std::find(std::begin(copied), std::end(copied), v) == std::end(copied));
            else
                EXPECT_LT(v, 25);
        }
    EXPECT_EQ(r.cut_edge_keys,
              (EdgeKeySet{{2, 7}, {7, 12}, {12, 17}, {25, 26}, {26, 27}, {17, 27}}));
    // The banks are apart but joined above the tip: one island.
    EXPECT_EQ(component_faces(r.faces, r.cut_edge_keys).size(), 1u);

    // A seam that is already split comes back as it is, the same cut-edge set included.
    const SeamRepair again =
        repair_dart_seam_vertices(r.vertices, r.faces, r.projected, r.cut_edge_keys, g.segments);
    EXPECT_EQ(again.duplicated_vertex_count, 0);
    EXPECT_EQ(again.faces, r.faces);
    EXPECT_EQ(again.vertices, r.vertices);
    EXPECT_EQ(again.cut_edge_keys, r.cut_edge_keys);
}

TEST(RepairDartSeamVertices, NothingToRepairLeavesInputsUnchanged) {
    const DartGrid g = dart_grid(4, 4, 2, 3);
    // Along the left border x = 0 every face lies on one side of the line.
    const DartGrid border = dart_grid(4, 4, 0, 3);
    struct Case {
        const char *name;
        EdgeKeySet cuts;
        std::vector<Segment2> segments;
    };
    const Case cases[] = {
        {"no segments", g.seam_edges, {}},
        {"no cut edges", {}, g.segments},
        {"faces on one side only", border.seam_edges, border.segments},
        // 17 = (2, 3) is the tip and 22 = (2, 4) lies beyond it: both at progress 1.
        {"at or beyond the tip", {{17, 22}}, g.segments},
    };
    for (const Case &c : cases) {
        const SeamRepair r = repair_dart_seam_vertices(g.mesh.vertices, g.mesh.faces, g.projected,
                                                       c.cuts, c.segments);
        EXPECT_EQ(r.duplicated_vertex_count, 0) << c.name;
        EXPECT_EQ(r.faces, g.mesh.faces) << c.name;
        EXPECT_EQ(r.vertices.rows(), g.mesh.vertices.rows()) << c.name;
        EXPECT_EQ(r.cut_edge_keys, c.cuts) << c.name;
    }
}

TEST(RepairDartSeamVertices, BrokenPreconditionsThrow) {
    const DartGrid g = dart_grid(2, 2, 1, 1);
    EXPECT_THROW(repair_dart_seam_vertices(g.mesh.vertices, g.mesh.faces, g.projected.topRows(3),
                                           g.seam_edges, g.segments),
                 std::invalid_argument);
    Faces bad = g.mesh.faces;
    bad(0, 0) = 99;
    EXPECT_THROW(
        repair_dart_seam_vertices(g.mesh.vertices, bad, g.projected, g.seam_edges, g.segments),
        std::invalid_argument);
}

} // namespace
} // namespace gw
