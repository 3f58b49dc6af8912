#include "darts/dart_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace gw {
namespace {

using Segments = std::vector<Segment2>;

TEST(DartGeometry, LengthAndTargetMouthWidth) {
    EXPECT_EQ(dart_polyline_length({}), 0.0);
    EXPECT_DOUBLE_EQ(dart_polyline_length({{{0, 0}, {3, 4}}, {{3, 4}, {3, 4}}, {{3, 4}, {3, 9}}}),
                     10.0);
    EXPECT_DOUBLE_EQ(target_dart_mouth_width(10.0), 3.8);
    EXPECT_EQ(target_dart_mouth_width(-2.0), 0.0);
}

TEST(DartGeometry, ProgressDistanceAndSide) {
    const Segments one = {{{0, 0}, {10, 0}}};
    // Two segments of length 5 meeting at a right angle at (5, 0).
    const Segments bend = {{{0, 0}, {5, 0}}, {{5, 0}, {5, 5}}};
    struct Case {
        const char *name;
        Segments segments;
        Vec2 point;
        double progress, distance, side;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"interior", one, {2.5, 3}, 0.25, 3.0, 30.0},
        {"before the mouth", one, {-4, 1}, 0.0, std::hypot(4.0, 1.0), 10.0},
        {"beyond the tip", one, {12, 0}, 1.0, 2.0, 0.0},
        {"left", one, {5, 1}, 0.5, 1.0, 10.0},
        {"right", one, {5, -1}, 0.5, 1.0, -10.0},
        // (4, 1) is 1 from both segments; the second would give progress 0.6.
        {"tie goes to the earlier segment", bend, {4, 1}, 0.4, 1.0, 5.0},
        {"empty polyline", {}, {1, 1}, 1.0, inf, 0.0},
        // Progress skips degenerate segments without advancing, but counts them in the total.
        {"degenerate only", {{{1, 1}, {1, 1}}}, {0, 0}, 1.0, inf, 0.0},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(dart_progress(c.point, c.segments), c.progress) << c.name;
        EXPECT_DOUBLE_EQ(dart_distance(c.point, c.segments), c.distance) << c.name;
        EXPECT_DOUBLE_EQ(dart_signed_side(c.point, c.segments), c.side) << c.name;
    }
}

// The tree of a long dart finds the same progress, distance and side as the walk over every
// segment, bit for bit:
// zigzags, a dart crossing itself, repeated and degenerate segments, long segments among short
// ones, and points on, near, far from and exactly between segments.
TEST(DartGeometry, ProgressOfManyPointsIsTheWalksExactly) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto check = [&](const std::vector<Segment2> &segments, const char *what) {
        SCOPED_TRACE(what);
        const DartProgress progress(segments);
        const DartSides sides(segments);
        std::vector<Vec2> points;
        for (int i = 0; i < 400; ++i)
            points.emplace_back(-20.0 + 140.0 * unit(random), -20.0 + 60.0 * unit(random));
        for (const auto &[a, b] : segments) {
            points.push_back(a);
            points.push_back(0.5 * (a + b));
            points.push_back(0.5 * (a + b) + Vec2(0, 1e-9));
        }
        points.emplace_back(1e6, -1e6);
        points.emplace_back(std::numeric_limits<double>::quiet_NaN(), 0.0);
        for (const Vec2 &p : points) {
            const double walk = dart_progress(p, segments);
            const double tree = progress(p);
            if (std::isnan(walk))
                EXPECT_TRUE(std::isnan(tree)) << p.transpose();
            else
                EXPECT_EQ(tree, walk) << p.transpose();
            EXPECT_EQ(sides.distance(p), dart_distance(p, segments)) << p.transpose();
            EXPECT_EQ(sides.signed_side(p), dart_signed_side(p, segments)) << p.transpose();
            const double distance = dart_distance(p, segments);
            for (const double reach :
                 {0.0, 1e-9, 0.5, 30.0, distance, std::nextafter(distance, 0.0)})
                EXPECT_EQ(sides.within(p, reach), distance <= reach)
                    << p.transpose() << " " << reach;
        }
    };
    std::vector<Segment2> zigzag;
    for (int k = 0; k < 2000; ++k)
        zigzag.push_back({Vec2(0.05 * k, 10 + 0.3 * std::sin(k)),
                          Vec2(0.05 * (k + 1), 10 + 0.3 * std::sin(k + 1))});
    check(zigzag, "a zigzag of 2,000 segments");

    std::vector<Segment2> crossing = zigzag;
    for (int k = 0; k < 300; ++k) // back across the zigzag, then the same segments again
        crossing.push_back(
            {Vec2(100 - 0.3 * k, 20 - 0.05 * k), Vec2(100 - 0.3 * (k + 1), 20 - 0.05 * (k + 1))});
    crossing.insert(crossing.end(), zigzag.begin(), zigzag.begin() + 200);
    crossing.push_back({Vec2(5, 5), Vec2(5, 5)});        // degenerate
    crossing.push_back({Vec2(-10, -10), Vec2(110, 30)}); // long among short ones
    check(crossing, "crossing itself, repeated, degenerate and long segments");

    std::vector<Segment2> grid_lines; // many exact ties between parallel segments
    for (int k = 0; k < 100; ++k)
        grid_lines.push_back({Vec2(0, k), Vec2(100, k)});
    for (int k = 0; k < 100; ++k)
        grid_lines.push_back({Vec2(k + 0.5, 0), Vec2(k + 0.5, 100)});
    check(grid_lines, "a lattice");
}

