// The dart steps one after another, as the unwrap pipeline runs them on one island: seam
// repair, flattening, the opening of a narrow mouth, the wedge and its clipping.

#include "darts/dart_geometry.hpp"
#include "darts/dart_opening.hpp"
#include "darts/seam_repair.hpp"
#include "darts/wedge_clipping.hpp"
#include "flatten/flatten_component.hpp"
#include "mesh/components.hpp"

#include "dart_fixtures.hpp"
#include "flatten_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace gw {
namespace {

// What one run of the dart steps leaves behind, kept so that a test can check the steps against
// each other. uv is the layout after any opening, while natural_mouth_gap was measured before it.
struct DartedIsland {
    Points2 uv;
    double target = 0.0;
    double tolerance = 0.0;
    double natural_mouth_gap = 0.0;
    std::vector<std::vector<Index>> groups; // seam groups by progress
    std::optional<DartWedge> wedge;
    // Stays default-constructed when no wedge was found, so check wedge before reading it.
    WedgeClip clip;
};

// Flattens, opens and clips one island the way the cut and dart stage does.
DartedIsland treat(const SeamRepair &r, const std::vector<Segment2> &segments) {
    DartedIsland out;
    out.uv = flatten_component_lscm(r.vertices, r.faces, r.projected, {});
    double sum = 0.0;
    int count = 0;
    for (const DartOpeningSample &s :
         dart_opening_profile(out.uv, r.projected, r.cut_edge_keys, segments))
        if (s.progress <= 0.15) {
            // Progress starts at 0 at the mouth and grows towards the tip, so only samples in the
            // first 15 percent enter the mean mouth gap.
            sum += s.gap;
            ++count;
        }
    // Without samples near the mouth the gap counts as 0, which avoids dividing by zero and treats
    // the mouth as closed.
    out.natural_mouth_gap = count > 0 ? sum / count : 0.0;
    out.target = target_dart_mouth_width(dart_polyline_length(segments));
    // Three percent of the target, but at least 0.0001: a target of 2 allows 0.06, and the floor
    // takes over below a target of about 0.0033. A mouth short by no more than this is left as it
    // is.
    out.tolerance = std::max(out.target * 0.03, 0.0001);
    if (out.natural_mouth_gap + out.tolerance < out.target)
        out.uv = apply_dart_opening_to_uv(out.uv, r.faces, r.projected, r.cut_edge_keys, segments,
                                          "libigl-lscm", out.natural_mouth_gap, {});
    out.groups = seam_groups_by_progress(
        seam_groups(r.projected, r.cut_edge_keys, seam_tolerance(r.projected)), r.projected,
        segments);
    // Has to follow the opening, because the wedge is taken from uv and would otherwise miss the
    // widened mouth.
    out.wedge = dart_wedge_triangle(out.uv, r.projected, r.cut_edge_keys, segments);
    if (out.wedge)
        out.clip = triangle_soup_minus_dart_wedge(out.uv, r.faces, *out.wedge);
    return out;
}

// A point is inside when it lies on the same side of all three edges, whichever way the wedge
// winds. The 1e-9 margin keeps points on an edge, or within rounding of it, from counting as
// inside.
bool strictly_inside(const Vec2 &p, const DartWedge &w) {
    const double s0 = segment_orientation(w[0], w[1], p);
    const double s1 = segment_orientation(w[1], w[2], p);
    const double s2 = segment_orientation(w[2], w[0], p);
    return (s0 > 1e-9 && s1 > 1e-9 && s2 > 1e-9) || (s0 < -1e-9 && s1 < -1e-9 && s2 < -1e-9);
}

// Only end points count: for an edge from (0, 0) to (2, 0), the point (1, 0) is not found. A hit
// therefore means that the outline has a corner at p.
bool on_outline(const Vec2 &p, const std::vector<Segment2> &edges) {
    for (const auto &[a, b] : edges)
        if ((a - p).norm() <= 1e-9 || (b - p).norm() <= 1e-9)
            return true;
    return false;
}

double area_of(const std::vector<Triangle2> &triangles) {
    double sum = 0.0;
    for (const Triangle2 &t : triangles)
        sum += triangle_area_2d(t[0], t[1], t[2]);
    return sum;
}

TEST(DartOnADome, UnwrapsToOnePieceWithANotchAtLeastTheTargetWide) {
    // The dart down a meridian of a cap (dart_fixtures.hpp), its seam edges drawn by hand.
    using test::dome_dart_vertex;
    using test::kDomeDartRings;
    using test::kDomeDartTipRing;
    for (const test::DomeDartCase &c : test::kDomeDartCases) {
        SCOPED_TRACE(c.name);
        const Mesh cap = test::dome_dart_cap(c);
        const Points2 projected = test::xy_of(cap.vertices);
        EdgeKeySet seam;
        for (int ring = kDomeDartTipRing; ring < kDomeDartRings; ++ring)
            seam.insert(EdgeKey::of(dome_dart_vertex(ring), dome_dart_vertex(ring + 1)));
        // Drawn from the rim to the tip, since the start of the polyline is the mouth, where
        // progress is 0.
        const std::vector<Segment2> dart = {
            {projected.row(dome_dart_vertex(kDomeDartRings)).transpose(),
             projected.row(dome_dart_vertex(kDomeDartTipRing)).transpose()}};

        const SeamRepair r =
            repair_dart_seam_vertices(cap.vertices, cap.faces, projected, seam, dart);
        // Each seam vertex but the tip gets one copy. With a tip on ring 3 and the rim on ring 8,
        // rings 4 to 8 would give five.
        EXPECT_EQ(r.duplicated_vertex_count, kDomeDartRings - kDomeDartTipRing); // tip shared
        // Even with the seam edges cut, the faces still connect around the tip; the steps below
        // flatten a single piece.
        ASSERT_EQ(component_faces(r.faces, r.cut_edge_keys).size(), 1u);

        const DartedIsland island = treat(r, dart);
        // Repeats the condition used in treat, so a case whose opened flag no longer fits its
        // shape fails here.
        EXPECT_EQ(island.natural_mouth_gap + island.tolerance < island.target, c.opened);
        const auto &mouth = island.groups.front();
        // The first group is the mouth: the rim vertex and its copy, one on each side of the seam.
        ASSERT_EQ(mouth.size(), 2u);
        const Vec2 mouth_a = island.uv.row(mouth[0]).transpose();
        const Vec2 mouth_b = island.uv.row(mouth[1]).transpose();
        // The tolerance is allowed for because treat does not open a mouth that falls short by no
        // more than that.
        EXPECT_GE((mouth_a - mouth_b).norm(), island.target - island.tolerance);
        // An opened dart narrows evenly: the full target at progress 0, half of it at 0.5, nothing
        // at the tip.
        if (c.opened) {
            for (const DartOpeningSample &s :
                 dart_opening_profile(island.uv, r.projected, r.cut_edge_keys, dart))
                EXPECT_NEAR(s.gap, island.target * (1.0 - s.progress), 1e-9) << s.progress;
        }

        // The notch: nothing is left inside the wedge, the outline runs through both mouth
        // points and the tip, and what remains is the island less the notch, in one piece.
        ASSERT_TRUE(island.wedge.has_value());
        const DartWedge &w = *island.wedge;
        // w[0] and w[2] are the mouth corners and w[1] the tip. Here the full target is required,
        // without the tolerance, so the wedge may have to be wider than an unopened mouth.
        EXPECT_GE((w[2] - w[0]).norm(), island.target);
        const WedgeClip &clip = island.clip;
        ASSERT_FALSE(clip.triangles.empty());
        EXPECT_GT(clip.clipped_face_count, 0);
        // The centroid is tested because corners of the remaining triangles may lie on the wedge's
        // own sides.
        for (const Triangle2 &t : clip.triangles)
            EXPECT_FALSE(strictly_inside((t[0] + t[1] + t[2]) / 3.0, w));
        EXPECT_TRUE(on_outline(mouth_a, clip.boundary_edges));
        EXPECT_TRUE(on_outline(mouth_b, clip.boundary_edges));
        EXPECT_TRUE(on_outline(w[1], clip.boundary_edges));
        // Area before clipping, summed per face without sign so that faces of opposite winding
        // cannot cancel out.
        double island_area = 0.0;
        for (Index f = 0; f < r.faces.rows(); ++f)
            island_area += std::abs(test::signed_area(island.uv, r.faces, f));
        // The notch may take less than a tenth of the island: from an area of 50, more than 45
        // must remain. The upper bound catches pieces counted twice.
        EXPECT_GT(area_of(clip.triangles), 0.9 * island_area);
        EXPECT_LE(area_of(clip.triangles), island_area + 1e-9);
    }
}

TEST(DartSteps, OddPolylinesNeitherCrashNorHang) {
    // The 8 × 6 grid with its seam up x = 4 to row 4, run with polylines that do not fit it.
    const test::DartGrid g = test::dart_grid(6, 8, 4, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        std::vector<Segment2> segments;
    };
    const Case cases[] = {
        {"longer than the piece", {{Vec2(4, -3), Vec2(4, 20)}}},
        {"crossing itself",
         {{Vec2(4, 0), Vec2(4, 4)}, {Vec2(4, 4), Vec2(2, 2)}, {Vec2(2, 2), Vec2(6, 2)}}},
        {"tip on the rim", {{Vec2(4, 4), Vec2(4, 0)}}},
        {"not a number", {{Vec2(4, 0), Vec2(nan, 4)}}},
        {"infinite", {{Vec2(4, 0), Vec2(4, inf)}}},
        {"degenerate", {{Vec2(4, 2), Vec2(4, 2)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SeamRepair r = repair_dart_seam_vertices(g.mesh.vertices, g.mesh.faces, g.projected,
                                                       g.seam_edges, c.segments);
        // uv below starts as a copy of projected and is indexed by the repaired faces, so it needs
        // one row per vertex, copies included.
        ASSERT_EQ(r.projected.rows(), r.vertices.rows());
        // The projection stretched by one percent in x serves as the flat layout, so these
        // polylines are tried without running the flattening.
        Points2 uv = r.projected;
        uv.col(0) *= 1.01;
        const Points2 opened = apply_dart_opening_to_uv(uv, r.faces, r.projected, r.cut_edge_keys,
                                                        c.segments, "x", 0.0, {});
        ASSERT_EQ(opened.rows(), uv.rows());
        (void)dart_opening_profile(opened, r.projected, r.cut_edge_keys, c.segments);
        // Having no wedge is an accepted answer for a polyline that does not fit; if there is one,
        // clipping with it must give finite corners.
        const auto wedge = dart_wedge_triangle(opened, r.projected, r.cut_edge_keys, c.segments);
        if (wedge) {
            const WedgeClip clip = triangle_soup_minus_dart_wedge(opened, r.faces, *wedge);
            for (const Triangle2 &t : clip.triangles)
                for (const Vec2 &p : t)
                    EXPECT_TRUE(p.allFinite());
        }
    }
    // Non-finite flat coordinates: the opening degrades, the clip drops what it cannot use.
    Points2 broken = g.projected;
    broken(4, 0) = nan;
    EXPECT_NO_THROW(apply_dart_opening_to_uv(broken, g.mesh.faces, g.projected, g.seam_edges,
                                             g.segments, "x", 0.0, {}));
    // The wedge is given by hand, so the clip is reached whatever the broken layout would have
    // produced.
    EXPECT_NO_THROW(triangle_soup_minus_dart_wedge(
        broken, g.mesh.faces, DartWedge{Vec2(3, -1), Vec2(4, 4), Vec2(5, -1)}));
}

} // namespace
} // namespace gw
