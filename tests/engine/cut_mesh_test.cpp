#include "mesh/cut_mesh.hpp"

#include "mesh_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace gw {
namespace {

using test::faces_of;

// Marks each edge of `edges` in every face that has it, in either direction.
FaceEdgeFlags flags_for(const Faces &faces, const std::vector<std::array<Index, 2>> &edges) {
    FaceEdgeFlags flags = FaceEdgeFlags::Constant(faces.rows(), 3, false);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int j = 0; j < 3; ++j)
            for (const auto &e : edges)
                if (EdgeKey::of(faces(f, j), faces(f, (j + 1) % 3)) == EdgeKey::of(e[0], e[1]))
                    flags(f, j) = true;
    return flags;
}

Vertices numbered_vertices(Index count) {
    Vertices v(count, 3);
    for (Index i = 0; i < count; ++i)
        v.row(i) << static_cast<double>(i), 0.5 * static_cast<double>(i), 1.0;
    return v;
}

// A strip of two squares, vertices 0 1 2 along the bottom and 3 4 5 along the top:
//   3---4---5
//   | / | / |
//   0---1---2
const Faces kStrip = faces_of({{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}});
// A square 0 1 2 3 around a centre vertex 4.
const Faces kFan = faces_of({{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});

TEST(CutMesh, OneCopyPerFanAppendedInOrderOfFirstUse) {
    struct Case {
        const char *name;
        Faces faces;
        std::vector<std::array<Index, 2>> cuts;
        Faces expected_faces;
        std::vector<Index> expected_copies; // sources of the vertices appended after the input
    };
    const Faces non_manifold = faces_of({{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    const Case cases[] = {
        {"no cut", kStrip, {}, kStrip, {}},
        // Both ends of the middle edge lie on the outline: the strip falls in two.
        {"cut across the strip",
         kStrip,
         {{1, 4}},
         faces_of({{0, 1, 4}, {0, 4, 3}, {6, 2, 5}, {6, 5, 7}}),
         {1, 4}},
        // A cut from the outline to the centre: the tip stays one vertex, the outline end splits.
        {"cut ending inside",
         kFan,
         {{0, 4}},
         faces_of({{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 5, 4}}),
         {0}},
        // Through the centre from outline to outline: every vertex on the cut splits.
        {"cut through the centre",
         kFan,
         {{0, 4}, {4, 2}},
         faces_of({{0, 1, 4}, {1, 2, 4}, {5, 3, 6}, {3, 7, 6}}),
         {2, 4, 0}},
        // Outline edges flagged: nothing to separate.
        {"outline edges", kStrip, {{0, 1}, {3, 0}}, kStrip, {}},
        // Three faces on one edge stay joined through it.
        {"non-manifold edge", non_manifold, {}, non_manifold, {}},
        // Two fans meeting only at vertex 0 are two fans.
        {"pinched vertex",
         faces_of({{0, 1, 2}, {0, 3, 4}}),
         {},
         faces_of({{0, 1, 2}, {5, 3, 4}}),
         {0}},
        {"repeated corners",
         faces_of({{0, 0, 1}, {2, 1, 2}, {0, 1, 2}}),
         {},
         faces_of({{0, 0, 1}, {2, 1, 2}, {0, 1, 2}}),
         {}},
    };
    for (const Case &c : cases) {
        const Index vertex_count = c.faces.maxCoeff() + 1;
        const Vertices vertices = numbered_vertices(vertex_count);
        const OpenedMesh opened = cut_mesh(vertices, c.faces, flags_for(c.faces, c.cuts));
        EXPECT_EQ(opened.faces, c.expected_faces) << c.name;
        std::vector<Index> expected_sources;
        for (Index i = 0; i < vertex_count; ++i)
            expected_sources.push_back(i);
        expected_sources.insert(expected_sources.end(), c.expected_copies.begin(),
                                c.expected_copies.end());
        EXPECT_EQ(opened.source_vertices, expected_sources) << c.name;
        ASSERT_EQ(opened.vertices.rows(), static_cast<Index>(expected_sources.size())) << c.name;
        for (std::size_t i = 0; i < expected_sources.size(); ++i)
            EXPECT_EQ(opened.vertices.row(static_cast<Index>(i)), vertices.row(expected_sources[i]))
                << c.name;
    }
}

TEST(CutMesh, OneFaceMarkingAnEdgeCutsIt) {
    FaceEdgeFlags flags = FaceEdgeFlags::Constant(4, 3, false);
    flags(0, 1) = true; // face 0's edge (1, 4); face 3 leaves it unmarked
    EXPECT_EQ(cut_mesh(numbered_vertices(6), kStrip, flags).faces,
              faces_of({{0, 1, 4}, {0, 4, 3}, {6, 2, 5}, {6, 5, 7}}));
}

TEST(CutMesh, UnusedVerticesStay) {
    const Faces faces = faces_of({{1, 2, 3}});
    const OpenedMesh opened = cut_mesh(numbered_vertices(5), faces, flags_for(faces, {{1, 2}}));
    EXPECT_EQ(opened.vertices.rows(), 5);
    EXPECT_EQ(opened.faces, faces);
}

TEST(CutMesh, RefusesMismatchedInput) {
    const Faces faces = faces_of({{0, 1, 3}});
    EXPECT_THROW(cut_mesh(numbered_vertices(3), faces, flags_for(faces, {})), std::runtime_error);
    EXPECT_THROW(cut_mesh(numbered_vertices(4), faces, FaceEdgeFlags::Constant(2, 3, false)),
                 std::runtime_error);
}

} // namespace
} // namespace gw