TEST(DartGeometry, SeamToleranceAndPlaneKeys) {
    Points2 plane(2, 2);
    plane << 0, 0, 3, 4; // span 5
    EXPECT_DOUBLE_EQ(seam_tolerance(plane), 5e-7);
    EXPECT_DOUBLE_EQ(seam_tolerance(Points2(0, 2)), 1e-8);
    plane(1, 0) = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(seam_tolerance(plane), 1e-8);
    // Halves go to the even multiple.
    EXPECT_EQ(plane_key({2.5, -3.5}, 1.0), (PlaneKey{2, -4}));
    EXPECT_EQ(plane_key({0.5, 1.5}, 1.0), (PlaneKey{0, 2}));
}

TEST(DartGeometry, SeamGroupsByPlanePositionThenProgress) {
    // Vertices 0..5 at plane points; 1 and 4 coincide, 2 and 5 coincide (bank copies).
    Points2 plane(6, 2);
    plane << 0, 2, 0, 1, 0, 0, 9, 9, 0, 1, 0, 0;
    const EdgeKeySet cuts = {{0, 1}, {1, 2}, {0, 4}, {4, 5}};
    const auto groups = seam_groups(plane, cuts, seam_tolerance(plane));
    EXPECT_EQ(groups, (std::vector<std::vector<Index>>{{0}, {1, 4}, {2, 5}}));
    // The dart runs down from (0, 0) to (0, 2): mouth group first, tip group last.
    const auto ordered =
        seam_groups_by_progress(groups, plane, std::vector<Segment2>{{{0, 0}, {0, 2}}});
    EXPECT_EQ(ordered, (std::vector<std::vector<Index>>{{2, 5}, {1, 4}, {0}}));
}

TEST(DartGeometry, OpeningProfilePairsBankCopies) {
    // A dart from (0, 0) to (0, 4). Plane points: copies 0/1 at (0, 0), 2/3 at (0, 2), tip 4
    // at (0, 4), a third copy 5 of (0, 2), and 6 at (0, 3), whose edge to the tip has no twin.
    Points2 plane(7, 2);
    plane << 0, 0, 0, 0, 0, 2, 0, 2, 0, 4, 0, 2, 0, 3;
    Points2 uv(7, 2);
    uv << -2, 0, 2, 0, -1, 2, 1, 2, 0, 4, 3, 2, 5, 5;
    const Segments dart = {{{0, 0}, {0, 4}}};
    // Edges (0,2), (1,3) pair at progress 0.25; (2,4), (3,4), (4,5) share one pairing key at
    // progress 0.75; (4,6) stands alone.
    const EdgeKeySet cuts = {{0, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}, {4, 6}};
    const auto profile = dart_opening_profile(uv, plane, cuts, dart);
    ASSERT_EQ(profile.size(), 2u);
    EXPECT_DOUBLE_EQ(profile[0].progress, 0.25);
    EXPECT_DOUBLE_EQ(profile[0].gap, 3.0); // midpoints (-1.5, 1) and (1.5, 1)
    EXPECT_DOUBLE_EQ(profile[1].progress, 0.75);
    EXPECT_DOUBLE_EQ(profile[1].gap, 2.0); // the widest of (-0.5, 3), (0.5, 3), (1.5, 3)
    EXPECT_EQ(dart_opening_distances(uv, plane, cuts), (std::vector<double>{3.0, 2.0}));
    EXPECT_TRUE(dart_opening_profile(uv, plane, {}, dart).empty());
}

} // namespace
} // namespace gw
