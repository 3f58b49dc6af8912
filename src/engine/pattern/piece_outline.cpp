#include "pattern/piece_outline.hpp"

#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "planar/geos.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace gw {

namespace {

bool finite(const Vec2 &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

double span_of(const std::vector<Vec2> &points) {
    if (points.empty())
        return 0.0;
    Vec2 lo = points.front(), hi = points.front();
    for (const Vec2 &p : points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    return (hi - lo).norm();
}

// Counter-clockwise when `ccw`, else clockwise.
void orient(std::vector<Vec2> &ring, bool ccw) {
    if ((ring_signed_area(ring) > 0.0) != ccw)
        std::reverse(ring.begin(), ring.end());
}

std::vector<Vec2> open_ring(std::vector<Vec2> ring) {
    if (ring.size() > 1 && ring.front() == ring.back())
        ring.pop_back();
    return ring;
}

struct Ring {
    std::vector<Vec2> points;
    double area = 0.0; // absolute
    std::array<double, 4> box{};
};

// The outline as a graph: distinct points (exact coordinates) and edges between them.
struct OutlineGraph {
    std::vector<Vec2> points;
    std::vector<std::array<int, 2>> ends; // per edge: (from, to)
    std::vector<int> degrees;             // per point
};

// The wedge clip can leave two ends of the outline a rounding error apart, which would keep
// it from closing. Loose ends (points on one edge) closer than a millionth of the outline's
// span are bridged by an edge of their own, which keeps every point exact; the bridge runs
// into the end that has only an outgoing edge.
void bridge_loose_ends(OutlineGraph &g) {
    std::vector<int> ends;
    for (std::size_t v = 0; v < g.points.size(); ++v)
        if (g.degrees[v] == 1)
            ends.push_back(static_cast<int>(v));
    if (ends.size() < 2)
        return;
    std::vector<int> outgoing(g.points.size(), 0);
    for (const auto &e : g.ends)
        ++outgoing[static_cast<std::size_t>(e[0])];
    const double tolerance = kLooseEndJoin.of(span_of(g.points));
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const auto a = static_cast<std::size_t>(ends[i]);
        if (g.degrees[a] != 1)
            continue;
        for (std::size_t j = i + 1; j < ends.size(); ++j) {
            const auto b = static_cast<std::size_t>(ends[j]);
            if (g.degrees[b] != 1 || (g.points[a] - g.points[b]).norm() > tolerance)
                continue;
            // From the end that an edge comes into to the one an edge leaves.
            if (outgoing[a] == 1)
                g.ends.push_back({ends[j], ends[i]});
            else
                g.ends.push_back({ends[i], ends[j]});
            ++g.degrees[a];
            ++g.degrees[b];
            break;
        }
    }
}

// None when an edge repeats (either way round).
std::optional<OutlineGraph> outline_graph(const std::vector<FlatEdge> &edges) {
    OutlineGraph g;
    std::unordered_map<FlatPointKey, int, FlatPointKeyHash> ids;
    std::unordered_set<std::uint64_t> seen;
    auto id_of = [&](const Vec2 &p) {
        auto [it, inserted] =
            ids.try_emplace(FlatPointKey::of(p), static_cast<int>(g.points.size()));
        if (inserted) {
            g.points.push_back(p);
            g.degrees.push_back(0);
        }
        return it->second;
    };
    for (const FlatEdge &edge : edges) {
        if (!finite(edge[0]) || !finite(edge[1]) || edge[0] == edge[1])
            continue;
        const int a = id_of(edge[0]);
        const int b = id_of(edge[1]);
        const auto lo = static_cast<std::uint64_t>(std::min(a, b));
        const auto hi = static_cast<std::uint64_t>(std::max(a, b));
        if (!seen.insert(lo << 32 | hi).second)
            return std::nullopt;
        g.ends.push_back({a, b});
        ++g.degrees[static_cast<std::size_t>(a)];
        ++g.degrees[static_cast<std::size_t>(b)];
    }
    bridge_loose_ends(g);
    return g;
}

// Rings when every point is on exactly two edges; their directions do not matter (a clipped
// dart's triangles may be wound either way).
std::vector<std::vector<Vec2>> undirected_rings(const OutlineGraph &g) {
    std::vector<std::array<int, 2>> links(g.points.size(), {-1, -1}); // per point: its edges
    for (std::size_t e = 0; e < g.ends.size(); ++e)
        for (int v : g.ends[e]) {
            auto &slot = links[static_cast<std::size_t>(v)];
            slot[slot[0] < 0 ? 0 : 1] = static_cast<int>(e);
        }
    std::vector<std::vector<Vec2>> rings;
    std::vector<char> used(g.ends.size(), 0);
    for (std::size_t first = 0; first < g.ends.size(); ++first) {
        if (used[first])
            continue;
        std::vector<Vec2> ring;
        int e = static_cast<int>(first);
        int at = g.ends[first][0];
        while (!used[static_cast<std::size_t>(e)]) {
            used[static_cast<std::size_t>(e)] = 1;
            ring.push_back(g.points[static_cast<std::size_t>(at)]);
            const auto &ab = g.ends[static_cast<std::size_t>(e)];
            at = ab[0] == at ? ab[1] : ab[0];
            const auto &slot = links[static_cast<std::size_t>(at)];
            e = slot[0] == e ? slot[1] : slot[0];
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

// Angle turned from `a` to `b`, in (0, 2π], clockwise when `clockwise`, else counter-clockwise.
double turn(const Vec2 &a, const Vec2 &b, bool clockwise) {
    double angle = std::atan2(a.x() * b.y() - a.y() * b.x(), a.dot(b));
    if (clockwise)
        angle = -angle;
    return angle > 0.0 ? angle : angle + 2.0 * std::numbers::pi;
}

// Rings of a consistently directed outline whose pieces touch at points (a point on four or
// more edges). At such a point an edge goes on along the outgoing edge that closes the
// smallest wedge of material with it: the material lies left of every edge when the outline
// encloses a positive area, right of it otherwise. None when the directions do not balance
// at a point or the choice is not one to one.
std::optional<std::vector<std::vector<Vec2>>> directed_rings(const OutlineGraph &g) {
    const std::size_t n = g.points.size();
    std::vector<std::vector<int>> outgoing(n);
    std::vector<int> incoming_count(n, 0);
    double twice_area = 0.0;
    const Vec2 origin = g.points.front();
    for (std::size_t e = 0; e < g.ends.size(); ++e) {
        const auto [a, b] = g.ends[e];
        outgoing[static_cast<std::size_t>(a)].push_back(static_cast<int>(e));
        ++incoming_count[static_cast<std::size_t>(b)];
        const Vec2 p = g.points[static_cast<std::size_t>(a)] - origin;
        const Vec2 q = g.points[static_cast<std::size_t>(b)] - origin;
        twice_area += p.x() * q.y() - p.y() * q.x();
    }
    for (std::size_t v = 0; v < n; ++v)
        if (static_cast<int>(outgoing[v].size()) != incoming_count[v])
            return std::nullopt;
    const bool clockwise = twice_area > 0.0; // material on the left: turn clockwise from back

    std::vector<int> next(g.ends.size(), -1);
    std::vector<char> chosen(g.ends.size(), 0);
    for (std::size_t e = 0; e < g.ends.size(); ++e) {
        const auto [a, b] = g.ends[e];
        const auto &candidates = outgoing[static_cast<std::size_t>(b)];
        int best = candidates.front();
        if (candidates.size() > 1) {
            const Vec2 &at = g.points[static_cast<std::size_t>(b)];
            const Vec2 back = g.points[static_cast<std::size_t>(a)] - at;
            double smallest = std::numeric_limits<double>::infinity();
            for (int c : candidates) {
                const Vec2 out =
                    g.points[static_cast<std::size_t>(g.ends[static_cast<std::size_t>(c)][1])] - at;
                const double angle = turn(back, out, clockwise);
                if (angle < smallest) {
                    smallest = angle;
                    best = c;
                }
            }
        }
        if (chosen[static_cast<std::size_t>(best)])
            return std::nullopt;
        chosen[static_cast<std::size_t>(best)] = 1;
        next[e] = best;
    }
    std::vector<std::vector<Vec2>> rings;
    std::vector<char> used(g.ends.size(), 0);
    for (std::size_t first = 0; first < g.ends.size(); ++first) {
        std::vector<Vec2> ring;
        for (int e = static_cast<int>(first); !used[static_cast<std::size_t>(e)];
             e = next[static_cast<std::size_t>(e)]) {
            used[static_cast<std::size_t>(e)] = 1;
            ring.push_back(
                g.points[static_cast<std::size_t>(g.ends[static_cast<std::size_t>(e)][0])]);
        }
        if (!ring.empty())
            rings.push_back(std::move(ring));
    }
    return rings;
}

// The rings of the outline, in the order of their first edges; none when they do not chain.
std::optional<std::vector<std::vector<Vec2>>> chain_rings(const std::vector<FlatEdge> &edges) {
    std::optional<OutlineGraph> g = outline_graph(edges);
    if (!g || g->ends.empty())
        return std::nullopt;
    if (std::all_of(g->degrees.begin(), g->degrees.end(), [](int d) { return d == 2; }))
        return undirected_rings(*g);
    return directed_rings(*g);
}

std::array<double, 4> box_of(const std::vector<Vec2> &ring) {
    std::array<double, 4> b{ring[0].x(), ring[0].y(), ring[0].x(), ring[0].y()};
    for (const Vec2 &p : ring) {
        b[0] = std::min(b[0], p.x());
        b[1] = std::min(b[1], p.y());
        b[2] = std::max(b[2], p.x());
        b[3] = std::max(b[3], p.y());
    }
    return b;
}

bool box_inside(const std::array<double, 4> &inner, const std::array<double, 4> &outer) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] &&
           inner[3] <= outer[3];
}

// Outer rings with their holes, by nesting depth; outer rings keep the rings' order.
std::vector<FlatPolygon> nest(std::vector<Ring> rings) {
    const std::size_t n = rings.size();
    std::vector<int> depth(n, 0);
    std::vector<int> parent(n, -1); // the smallest ring around each
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 256 == 0)
            throw_if_stopped(); // every ring is tested against every other
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || rings[j].area <= rings[i].area ||
                !box_inside(rings[i].box, rings[j].box) ||
                !ring_contains(rings[j].points, (rings[i].points[0] + rings[i].points[1]) / 2.0))
                continue;
            ++depth[i];
            if (parent[i] < 0 || rings[j].area < rings[static_cast<std::size_t>(parent[i])].area)
                parent[i] = static_cast<int>(j);
        }
    }
    std::vector<int> polygon_of(n, -1);
    std::vector<FlatPolygon> polygons;
    for (std::size_t i = 0; i < n; ++i) {
        if (depth[i] % 2 != 0)
            continue;
        polygon_of[i] = static_cast<int>(polygons.size());
        orient(rings[i].points, true);
        polygons.push_back({std::move(rings[i].points), {}});
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (depth[i] % 2 == 0 || parent[i] < 0)
            continue;
        const int owner = polygon_of[static_cast<std::size_t>(parent[i])];
        if (owner < 0)
            continue;
        orient(rings[i].points, false);
        polygons[static_cast<std::size_t>(owner)].holes.push_back(std::move(rings[i].points));
    }
    return polygons;
}

