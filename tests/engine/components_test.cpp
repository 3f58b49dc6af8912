/*
 * Checks how a face list is split into pieces, how border edges are listed, and how one piece is
 * kept. Faces link through an edge that two of them share and that is not cut. The retention tests
 * build on that split: the piece with the largest area stays, its vertices and faces are
 * renumbered together, and its faces are turned to agree. Expected values are exact, so index
 * order and face direction are part of what is tested. A collected log shows when a cleanup record
 * is reported.
 */
#include "mesh/components.hpp"
#include "mesh/remove_unreferenced.hpp"

#include "logged_stages.hpp"
#include "mesh_rows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gw {
namespace {

using Components = std::vector<std::vector<Index>>;

using test::faces_of;

TEST(ComponentFaces, LinksAndSearchOrder) {
    struct Case {
        const char *name;
        Faces faces;
        // Keys of edges that must not link their faces; EdgeKey{1, 2} separates two faces even
        // though one runs the edge as 1-2 and the other as 2-1.
        EdgeKeySet cuts;
        Components expected;
    };
    const Case cases[] = {
        {"shared edge", faces_of({{0, 1, 2}, {2, 1, 3}}), {}, {{0, 1}}},
        {"shared edge cut", faces_of({{0, 1, 2}, {2, 1, 3}}), {EdgeKey{1, 2}}, {{0}, {1}}},
        // Face 0 links to 1 through (0,1), then to 2 through (1,2); the stack pops 2 first.
        {"stack order", faces_of({{0, 1, 2}, {1, 0, 3}, {2, 1, 4}}), {}, {{0, 2, 1}}},
        {"non-manifold fan", faces_of({{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}), {}, {{0}, {1}, {2}}},
        {"shared vertex only", faces_of({{0, 1, 2}, {2, 3, 4}}), {}, {{0}, {1}}},
        // Ordered by smallest face: faces 0 and 2 share an edge, face 1 stands apart.
        {"interleaved", faces_of({{0, 1, 2}, {5, 6, 7}, {2, 1, 3}}), {}, {{0, 2}, {1}}},
        {"repeated vertex", faces_of({{0, 0, 1}, {0, 1, 2}}), {}, {{0}, {1}}},
    };
    // The lists are compared element by element, so the visiting order inside a piece matters as
    // well as which faces belong to it.
    for (const Case &c : cases)
        EXPECT_EQ(component_faces(c.faces, c.cuts), c.expected) << c.name;
}

TEST(BoundaryEdges, FirstOccurrenceDirectionInFirstAppearanceOrder) {
    using Pairs = std::vector<std::pair<Index, Index>>;
    EXPECT_EQ(boundary_edges(faces_of({{0, 1, 2}})), (Pairs{{0, 1}, {1, 2}, {2, 0}}));
    const Faces two = faces_of({{0, 1, 2}, {2, 1, 3}});
    // Edge (1, 2) is run 1 to 2 by the first face and 2 to 1 by the second, so it is an inner edge
    // and drops out; the other four keep the direction of their face.
    EXPECT_EQ(boundary_edges(two), (Pairs{{0, 1}, {2, 0}, {1, 3}, {3, 2}}));
    // Once cut, the shared edge counts as border. It is listed once, as 1 to 2, in the place where
    // the first face has it.
    EXPECT_EQ(boundary_edges(two, {EdgeKey{1, 2}}),
              (Pairs{{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}}));
    // A cut key that no face has adds nothing.
    EXPECT_EQ(boundary_edges(two, {EdgeKey{0, 3}}), boundary_edges(two));
}

using test::collect;
using test::int_field;
using test::LoggedStage;
using test::names;

TEST(RetainPrimaryMeshComponent, KeepsLargestPanelAndCarriesProjection) {
    // Vertices 0-1 unused; a tiny triangle (2,3,4); a 10×10 panel of two faces (5..8);
    // another tiny triangle (9,10,11).
    Vertices v(12, 3);
    v << 0, 0, 0, 1, 1, 1,                      //
        20, 0, 0, 20.1, 0, 0, 20, 0.1, 0,       // tiny
        0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0, // panel
        30, 0, 0, 30.1, 0, 0, 30, 0.1, 0;       // tiny
    // Row i holds (i, -i), so a row tells which vertex it came from. These points lie on one line
    // and would give zero area, so the 100 expected below has to come from v.
    Points2 projected(12, 2);
    for (Eigen::Index i = 0; i < 12; ++i)
        projected.row(i) << static_cast<double>(i), -static_cast<double>(i);
    // The second panel face is reversed; retention orients it like the first.
    const Faces f = faces_of({{2, 3, 4}, {5, 6, 7}, {5, 8, 7}, {9, 10, 11}});
    std::vector<LoggedStage> log;
    const PrimaryComponent kept = retain_primary_mesh_component(v, f, projected, collect(log));

    ASSERT_EQ(kept.vertices.rows(), 4);
    EXPECT_EQ(kept.vertices.row(0), v.row(5));
    EXPECT_EQ(kept.vertices.row(3), v.row(8));
    // Old vertices 5 to 8 become 0 to 3. Face (5, 8, 7) is then (0, 3, 2), which runs 2 to 0 just
    // as the first face does, so its outer corners swap and give (2, 3, 0).
    EXPECT_EQ(kept.faces, faces_of({{0, 1, 2}, {2, 3, 0}}));
    for (Eigen::Index i = 0; i < 4; ++i)
        EXPECT_EQ(kept.projected.row(i), projected.row(5 + i));

    EXPECT_EQ(kept.cleanup.input_component_count, 3);
    EXPECT_EQ(kept.cleanup.kept_face_count, 2);
    EXPECT_EQ(kept.cleanup.dropped_face_count, 2);
    EXPECT_EQ(kept.cleanup.dropped_component_count, 2);
    ASSERT_TRUE(kept.cleanup.kept_area);
    // Two right triangles with legs of 10 give 50 each.
    EXPECT_DOUBLE_EQ(*kept.cleanup.kept_area, 100.0);
    EXPECT_EQ(kept.cleanup.orientation_component_count, 1);
    EXPECT_FALSE(kept.cleanup.precut);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].stage, "surface.primary_component");
    // The logged stage must carry the same field names, in the same order, as the record handed to
    // the caller.
    EXPECT_EQ(names(log[0].values), names(record_fields(kept.cleanup)));
}

