#include "decimate/decimate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using gw::Index;
using gw::Mesh;

// Unit sphere: an octahedron whose faces are split `levels` times at edge midpoints, with the
// new points pushed out to the sphere. 8·4^levels faces, closed.
Mesh sphere(int levels) {
    std::vector<gw::Vec3> points = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    std::vector<std::array<Index, 3>> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                               {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<Index, Index>, Index> middle;
        auto mid = [&](Index a, Index b) {
            // Neighbouring faces walk their shared edge in opposite directions, so the key is
            // ordered. Face (0, 2, 4) creates point 7 for edge 2-4, and face (2, 1, 4) finds it
            // again as 4-2. Without this sharing the surface would come apart along its edges.
            const auto key = std::minmax(a, b);
            auto it = middle.find(key);
            if (it == middle.end()) {
                points.push_back((points[a] + points[b]).normalized());
                it = middle.emplace(key, static_cast<Index>(points.size() - 1)).first;
            }
            return it->second;
        };
        std::vector<std::array<Index, 3>> finer;
        for (const auto &[a, b, c] : faces) {
            const Index ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            // Three corner triangles and the middle one, each keeping the winding of its parent,
            // so the faces still point outward.
            finer.insert(finer.end(), {{a, ab, ca}, {ab, b, bc}, {ca, bc, c}, {ab, bc, ca}});
        }
        faces = finer;
    }
    Mesh mesh;
    mesh.vertices.resize(static_cast<Index>(points.size()), 3);
    for (std::size_t i = 0; i < points.size(); ++i) {
        mesh.vertices.row(static_cast<Index>(i)) = points[i].transpose();
    }
    mesh.faces.resize(static_cast<Index>(faces.size()), 3);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        mesh.faces.row(static_cast<Index>(i)) << faces[i][0], faces[i][1], faces[i][2];
    }
    return mesh;
}

// Counts the uses of each edge regardless of direction and accepts only exactly two: one use means
// a border, three or more a non-manifold edge. Winding is not checked, and a mesh without faces
// counts as not closed.
bool closed(const gw::Faces &faces) {
    std::map<std::pair<Index, Index>, int> uses;
    for (Index f = 0; f < faces.rows(); ++f) {
        for (Index c = 0; c < 3; ++c) {
            ++uses[std::minmax(faces(f, c), faces(f, (c + 1) % 3))];
        }
    }
    for (const auto &[edge, count] : uses) {
        if (count != 2) {
            return false;
        }
    }
    return !uses.empty();
}

TEST(DecimateMesh, ReachesTargetOnClosedSurfaceWithInputVertices) {
    const Mesh input = sphere(4); // 2048 faces
    const gw::Decimation out = gw::decimate_mesh(input, 512);

    EXPECT_EQ(out.target_face_count, 512);
    EXPECT_EQ(out.face_count, out.mesh.faces.rows());
    // The tolerance is 25.6 faces, so counts from 487 to 537 pass.
    EXPECT_NEAR(static_cast<double>(out.face_count), 512.0, 512 * 0.05);
    EXPECT_TRUE(closed(out.mesh.faces));

    // Every kept vertex is an input vertex with its exact coordinates, and all are used.
    std::set<std::array<double, 3>> originals;
    for (Index v = 0; v < input.vertices.rows(); ++v) {
        originals.insert({input.vertices(v, 0), input.vertices(v, 1), input.vertices(v, 2)});
    }
    std::vector<bool> used(static_cast<std::size_t>(out.mesh.vertices.rows()), false);
    for (Index f = 0; f < out.mesh.faces.rows(); ++f) {
        for (Index c = 0; c < 3; ++c) {
            const Index v = out.mesh.faces(f, c);
            // The range assertions end the test before a bad index could write outside `used`.
            ASSERT_GE(v, 0);
            ASSERT_LT(v, out.mesh.vertices.rows());
            used[static_cast<std::size_t>(v)] = true;
        }
    }
    for (Index v = 0; v < out.mesh.vertices.rows(); ++v) {
        EXPECT_TRUE(used[static_cast<std::size_t>(v)]);
        // The lookup compares doubles exactly, so a vertex moved even slightly by the decimation
        // fails here.
        EXPECT_TRUE(originals.count(
            {out.mesh.vertices(v, 0), out.mesh.vertices(v, 1), out.mesh.vertices(v, 2)}));
    }
}

