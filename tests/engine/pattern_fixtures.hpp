#pragma once
// Unwrap answers for the pattern sheet tests, built by hand from rings or from the pipeline.

#include "pattern/pattern_sheet.hpp"
#include "pattern/unwrap_answer.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace gw::test {

/// An answer of one flat piece given by its ring (any orientation, no closing point): a fan
/// of triangles from corner 0, the ring's edges as the outline, every corner in the vertex
/// map with the 3-D position `source(corner)` (by default the corner at z = 0).
inline PatternAnswer ring_answer(const std::vector<Vec2> &ring,
                                 const std::function<Vec3(const Vec2 &)> &source = {}) {
    PatternAnswer a;
    const std::size_t n = ring.size();
    for (std::size_t i = 1; i + 1 < n; ++i)
        a.triangles.push_back({ring[0], ring[i], ring[i + 1]});
    for (std::size_t i = 0; i < n; ++i) {
        a.edges.push_back({ring[i], ring[(i + 1) % n]});
        a.vertex_flats.push_back(ring[i]);
        a.vertex_sources.push_back(source ? source(ring[i]) : Vec3(ring[i].x(), ring[i].y(), 0.0));
    }
    return a;
}

/// The answer the service would read back from an unwrap result, its dart flag as given.
inline PatternAnswer answer_of(const UnwrapResult &r, bool dart_answer) {
    PatternAnswer a = pattern_answer_from(r);
    a.dart_answer = dart_answer;
    return a;
}

/// Distance from `p` to the nearest segment of a ring.
inline double distance_to_ring(const std::vector<Vec2> &ring, const Vec2 &p) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i], b = ring[(i + 1) % ring.size()];
        const Vec2 d = b - a;
        const double t =
            d.squaredNorm() > 0.0 ? std::clamp((p - a).dot(d) / d.squaredNorm(), 0.0, 1.0) : 0.0;
        best = std::min(best, (a + t * d - p).norm());
    }
    return best;
}

/// Distance from `p` to a polygon's boundary (every ring).
inline double distance_to_boundary(const FlatPolygon &polygon, const Vec2 &p) {
    double best = distance_to_ring(polygon.outer, p);
    for (const std::vector<Vec2> &hole : polygon.holes)
        best = std::min(best, distance_to_ring(hole, p));
    return best;
}

/// (min x, min y) of a ring.
inline Vec2 lower_corner(const std::vector<Vec2> &ring) {
    Vec2 lo = ring.front();
    for (const Vec2 &p : ring)
        lo = lo.cwiseMin(p);
    return lo;
}

/// An LSCM unwrap request for `mesh` cut along one polyline.
inline UnwrapInput one_cut_request(const Mesh &mesh, std::vector<Vec3> polyline) {
    UnwrapInput input;
    input.vertices = mesh.vertices;
    input.faces = mesh.faces;
    input.cuts.polylines = {{std::move(polyline), std::nullopt}};
    return input;
}

} // namespace gw::test