TEST(RetainPrimaryMeshComponent, BreaksAreaTiesByFaceCountThenOrder) {
    // Component A: one right triangle of area 2. Component B: two triangles of area 1 each.
    Vertices v(10, 3);
    v << 0, 0, 0, 2, 0, 0, 0, 2, 0,             // A (0..2)
        10, 0, 0, 11, 0, 0, 11, 2, 0, 10, 2, 0, // B (3..6)
        20, 0, 0, 22, 0, 0, 20, 2, 0;           // A' (7..9), same as A
    const Points2 projected = Points2::Zero(10, 2);
    std::vector<LoggedStage> log;
    // B comes later in the face list and ties with A at area 2, yet wins with two faces against
    // one. Its first vertex is row 3 of v.
    const auto more_faces = retain_primary_mesh_component(
        v, faces_of({{0, 1, 2}, {3, 4, 5}, {3, 5, 6}}), projected, collect(log));
    EXPECT_EQ(more_faces.vertices.row(0), v.row(3));
    EXPECT_EQ(more_faces.cleanup.kept_face_count, 2);

    // Area and face count both tie here, so the piece whose face is listed first stays, although
    // its vertices 7 to 9 have the higher numbers.
    const auto earlier =
        retain_primary_mesh_component(v, faces_of({{7, 8, 9}, {0, 1, 2}}), projected, collect(log));
    EXPECT_EQ(earlier.vertices.row(0), v.row(7));
}

