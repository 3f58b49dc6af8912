#include "darts/wedge_clipping.hpp"

#include "core/flat_hash.hpp"
#include "core/span.hpp"
#include "core/tolerance.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/input_checks.hpp"
#include "planar/geos.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace gw {

namespace {

// The wedge reaches this far past the mouth: a fraction of the mouth width, and at least a
// fraction of the tip-to-mouth distance, so it clears the rim of a barely opened dart.
constexpr double kMouthExtensionFraction = 0.35;
constexpr double kAxisExtensionFraction = 0.05;

bool finite(const Vec2 &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

Triangle2 face_triangle(const Points2 &uv, const Faces &faces, Index f) {
    return {uv.row(faces(f, 0)).transpose(), uv.row(faces(f, 1)).transpose(),
            uv.row(faces(f, 2)).transpose()};
}

double triangle_area(const Triangle2 &t) { return triangle_area_2d(t[0], t[1], t[2]); }

WedgeClip unclipped(const Points2 &uv, const Faces &faces) {
    WedgeClip out;
    out.triangles.reserve(static_cast<std::size_t>(faces.rows()));
    out.source_faces.reserve(static_cast<std::size_t>(faces.rows()));
    for (Index f = 0; f < faces.rows(); ++f) {
        out.triangles.push_back(face_triangle(uv, faces, f));
        out.source_faces.push_back(f);
    }
    return out;
}

// The triangles of `part` (a polygon) from the Delaunay triangulation of its vertices: those
// whose interior point the part covers, of area above the floor.
void triangulate_part(const Geometry &part, std::vector<Triangle2> &out) {
    const Geometry triangulation = part.delaunay_triangles(0.0);
    for (int i = 0; i < triangulation.member_count(); ++i) {
        const Geometry triangle = triangulation.member(i);
        if (triangle.is_empty() || !part.covers(triangle.point_on_surface()))
            continue;
        const std::vector<Vec2> ring = triangle.coordinates();
        if (ring.size() < 3)
            continue;
        const Triangle2 t{ring[0], ring[1], ring[2]};
        if (triangle_area(t) > kMinClippedTriangleArea)
            out.push_back(t);
    }
}

// (min x, min y, max x, max y) of a triangle.
std::array<double, 4> box_of(const Triangle2 &t) {
    return {std::min({t[0].x(), t[1].x(), t[2].x()}), std::min({t[0].y(), t[1].y(), t[2].y()}),
            std::max({t[0].x(), t[1].x(), t[2].x()}), std::max({t[0].y(), t[1].y(), t[2].y()})};
}

// The wedge's sides as directed lines with the wedge on their left.
struct WedgeSides {
    std::array<Vec2, 3> from;
    std::array<Vec2, 3> direction;
};

WedgeSides wedge_sides_of(const DartWedge &wedge) {
    const bool counterclockwise = (wedge[1] - wedge[0]).x() * (wedge[2] - wedge[0]).y() -
                                      (wedge[1] - wedge[0]).y() * (wedge[2] - wedge[0]).x() >
                                  0.0;
    WedgeSides sides;
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec2 &a = wedge[counterclockwise ? k : 2 - k];
        const Vec2 &b = wedge[counterclockwise ? (k + 1) % 3 : (4 - k) % 3];
        sides.from[k] = a;
        sides.direction[k] = b - a;
    }
    return sides;
}

// Whether a triangle's corners turn one way far beyond rounding error: the polygon operations
// find it a valid ring.
bool clearly_oriented(const Triangle2 &t) {
    const Vec2 ab = t[1] - t[0];
    const Vec2 ac = t[2] - t[0];
    const double orientation = ab.x() * ac.y() - ab.y() * ac.x();
    const double orientation_scale = std::fabs(ab.x() * ac.y()) + std::fabs(ab.y() * ac.x());
    return std::fabs(orientation) > kRoundingMargin * orientation_scale;
}

// Whether a triangle of positive area lies strictly right of one of the wedge's sides, with
// its orientation and every side test far beyond rounding error: then the polygon operations
// would find it a valid ring that does not touch the wedge, and it passes unchanged without
// them. Anything closer is left to them.
bool clearly_apart(const Triangle2 &t, const WedgeSides &sides) {
    if (!clearly_oriented(t))
        return false;
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec2 &d = sides.direction[k];
        bool right = true;
        for (const Vec2 &p : t) {
            const Vec2 r = p - sides.from[k];
            const double cross = d.x() * r.y() - d.y() * r.x();
            const double scale = std::fabs(d.x() * r.y()) + std::fabs(d.y() * r.x());
            if (!(cross < -kRoundingMargin * scale)) {
                right = false;
                break;
            }
        }
        if (right)
            return true;
    }
    return false;
}