std::vector<FlatPolygon> union_of_triangles(const std::vector<FlatTriangle> &triangles,
                                            double collapsed_area) {
    GeosContext context;
    std::vector<Geometry> members;
    double total_area = 0.0;
    for (const FlatTriangle &t : triangles) {
        if (!finite(t[0]) || !finite(t[1]) || !finite(t[2]))
            continue;
        std::vector<Vec2> ring{t[0], t[1], t[2]};
        if (std::abs(ring_signed_area(ring)) <= collapsed_area)
            continue;
        orient(ring, true);
        total_area += std::abs(ring_signed_area(ring));
        members.push_back(make_polygon(context, ring));
    }
    if (members.empty())
        return {};
    const Geometry all = make_collection(context, std::move(members));
    // Triangles of a mesh meet edge to edge, which the coverage union is made for and does
    // in a fraction of the time; flipped or overlapping triangles need the general union.
    try {
        Geometry covered = all.coverage_union();
        if (covered.is_valid() && std::abs(covered.area() - total_area) <= total_area * 1e-9)
            return polygons_of(covered);
    } catch (const GeosError &) {
    }
    return polygons_of(all.unary_union());
}

} // namespace

double ring_signed_area(const std::vector<Vec2> &ring) {
    double twice = 0.0;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 &a = ring[i];
        const Vec2 &b = ring[(i + 1) % n];
        twice += a.x() * b.y() - a.y() * b.x();
    }
    return twice / 2.0;
}