TEST(RetainPrimaryMeshComponent, SingleComponentKeepsEveryVertex) {
    Vertices v(5, 3);
    v << 0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 9, 9, 1, 1, 0;
    Points2 projected(5, 2);
    projected << 0, 0, 1, 0, 0, 1, 9, 9, 1, 1;
    std::vector<LoggedStage> log;
    const auto kept =
        retain_primary_mesh_component(v, faces_of({{0, 1, 2}, {1, 2, 4}}), projected, collect(log));
    // Vertex 3 belongs to no face but stays: a single piece is not renumbered, whereas choosing
    // among several drops unused vertices.
    EXPECT_EQ(kept.vertices, v);
    EXPECT_EQ(kept.projected, projected);
    EXPECT_EQ(kept.faces, faces_of({{0, 1, 2}, {4, 2, 1}})); // second face reversed
    EXPECT_EQ(kept.cleanup.input_component_count, 1);
    EXPECT_EQ(kept.cleanup.kept_face_count, 2);
    EXPECT_EQ(kept.cleanup.dropped_face_count, 0);
    EXPECT_EQ(kept.cleanup.dropped_component_count, 0);
    // No piece had to be chosen, so no area is recorded and no stage is logged, even though a face
    // was reversed.
    EXPECT_FALSE(kept.cleanup.kept_area);
    EXPECT_TRUE(log.empty());
}

// Matching keys alone would not show that the occurrences still fit the faces, so all five members
// have to agree.
bool same_table(const FaceEdgeTable &a, const FaceEdgeTable &b) {
    return a.keys == b.keys && a.edge_of_occurrence == b.edge_of_occurrence &&
           a.counts == b.counts && a.first_occurrence == b.first_occurrence &&
           a.second_occurrence == b.second_occurrence;
}

// The edge table comes along only when it is the table of the faces handed back: orienting
// them must have reversed none, whether one component is kept or one of several.
TEST(RetainPrimaryComponentAndEdges, HandsOnTheTableOnlyWhenItFitsTheFaces) {
    // Vertices 2-4 a tiny triangle, 5-8 a 10×10 panel, 0-1 and 9-11 beside them.
    Vertices v(12, 3);
    v << 0, 0, 0, 1, 0, 0,                      //
        20, 0, 0, 20.1, 0, 0, 20, 0.1, 0,       // tiny
        0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0, // panel
        0, 1, 0, 1, 1, 0, 1, 2, 0;
    const Points2 projected = Points2::Zero(12, 2);
    struct Case {
        const char *name;
        Faces faces;
        bool handed_on;
    };
    // In both reversed cases the two linked faces run their shared edge the same way: 1 to 9 in
    // (0, 1, 9) and (1, 9, 10), 7 to 5 in (5, 6, 7) and (5, 8, 7). Turning one of them moves its
    // corners, so a table made before the turn no longer fits.
    const Case cases[] = {
        {"one component, consistent", faces_of({{0, 1, 9}, {9, 1, 10}}), true},
        {"one component, a face reversed", faces_of({{0, 1, 9}, {1, 9, 10}}), false},
        {"panel kept, consistent", faces_of({{2, 3, 4}, {5, 6, 7}, {5, 7, 8}}), true},
        {"panel kept, a face reversed", faces_of({{2, 3, 4}, {5, 6, 7}, {5, 8, 7}}), false},
    };
    for (const Case &c : cases) {
        const PrimaryComponentEdges out =
            retain_primary_component_and_edges(v, c.faces, projected, {});
        // The plain call is the reference: asking for the table must not change which piece is
        // kept or how it is numbered.
        const PrimaryComponent plain = retain_primary_mesh_component(v, c.faces, projected, {});
        EXPECT_EQ(out.component.faces, plain.faces) << c.name;
        EXPECT_EQ(out.component.vertices, plain.vertices) << c.name;
        ASSERT_EQ(out.edge_table.has_value(), c.handed_on) << c.name;
        if (out.edge_table) {
            // The comparison table is built from the returned faces, so in the panel cases a table
            // still using the input numbers 5 to 8 would fail.
            EXPECT_TRUE(same_table(*out.edge_table, face_edge_table(out.component.faces)))
                << c.name;
        }
    }
}

TEST(RemoveUnreferenced, KeepsAscendingOldOrder) {
    Vertices v(5, 3);
    v << 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4;
    const Unreferenced out = remove_unreferenced(v, faces_of({{4, 1, 3}}));
    // New numbers follow the old ones upwards, not the order 4, 1, 3 in which the face uses them:
    // 1, 3, 4 become 0, 1, 2, so the face turns into (2, 0, 1).
    EXPECT_EQ(out.new_to_old, (std::vector<Index>{1, 3, 4}));
    EXPECT_EQ(out.faces, faces_of({{2, 0, 1}}));
    EXPECT_EQ(out.vertices.row(2), v.row(4));
}

} // namespace
} // namespace gw