// Whether every corner of a triangle lies strictly inside the wedge (left of all its sides),
// far beyond rounding error: nothing of it is left once the wedge is taken away.
bool clearly_inside(const Triangle2 &t, const WedgeSides &sides) {
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec2 &d = sides.direction[k];
        for (const Vec2 &p : t) {
            const Vec2 r = p - sides.from[k];
            const double cross = d.x() * r.y() - d.y() * r.x();
            const double scale = std::fabs(d.x() * r.y()) + std::fabs(d.y() * r.x());
            if (!(cross > kRoundingMargin * scale))
                return false;
        }
    }
    return true;
}

// A wedge ready to clip against: its polygon, box and sides.
struct ClipWedge {
    Geometry polygon;
    std::array<double, 4> bounds;
    WedgeSides sides;
};

// The wedge as a polygon to clip against, or none when it is no valid polygon of area.
std::optional<ClipWedge> clip_wedge(GeosContext &context, const DartWedge &wedge) {
    if (!finite(wedge[0]) || !finite(wedge[1]) || !finite(wedge[2]) ||
        !(triangle_area_2d(wedge[0], wedge[1], wedge[2]) > kMinWedgeArea))
        return std::nullopt;
    Geometry polygon = make_polygon(context, {wedge[0], wedge[1], wedge[2]});
    if (!polygon.is_valid() || polygon.area() <= kMinWedgeArea)
        return std::nullopt;
    const std::array<double, 4> bounds = polygon.bounds();
    return ClipWedge{std::move(polygon), bounds, wedge_sides_of(wedge)};
}

// The triangles of `faces` minus the wedges, before any pieces are sorted out, with their
// source faces. A face whose box misses every wedge's passes unchanged; one of (next to) no
// area within a wedge's box is dropped; one that lies clearly outside every wedge whose box
// it meets passes unchanged too.
void clip_faces(const Points2 &uv, const Faces &faces, const std::vector<ClipWedge> &wedges,
                GeosContext &context, WedgeClip &clip) {
    std::vector<Triangle2> &out = clip.triangles;
    out.reserve(static_cast<std::size_t>(faces.rows()));
    clip.source_faces.reserve(static_cast<std::size_t>(faces.rows()));
    std::vector<const ClipWedge *> near;
    for (Index f = 0; f < faces.rows(); ++f) {
        const Triangle2 t = face_triangle(uv, faces, f);
        const auto [min_x, min_y, max_x, max_y] = box_of(t);
        near.clear();
        for (const ClipWedge &w : wedges)
            if (!(max_x < w.bounds[0] || min_x > w.bounds[2] || max_y < w.bounds[1] ||
                  min_y > w.bounds[3]))
                near.push_back(&w);
        if (near.empty()) {
            out.push_back(t);
            clip.source_faces.push_back(f);
            continue;
        }
        // Area first: GEOS cannot even build the ring of a triangle whose first and last
        // corners coincide, and such a face is dropped either way.
        if (!finite(t[0]) || !finite(t[1]) || !finite(t[2]) ||
            !(triangle_area(t) > kMinClippedTriangleArea))
            continue;
        std::erase_if(near, [&](const ClipWedge *w) { return clearly_apart(t, w->sides); });
        if (near.empty()) {
            out.push_back(t);
            clip.source_faces.push_back(f);
            continue;
        }
        // A valid ring that a wedge takes whole: clipped, and nothing of it left. A wide
        // wedge can cover most of a large island.
        if (clearly_oriented(t) && std::any_of(near.begin(), near.end(), [&](const ClipWedge *w) {
                return clearly_inside(t, w->sides);
            })) {
            ++clip.clipped_face_count;
            continue;
        }
        Geometry remaining = make_polygon(context, {t[0], t[1], t[2]});
        if (!remaining.is_valid())
            continue;
        bool clipped = false;
        for (const ClipWedge *w : near)
            if (remaining.intersects(w->polygon)) {
                remaining = remaining.difference(w->polygon);
                clipped = true;
            }
        if (!clipped) {
            out.push_back(t);
            clip.source_faces.push_back(f);
            continue;
        }
        ++clip.clipped_face_count;
        for (const Geometry &part : polygon_parts(remaining))
            if (part.area() > kMinClippedTriangleArea)
                triangulate_part(part, out);
        clip.source_faces.resize(out.size(), -1);
    }
}