bool ring_contains(const std::vector<Vec2> &ring, const Vec2 &p) {
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2 &a = ring[i];
        const Vec2 &b = ring[j];
        if ((a.y() > p.y()) != (b.y() > p.y()) &&
            p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x())
            inside = !inside;
    }
    return inside;
}

std::vector<FlatPolygon> polygons_of(const Geometry &geometry) {
    std::vector<FlatPolygon> out;
    for (const Geometry &part : polygon_parts(geometry)) {
        FlatPolygon polygon{open_ring(part.coordinates()), {}};
        if (polygon.outer.size() < 3 || ring_signed_area(polygon.outer) == 0.0)
            continue;
        orient(polygon.outer, true);
        for (std::vector<Vec2> &hole : part.interior_rings()) {
            hole = open_ring(std::move(hole));
            if (hole.size() < 3 || ring_signed_area(hole) == 0.0)
                continue;
            orient(hole, false);
            polygon.holes.push_back(std::move(hole));
        }
        out.push_back(std::move(polygon));
    }
    return out;
}

namespace {

// A piece whose outline crosses itself (it lies over itself where it was flattened) stays one
// piece: the places its rings wind round at least once, joined. Splitting it where the
// outline crosses (make-valid) would cut it into fragments.
std::vector<FlatPolygon> covered_region(GeosContext &context, const FlatPolygon &polygon) {
    std::vector<std::pair<Vec2, Vec2>> loops;
    const auto add_ring = [&](const std::vector<Vec2> &ring) {
        for (std::size_t i = 0; i < ring.size(); ++i)
            loops.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
    };
    add_ring(polygon.outer);
    for (const std::vector<Vec2> &hole : polygon.holes)
        add_ring(hole);
    const Geometry faces = make_multi_segment(context, loops).noded().polygonized();
    std::vector<Geometry> covered;
    for (Geometry &face : polygon_parts(faces)) {
        const std::vector<Vec2> at = face.point_on_surface().coordinates();
        if (!at.empty() && winding_number(loops, at.front()) >= 1)
            covered.push_back(std::move(face));
    }
    if (covered.empty())
        return {};
    return polygons_of(make_collection(context, std::move(covered)).unary_union());
}

} // namespace