TEST(DecimateMesh, LowAggressivenessStopsAtItsErrorBound) {
    const Mesh input = sphere(4);
    // Bound 10^-4 of the extent: a sphere cannot lose three quarters of its faces within it.
    const gw::Decimation careful = gw::decimate_mesh(input, 512, 1);
    // 1024 is twice the target, so a run that ignored the bound and came near 512 would fail.
    EXPECT_GT(careful.face_count, 1024);
    EXPECT_LE(careful.face_count, input.faces.rows());
}

TEST(DecimateMesh, TargetAtOrAboveInputKeepsFacesAndDropsUnusedVertices) {
    Mesh input = sphere(1);
    input.vertices.conservativeResize(input.vertices.rows() + 1, 3);
    // Being the last row, the extra vertex can be dropped without renumbering the others, which is
    // why the faces can be compared unchanged below.
    input.vertices.row(input.vertices.rows() - 1) << 9, 9, 9; // referenced by no face
    const gw::Decimation out = gw::decimate_mesh(input, input.faces.rows());
    EXPECT_EQ(out.face_count, input.faces.rows());
    EXPECT_EQ(out.mesh.vertices.rows(), input.vertices.rows() - 1);
    EXPECT_EQ(out.mesh.faces, input.faces);
}

// Copies of one triangle add nothing to the surface; each only gave its corners another
// adjacent face, and the simplifier's work grew with their square (200,000 copies took minutes,
// and it could not collapse a single one of them).
TEST(DecimateMesh, CopiesOfATriangleCountOnce) {
    Mesh copies;
    copies.vertices.resize(3, 3);
    copies.vertices << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    copies.faces.resize(20000, 3);
    for (Index f = 0; f < copies.faces.rows(); ++f) {
        copies.faces.row(f) << 0, 1, 2;
    }
    const gw::Decimation out = gw::decimate_mesh(copies, 10000);
    EXPECT_EQ(out.face_count, 1);
    EXPECT_EQ(out.mesh.faces.row(0), copies.faces.row(0));

    // A surface whose every face comes twice, the same way round, reduces as the surface does.
    const Mesh sphere_once = sphere(3);
    Mesh twice = sphere_once;
    twice.faces.resize(2 * sphere_once.faces.rows(), 3);
    twice.faces << sphere_once.faces, sphere_once.faces;
    const gw::Decimation plain = gw::decimate_mesh(sphere_once, 128);
    const gw::Decimation doubled = gw::decimate_mesh(twice, 128);
    EXPECT_EQ(doubled.mesh.faces, plain.mesh.faces);
    EXPECT_EQ(doubled.mesh.vertices, plain.mesh.vertices);
}

// A vertex used by very many faces (a fan of 200,000 triangles round one vertex took 90 s in
// one call of the simplifier) is split into copies, each with a bounded fan, before simplifying.
TEST(DecimateMesh, CrowdedVertexIsSplitIntoBoundedFans) {
    constexpr Index n = 20000;
    Mesh fan;
    fan.vertices.resize(n + 1, 3);
    fan.vertices.row(0) << 0, 0, 0;
    for (Index k = 0; k < n; ++k) {
        const double angle = 2.0 * 3.141592653589793 * static_cast<double>(k) / n;
        fan.vertices.row(k + 1) << std::cos(angle), std::sin(angle), 0;
    }
    fan.faces.resize(n, 3);
    for (Index k = 0; k < n; ++k) {
        fan.faces.row(k) << 0, k + 1, (k + 1) % n + 1;
    }
    const gw::Decimation out = gw::decimate_mesh(fan, n / 2);
    EXPECT_NEAR(static_cast<double>(out.face_count), n / 2.0, n * 0.05);
    Index centres = 0; // rows at the centre: its copies that the simplification kept
    for (Index v = 0; v < out.mesh.vertices.rows(); ++v) {
        const gw::Vec3 p = out.mesh.vertices.row(v).transpose();
        if (p.isZero()) {
            ++centres;
        } else {
            EXPECT_NEAR(p.norm(), 1.0, 1e-12); // a rim vertex, with its input coordinates
        }
    }
    EXPECT_GT(centres, 1);
}

TEST(DecimateMesh, DegenerateAndInvalidInput) {
    Mesh empty;
    empty.vertices.resize(0, 3);
    empty.faces.resize(0, 3);
    const gw::Decimation out = gw::decimate_mesh(empty, 10);
    EXPECT_EQ(out.face_count, 0);
    EXPECT_EQ(out.mesh.vertices.rows(), 0);

    Mesh broken = sphere(1);
    // The row count is the first index past the end: 18 here, where 0 to 17 are valid.
    broken.faces(3, 1) = broken.vertices.rows();
    EXPECT_THROW(gw::decimate_mesh(broken, 4), std::invalid_argument);
}

} // namespace
