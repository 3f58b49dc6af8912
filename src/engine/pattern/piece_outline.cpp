#include "pattern/piece_outline.hpp"

#include "planar/geos.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace gw {

namespace {

// A ring whose area is at most this fraction of the squared span of the outline has
// collapsed to a line or a point and makes no piece.
constexpr double kCollapsedAreaFraction = 1e-12;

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

// The rings of the outline, in the order of their first edges; none when a point is not on
// exactly two edges or an edge repeats.
std::optional<std::vector<std::vector<Vec2>>> chain_rings(const std::vector<FlatEdge> &edges) {
    std::unordered_map<FlatPointKey, int, FlatPointKeyHash> ids;
    std::vector<Vec2> points;
    std::vector<std::array<int, 2>> links; // per point: its two edges (−1 when free)
    std::vector<std::array<int, 2>> ends;  // per edge: its two points
    std::unordered_set<std::uint64_t> seen;
    auto id_of = [&](const Vec2 &p) {
        auto [it, inserted] = ids.try_emplace(FlatPointKey::of(p), static_cast<int>(points.size()));
        if (inserted) {
            points.push_back(p);
            links.push_back({-1, -1});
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
        const int e = static_cast<int>(ends.size());
        ends.push_back({a, b});
        for (int v : {a, b}) {
            auto &slot = links[static_cast<std::size_t>(v)];
            if (slot[0] < 0)
                slot[0] = e;
            else if (slot[1] < 0)
                slot[1] = e;
            else
                return std::nullopt;
        }
    }
    for (const auto &slot : links)
        if (slot[1] < 0)
            return std::nullopt;

    std::vector<std::vector<Vec2>> rings;
    std::vector<char> used(ends.size(), 0);
    for (std::size_t first = 0; first < ends.size(); ++first) {
        if (used[first])
            continue;
        std::vector<Vec2> ring;
        int e = static_cast<int>(first);
        int at = ends[first][0];
        while (!used[static_cast<std::size_t>(e)]) {
            used[static_cast<std::size_t>(e)] = 1;
            ring.push_back(points[static_cast<std::size_t>(at)]);
            const auto &ab = ends[static_cast<std::size_t>(e)];
            at = ab[0] == at ? ab[1] : ab[0];
            const auto &slot = links[static_cast<std::size_t>(at)];
            e = slot[0] == e ? slot[1] : slot[0];
        }
        rings.push_back(std::move(ring));
    }
    return rings;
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
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || rings[j].area <= rings[i].area ||
                !box_inside(rings[i].box, rings[j].box) ||
                !ring_contains(rings[j].points, rings[i].points.front()))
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
    for (const FlatTriangle &t : triangles) {
        if (!finite(t[0]) || !finite(t[1]) || !finite(t[2]))
            continue;
        std::vector<Vec2> ring{t[0], t[1], t[2]};
        if (std::abs(ring_signed_area(ring)) <= collapsed_area)
            continue;
        orient(ring, true);
        members.push_back(make_polygon(context, ring));
    }
    if (members.empty())
        return {};
    return polygons_of(make_collection(context, std::move(members)).unary_union());
}

} // namespace

std::size_t FlatPointKeyHash::operator()(const FlatPointKey &k) const noexcept {
    auto x = std::bit_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull ^
             (std::bit_cast<std::uint64_t>(k.y) + 0x632BE59BD9B4E019ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<std::size_t>(x);
}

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
            for (FlatPolygon &part : polygons_of(shape.make_valid()))
                if (std::abs(ring_signed_area(part.outer)) > collapsed_area)
                    result.polygons.push_back(std::move(part));
        }
    } catch (const GeosError &) {
        // A geometry GEOS cannot handle gives no piece rather than a failed export.
    }
    return result;
}

} // namespace gw
