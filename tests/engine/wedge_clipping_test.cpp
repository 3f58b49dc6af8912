#include "darts/wedge_clipping.hpp"

#include "dart_fixtures.hpp"
#include "mesh_rows.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace gw {
namespace {

using test::faces_of;

double total_area(const std::vector<Triangle2> &triangles) {
    double sum = 0.0;
    for (const Triangle2 &t : triangles)
        sum += triangle_area_2d(t[0], t[1], t[2]);
    return sum;
}

// Every outline edge's end is the start of exactly one other: the outline is closed.
void expect_closed_outline(const std::vector<Segment2> &edges) {
    std::map<std::pair<double, double>, int> balance;
    for (const auto &[a, b] : edges) {
        ++balance[{a.x(), a.y()}];
        --balance[{b.x(), b.y()}];
    }
    for (const auto &[point, count] : balance)
        EXPECT_EQ(count, 0) << point.first << ", " << point.second;
}

TEST(DartWedgeTriangle, ReachesPastTheMouth) {
    // Mouth copies 0 and 1 at plane (0, 0), the tip 2 at plane (0, 5); the dart runs down to
    // it. In uv the mouth opened to (0, 0) and (4, 0) under the tip (2, 10).
    Points2 plane(3, 2), uv(3, 2);
    plane << 0, 0, 0, 0, 0, 5;
    uv << 0, 0, 4, 0, 2, 10;
    const EdgeKeySet cuts = {{0, 2}, {1, 2}};
    const std::vector<Segment2> dart = {{Vec2(0, 0), Vec2(0, 5)}};
    const auto wedge = dart_wedge_triangle(uv, plane, cuts, dart);
    ASSERT_TRUE(wedge.has_value());
    // Extension max(0.35 × 4, 0.05 × 10) = 1.4, along each leg away from the tip.
    const Vec2 tip(2, 10);
    const Vec2 leg_a = (Vec2(0, 0) - tip).normalized();
    const Vec2 leg_b = (Vec2(4, 0) - tip).normalized();
    EXPECT_TRUE((*wedge)[0].isApprox(1.4 * leg_a));
    EXPECT_TRUE((*wedge)[1].isApprox(Vec2(2, 10)));
    EXPECT_TRUE((*wedge)[2].isApprox(Vec2(4, 0) + 1.4 * leg_b));

    Points2 in_line = uv;
    in_line.row(2) << 6, 0; // the tip on the line through the mouth points
    struct Case {
        const char *name;
        Points2 uv;
        EdgeKeySet cuts;
        std::vector<Segment2> segments;
    };
    const Case none[] = {
        {"mouth not split", uv, {{0, 2}}, dart},
        {"tip in line with the mouth", in_line, cuts, dart},
        {"no cut edges", uv, {}, dart},
        {"no segments", uv, cuts, {}},
    };
    for (const Case &c : none)
        EXPECT_FALSE(dart_wedge_triangle(c.uv, plane, c.cuts, c.segments).has_value()) << c.name;
}

TEST(TriangleSoupMinusDartWedge, FacesInsideTouchingAndDegenerate) {
    // The wedge (0, 0), (2, 4), (4, 0). Face 0 lies inside it, face 1 touches it along its
    // side from (0, 0) to (1, 2) from the left, face 2 is a sliver of zero area inside the
    // wedge's box, face 3 one of zero area outside it.
    const DartWedge wedge = {Vec2(0, 0), Vec2(2, 4), Vec2(4, 0)};
    Points2 uv(12, 2);
    uv << 1.5, 0.5, 2.5, 0.5, 2, 1.5, // inside
        0, 0, 1, 2, -1, 1,            // touching along a side
        3, 3, 3.5, 3.5, 4, 4,         // collinear, in the box
        10, 10, 11, 11, 12, 12;       // collinear, outside the box
    const Faces faces = faces_of({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}});
    const WedgeClip inside_and_touching = triangle_soup_minus_dart_wedge(uv, faces, wedge);
    EXPECT_EQ(inside_and_touching.clipped_face_count, 2);
    // The touching face comes back whole (area 1.5), re-triangulated; the collinear face
    // outside the box passes unchanged, but as a piece of its own it loses to the larger one.
    EXPECT_NEAR(total_area(inside_and_touching.triangles), 1.5, 1e-12);
    EXPECT_EQ(inside_and_touching.boundary_edges.size(), 3u);
    expect_closed_outline(inside_and_touching.boundary_edges);