PiecePolygons piece_polygons(const PatternAnswer &answer) {
    PiecePolygons result;
    std::vector<Vec2> points;
    for (const FlatEdge &edge : answer.edges)
        for (const Vec2 &p : edge)
            if (finite(p))
                points.push_back(p);
    for (const FlatTriangle &t : answer.triangles)
        for (const Vec2 &p : t)
            if (finite(p))
                points.push_back(p);
    const double span = span_of(points);
    const double collapsed_area = span * span * kCollapsedAreaFraction;

    try {
        std::optional<std::vector<std::vector<Vec2>>> chained = chain_rings(answer.edges);
        if (!chained || chained->empty()) {
            result.unioned = true;
            result.polygons = union_of_triangles(answer.triangles, collapsed_area);
            return result;
        }
        std::vector<Ring> rings;
        for (std::vector<Vec2> &points_of_ring : *chained) {
            const double area = std::abs(ring_signed_area(points_of_ring));
            if (points_of_ring.size() < 3 || !(area > collapsed_area))
                continue;
            const auto box = box_of(points_of_ring);
            rings.push_back({std::move(points_of_ring), area, box});
        }
        GeosContext context;
        for (FlatPolygon &polygon : nest(std::move(rings))) {
            Geometry shape = make_polygon(context, polygon.outer, polygon.holes);
            if (shape.is_valid()) {
                result.polygons.push_back(std::move(polygon));
                continue;
            }
            ++result.repaired_count;
            for (FlatPolygon &part : covered_region(context, polygon))
                if (std::abs(ring_signed_area(part.outer)) > collapsed_area)
                    result.polygons.push_back(std::move(part));
        }
    } catch (const GeosError &) {
        // A geometry GEOS cannot handle gives no piece rather than a failed export.
    }
    return result;
}

} // namespace gw
