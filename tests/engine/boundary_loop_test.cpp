#include "flatten/boundary_loop.hpp"

#include "flatten_fixtures.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace gw {
namespace {

Faces faces_of(std::initializer_list<std::array<Index, 3>> rows) {
    Faces f(static_cast<Index>(rows.size()), 3);
    Index i = 0;
    for (const auto &r : rows)
        f.row(i++) << r[0], r[1], r[2];
    return f;
}

TEST(BoundaryLoop, FindsTheLongestLoopInFaceOrder) {
    struct Case {
        const char *name;
        Faces faces;
        std::vector<Index> expected;
    };
    const std::vector<Case> cases = {
        {"square", faces_of({{0, 1, 2}, {0, 2, 3}}), {0, 1, 2, 3}},
        {"closed tetrahedron", faces_of({{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}), {}},
        {"no faces", Faces(0, 3), {}},
        // A triangle, then two squares: the first of the two longest wins.
        {"longest, first on a tie",
         faces_of({{0, 1, 2}, {3, 4, 5}, {3, 5, 6}, {7, 8, 9}, {7, 9, 10}}),
         {3, 4, 5, 6}},
        // The second face turned over: its boundary edges are walked backwards.
        {"faces disagree", faces_of({{0, 1, 2}, {0, 3, 2}}), {0, 1, 2, 3}},
        // Two loops through vertex 2: the walk goes round the second before closing the first.
        {"figure eight", faces_of({{3, 4, 5}, {2, 0, 1}, {5, 2, 3}}), {3, 4, 5, 2, 0, 1, 2}},
        // Two triangles touching at vertex 2, starting there: two loops, the first is kept.
        {"bow tie", faces_of({{2, 0, 1}, {2, 3, 4}}), {2, 0, 1}},
        {"edge used twice by one collapsed face", faces_of({{0, 1, 1}}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(boundary_loop(c.faces), c.expected) << c.name;
}

// On a grid the loop is the whole outline, counter-clockwise like the faces, and each step is
// a boundary edge.
TEST(BoundaryLoop, WalksTheOutlineOfAGrid) {
    const Mesh m = test::flat_grid(3, 4, 4.0, 3.0);
    const std::vector<Index> loop = boundary_loop(m.faces);
    ASSERT_EQ(loop.size(), 14u);
    EXPECT_EQ(std::set<Index>(loop.begin(), loop.end()).size(), 14u);
    double twice_area = 0.0;
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const auto a = m.vertices.row(loop[k]);
        const auto b = m.vertices.row(loop[(k + 1) % loop.size()]);
        EXPECT_NEAR((b - a).norm(), 1.0, 1e-12) << "step " << k;
        twice_area += a(0) * b(1) - b(0) * a(1);
    }
    EXPECT_NEAR(twice_area, 2.0 * 12.0, 1e-9);
    EXPECT_EQ(boundary_loops(m.faces).size(), 1u);
}

} // namespace
} // namespace gw