    // Unusable wedges leave every face as it is, with no outline.
    const DartWedge flat = {Vec2(0, 0), Vec2(2, 0), Vec2(4, 0)};
    const DartWedge nan = {Vec2(0, 0), Vec2(std::nan(""), 4), Vec2(4, 0)};
    for (const DartWedge &bad : {flat, nan}) {
        const WedgeClip out = triangle_soup_minus_dart_wedge(uv, faces, bad);
        EXPECT_EQ(out.triangles.size(), 4u);
        EXPECT_TRUE(out.boundary_edges.empty());
        EXPECT_EQ(out.clipped_face_count, 0);
    }
}

TEST(TriangleSoupMinusDartWedge, WedgeCuttingAnIslandInTwoKeepsTheLargerPiece) {
    // A 6 × 2 grid; the wedge crosses it from below to above between x = 1 and x = 2, leaving
    // a strip [0, ~1] on the left and the rest on the right.
    const test::DartGrid g = test::dart_grid(2, 6, 0, 0);
    const DartWedge wedge = {Vec2(1.2, 5), Vec2(1.5, -3), Vec2(1.8, 5)};
    const WedgeClip out = triangle_soup_minus_dart_wedge(g.projected, g.mesh.faces, wedge);
    ASSERT_FALSE(out.triangles.empty());
    EXPECT_GT(out.clipped_face_count, 0);
    for (const Triangle2 &t : out.triangles)
        EXPECT_GT((t[0] + t[1] + t[2]).x() / 3.0, 1.5);
    // The right piece lies right of the wedge's side x = 1.5 + 0.3 (y + 3) / 8: its area is
    // 12 − ∫₀² x dy = 12 − 3.3.
    EXPECT_NEAR(total_area(out.triangles), 8.7, 1e-9);
    expect_closed_outline(out.boundary_edges);
    for (const auto &[a, b] : out.boundary_edges)
        EXPECT_GT(std::min(a.x(), b.x()), 1.5);
}

TEST(TriangleSoupMinusDartWedge, KeptTrianglesNameTheFaceTheyLeaveUnchanged) {
    // Emission refers to the island's own points for these triangles, so a wrong source face
    // would silently move corners in the answer.
    const test::DartGrid g = test::dart_grid(2, 6, 0, 0);
    const Faces &faces = g.mesh.faces;
    const auto face_is = [&](const Triangle2 &t, Index f) {
        for (int k = 0; k < 3; ++k)
            if (t[static_cast<std::size_t>(k)] != g.projected.row(faces(f, k)).transpose())
                return false;
        return true;
    };
    const DartWedge crossing = {Vec2(1.2, 5), Vec2(1.5, -3), Vec2(1.8, 5)};
    const DartWedge flat = {Vec2(0, 0), Vec2(2, 0), Vec2(4, 0)};
    for (const DartWedge &wedge : {crossing, flat}) {
        const WedgeClip out = triangle_soup_minus_dart_wedge(g.projected, faces, wedge);
        ASSERT_EQ(out.source_faces.size(), out.triangles.size());
        std::size_t unchanged = 0;
        for (std::size_t i = 0; i < out.triangles.size(); ++i)
            if (out.source_faces[i] >= 0) {
                EXPECT_TRUE(face_is(out.triangles[i], out.source_faces[i])) << i;
                ++unchanged;
            }
        // Faces right of x = 2 never meet the crossing wedge: all of them come back as they
        // are, like every face for the unusable one.
        std::size_t right_of_wedge = 0;
        for (Index f = 0; f < faces.rows(); ++f)
            if (std::min({g.projected(faces(f, 0), 0), g.projected(faces(f, 1), 0),
                          g.projected(faces(f, 2), 0)}) >= 2.0)
                ++right_of_wedge;
        if (wedge == crossing) {
            EXPECT_GE(unchanged, right_of_wedge);
            EXPECT_LT(unchanged, out.triangles.size()); // pieces of clipped faces name none
        } else {
            EXPECT_EQ(unchanged, static_cast<std::size_t>(faces.rows()));
        }
    }
}

} // namespace
} // namespace gw
