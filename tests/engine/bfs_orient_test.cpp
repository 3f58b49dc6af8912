#include "mesh/bfs_orient.hpp"

#include "mesh_rows.hpp"

#include <gtest/gtest.h>

#include <map>

namespace gw {
namespace {

using test::faces_of;

// Every edge that two faces share is run in opposite directions by them.
bool consistently_oriented(const Faces &faces) {
    std::map<std::pair<Index, Index>, int> directed;
    for (Eigen::Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (++directed[{faces(f, k), faces(f, (k + 1) % 3)}] > 1)
                return false;
    return true;
}

TEST(BfsOrient, OrientsEachPatchLikeItsLowestFace) {
    // A fan of four faces around vertex 0 with faces 1 and 3 reversed, and a separate
    // triangle; the separate one keeps its own orientation.
    const Faces in = faces_of({{0, 1, 2}, {3, 2, 0}, {0, 3, 4}, {5, 4, 0}, {7, 8, 9}});
    const OrientedFaces out = bfs_orient(in);
    EXPECT_EQ(out.faces, faces_of({{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {7, 8, 9}}));
    EXPECT_TRUE(consistently_oriented(out.faces));
    EXPECT_EQ(out.patch_ids, (std::vector<Index>{0, 0, 0, 0, 1}));
    EXPECT_EQ(out.patch_count, 2);
    EXPECT_EQ(out.reversed_count, 2);
}

TEST(BfsOrient, SeedOrientationWinsWhenLowestFaceIsReversed) {
    const OrientedFaces out = bfs_orient(faces_of({{2, 1, 0}, {2, 1, 3}}));
    EXPECT_EQ(out.faces, faces_of({{2, 1, 0}, {3, 1, 2}}));
}

TEST(BfsOrient, NonManifoldAndDegenerateEdgesJoinNothing) {
    // Three faces on edge (0, 1) and a face repeating a vertex.
    const OrientedFaces out = bfs_orient(faces_of({{0, 1, 2}, {0, 1, 3}, {1, 0, 4}, {5, 5, 6}}));
    EXPECT_EQ(out.patch_count, 4);
    EXPECT_EQ(out.faces, faces_of({{0, 1, 2}, {0, 1, 3}, {1, 0, 4}, {5, 5, 6}}));
    EXPECT_EQ(out.reversed_count, 0);
}

TEST(BfsOrient, ClosedSurfaceBecomesConsistent) {
    // A tetrahedron with two faces flipped.
    const OrientedFaces out = bfs_orient(faces_of({{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {2, 3, 0}}));
    EXPECT_TRUE(consistently_oriented(out.faces));
    EXPECT_EQ(out.patch_count, 1);
    EXPECT_EQ(out.faces.row(0), Eigen::RowVector3<Index>(0, 1, 2));
}

} // namespace
} // namespace gw