double clip_tolerance(const std::vector<Triangle2> &triangles) {
    Vec2 lo = Vec2::Constant(std::numeric_limits<double>::infinity());
    Vec2 hi = -lo;
    for (const Triangle2 &t : triangles)
        for (const Vec2 &p : t) {
            lo = lo.cwiseMin(p);
            hi = hi.cwiseMax(p);
        }
    double span = triangles.empty() ? 0.0 : (hi - lo).norm();
    if (!std::isfinite(span))
        span = 0.0;
    span = std::max(span, kSpanFloor);
    return kClipTolerance.of(span);
}

// An undirected triangle edge as the sorted pair of its corners' point keys.
struct PointEdgeKey {
    std::array<long long, 4> keys{};
    friend bool operator==(const PointEdgeKey &, const PointEdgeKey &) = default;
};

struct PointEdgeKeyHash {
    std::size_t operator()(const PointEdgeKey &k) const noexcept {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const long long part : k.keys) {
            h ^= static_cast<std::uint64_t>(part) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

// Edge keys of `triangles` numbered in order of first occurrence (triangles in order, edges
// 0→1, 1→2, 2→0): how often each occurs, the triangles of its first two occurrences and the
// corners of its first. Flat arrays: an island has hundreds of thousands of edges.
struct TriangleEdges {
    std::vector<std::uint32_t> occurrences;
    std::vector<std::array<std::size_t, 2>> first_owners;
    std::vector<std::pair<Vec2, Vec2>> first_occurrence;
};

TriangleEdges triangle_edges(const std::vector<Triangle2> &triangles) {
    const double tolerance = clip_tolerance(triangles);
    TriangleEdges out;
    // Reserved for every occurrence being an edge of its own: pages never written cost
    // nothing, a reallocation near the end would copy everything.
    const std::size_t edge_count = triangles.size() * 3;
    out.occurrences.reserve(edge_count);
    out.first_owners.reserve(edge_count);
    out.first_occurrence.reserve(edge_count);
    // A flat table from an edge key to its number: an island has hundreds of thousands of
    // edges, and a node per edge costs more than the rest of the clipping. At least 1.5 slots
    // per occurrence: an island has about half as many edges as occurrences, so it seldom grows.
    FlatHashTable<PointEdgeKey, PointEdgeKeyHash> keys((edge_count + edge_count / 2 + 1) / 2);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        std::array<std::array<long long, 2>, 3> corner;
        for (std::size_t k = 0; k < 3; ++k)
            corner[k] = {grid_key(triangles[t][k].x(), tolerance),
                         grid_key(triangles[t][k].y(), tolerance)};
        for (std::size_t k = 0; k < 3; ++k) {
            std::array<long long, 2> ka = corner[k];
            std::array<long long, 2> kb = corner[(k + 1) % 3];
            if (kb < ka)
                std::swap(ka, kb);
            const PointEdgeKey key{{ka[0], ka[1], kb[0], kb[1]}};
            const auto edge = keys.insert(key);
            if (edge.added) {
                out.first_occurrence.emplace_back(triangles[t][k], triangles[t][(k + 1) % 3]);
                out.first_owners.push_back({t, t});
                out.occurrences.push_back(0);
            }
            const std::size_t e = edge.number;
            if (out.occurrences[e] == 1)
                out.first_owners[e][1] = t;
            ++out.occurrences[e];
        }
    }
    return out;
}

// The triangles of the connected piece of largest area (ascending) when a cut across the
// island left more than one; none when it is whole.
std::optional<std::vector<std::size_t>> largest_piece(const std::vector<Triangle2> &triangles,
                                                      const TriangleEdges &edges) {
    // Neighbours of each triangle in edge order, in one flat array: neighbours of t are
    // neighbours[first_neighbour[t] .. first_neighbour[t + 1]).
    const auto shared = [&](std::size_t e) {
        return edges.occurrences[e] == 2 && edges.first_owners[e][0] != edges.first_owners[e][1];
    };
    std::vector<std::size_t> first_neighbour(triangles.size() + 1, 0);
    for (std::size_t e = 0; e < edges.occurrences.size(); ++e)
        if (shared(e)) {
            ++first_neighbour[edges.first_owners[e][0] + 1];
            ++first_neighbour[edges.first_owners[e][1] + 1];
        }
    for (std::size_t t = 0; t < triangles.size(); ++t)
        first_neighbour[t + 1] += first_neighbour[t];
    std::vector<std::size_t> neighbours(first_neighbour.back());
    std::vector<std::size_t> filled(first_neighbour.begin(), first_neighbour.end() - 1);
    for (std::size_t e = 0; e < edges.occurrences.size(); ++e)
        if (shared(e)) {
            const auto [first, second] = edges.first_owners[e];
            neighbours[filled[first]++] = second;
            neighbours[filled[second]++] = first;
        }
    constexpr std::size_t kUnreached = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> piece_of(triangles.size(), kUnreached);
    std::vector<double> piece_areas;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < triangles.size(); ++start) {
        if (piece_of[start] != kUnreached)
            continue;
        const std::size_t piece = piece_areas.size();
        double area = 0.0;
        piece_of[start] = piece;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t t = stack.back();
            stack.pop_back();
            area += triangle_area(triangles[t]);
            for (std::size_t i = first_neighbour[t]; i < first_neighbour[t + 1]; ++i)
                if (const std::size_t u = neighbours[i]; piece_of[u] == kUnreached) {
                    piece_of[u] = piece;
                    stack.push_back(u);
                }
        }
        piece_areas.push_back(area);
    }
    if (piece_areas.size() <= 1)
        return std::nullopt;
    std::size_t best = 0;
    for (std::size_t p = 1; p < piece_areas.size(); ++p)
        if (piece_areas[p] > piece_areas[best])
            best = p;
    std::vector<std::size_t> kept;
    for (std::size_t t = 0; t < triangles.size(); ++t)
        if (piece_of[t] == best)
            kept.push_back(t);
    return kept;
}

std::vector<Segment2> outline(const TriangleEdges &edges) {
    std::vector<Segment2> out;
    for (std::size_t e = 0; e < edges.first_occurrence.size(); ++e)
        if (edges.occurrences[e] == 1)
            out.push_back(edges.first_occurrence[e]);
    return out;
}

} // namespace

std::optional<DartWedge> dart_wedge_triangle(const Points2 &uv, const Points2 &projected,
                                             const EdgeKeySet &cut_edge_keys,
                                             const MeasuredDart &line) {
    require_rows(projected.rows(), uv.rows(), "dart wedge", "projected");
    if (cut_edge_keys.empty() || line.segments.empty())
        return std::nullopt;
    const double tolerance = seam_tolerance(projected);
    const auto groups =
        seam_groups_by_progress(seam_groups(projected, cut_edge_keys, tolerance), projected, line);
    if (groups.size() < 2)
        return std::nullopt;
    const auto &mouth = groups.front();
    const auto &tip_group = groups.back();
    if (mouth.size() < 2)
        return std::nullopt;

    std::size_t best_i = 0, best_j = 1;
    double best_distance = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < mouth.size(); ++i)
        for (std::size_t j = i + 1; j < mouth.size(); ++j) {
            const double distance = (uv.row(mouth[i]) - uv.row(mouth[j])).norm();
            if (distance > best_distance) {
                best_distance = distance;
                best_i = i;
                best_j = j;
            }
        }
    Vec2 a = uv.row(mouth[best_i]).transpose();
    Vec2 b = uv.row(mouth[best_j]).transpose();
    Vec2 tip = Vec2::Zero();
    for (const Index v : tip_group)
        tip += uv.row(v).transpose();
    tip /= static_cast<double>(tip_group.size());

    const Vec2 outward = 0.5 * (a + b) - tip;
    const double outward_length = outward.norm();
    if (outward_length > kDegenerateLength) {
        const double extension = std::max(kMouthExtensionFraction * (b - a).norm(),
                                          kAxisExtensionFraction * outward_length);
        // Each corner moves along its own leg, away from the tip: the wedge's sides stay on
        // the lines of the dart's legs, so where the banks are straight (an opened dart) they
        // become the notch's outline instead of running inside the notch and leaving the legs
        // unmarked.
        const auto along_leg = [&](const Vec2 &corner) -> Vec2 {
            const Vec2 leg = corner - tip;
            const double length = leg.norm();
            return length > kDegenerateLength ? corner + leg / length * extension
                                              : corner + outward / outward_length * extension;
        };
        a = along_leg(a);
        b = along_leg(b);
    }
    if (!finite(a) || !finite(b) || !finite(tip) || triangle_area_2d(a, tip, b) <= kMinWedgeArea)
        return std::nullopt;
    return DartWedge{a, tip, b};
}

WedgeClip triangle_soup_minus_dart_wedge(const Points2 &uv, const Faces &faces,
                                         const DartWedge &wedge) {
    require_face_indices(faces, uv.rows(), "dart wedge clipping");
    WedgeClip out;
    try {
        GeosContext context;
        std::optional<ClipWedge> usable = clip_wedge(context, wedge);
        if (!usable)
            return unclipped(uv, faces);
        std::vector<ClipWedge> wedges;
        wedges.push_back(std::move(*usable));
        clip_faces(uv, faces, wedges, context, out);
    } catch (const GeosError &) {
        // Polygon operations failed: leave the island whole rather than half clipped.
        return unclipped(uv, faces);
    }
    if (out.triangles.empty())
        return out;
    TriangleEdges edges = triangle_edges(out.triangles);
    if (const auto kept = largest_piece(out.triangles, edges)) {
        std::vector<Triangle2> triangles;
        std::vector<Index> source_faces;
        triangles.reserve(kept->size());
        source_faces.reserve(kept->size());
        for (const std::size_t t : *kept) {
            triangles.push_back(out.triangles[t]);
            source_faces.push_back(out.source_faces[t]);
        }
        out.triangles = std::move(triangles);
        out.source_faces = std::move(source_faces);
        edges = triangle_edges(out.triangles);
    }
    out.boundary_edges = outline(edges);
    return out;
}

WedgeClip triangle_soup_minus_wedges(const Points2 &uv, const Faces &faces,
                                     const std::vector<DartWedge> &wedges,
                                     const std::vector<Triangle2> &fill) {
    require_face_indices(faces, uv.rows(), "dart wedge clipping");
    WedgeClip out;
    try {
        GeosContext context;
        std::vector<ClipWedge> usable;
        for (const DartWedge &wedge : wedges)
            if (std::optional<ClipWedge> w = clip_wedge(context, wedge))
                usable.push_back(std::move(*w));
        if (usable.empty())
            return unclipped(uv, faces);
        clip_faces(uv, faces, usable, context, out);
    } catch (const GeosError &) {
        return unclipped(uv, faces);
    }
    out.triangles.insert(out.triangles.end(), fill.begin(), fill.end());
    out.source_faces.resize(out.triangles.size(), -1);
    if (!out.triangles.empty())
        out.boundary_edges = outline(triangle_edges(out.triangles));
    return out;
}

} // namespace gw
