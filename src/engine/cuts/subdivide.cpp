#include "cuts/subdivide.hpp"

#include "core/errors.hpp"
#include "core/flat_hash.hpp"
#include "core/span.hpp"
#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "cuts/triangulate.hpp"
#include "mesh/cut_mesh.hpp"
#include "mesh/remove_unreferenced.hpp"
#include "planar/geos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace gw {

namespace {

constexpr double kBufferFactor = 10.0; // times the tolerance
// Multiples of the tolerance: how near a point must be to a segment to split it there, and
// how near an edge must be to a segment to count as lying on it.
constexpr double kChainFactor = 8.0;
// Twice the chain factor: a point drawn into a chain from up to 8 tolerances away still leaves its
// edge well within reach of the segment.
constexpr double kCutEdgeFactor = 16.0;

// Absolute thresholds of one call, in model units (area in squared units). They are worked out
// once from the whole mesh, so neighbouring faces judge a shared point alike.
struct Tolerances {
    double tolerance = 0.0;
    double key = 0.0;          // planar half of a vertex key
    double position_key = 0.0; // 3-D half of a vertex key
    double area = 0.0;
    double polygon_buffer = 0.0;
};

// A face crossed by many cut segments takes a while: the stop flag is looked at this often.
constexpr Index kFacesBetweenStopChecks = 256;

// Throws and never returns, which is why a function with a result may end in a call to it.
[[noreturn]] void refuse(const std::string &what) {
    throw std::runtime_error("Cut subdivision: " + what);
}

// Values out of reach of the arithmetic come from the request (coordinates near the largest
// doubles): the client's to mend.
[[noreturn]] void refuse_values(const std::string &what) {
    throw InputError("Cut subdivision: " + what);
}

void check_input(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                 const std::vector<Segment2> &segments) {
    if (projected.rows() != vertices.rows())
        refuse(std::to_string(projected.rows()) + " planar points for " +
               std::to_string(vertices.rows()) + " vertices");
    if (!vertices.allFinite())
        refuse_values("a vertex coordinate is not finite");
    if (!projected.allFinite())
        refuse_values("a planar point is not finite");
    for (const Segment2 &s : segments)
        if (!s.first.allFinite() || !s.second.allFinite())
            refuse_values("a cut segment coordinate is not finite");
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (faces(f, k) < 0 || faces(f, k) >= vertices.rows())
                refuse("face " + std::to_string(f) + " refers to vertex " +
                       std::to_string(faces(f, k)) + " of " + std::to_string(vertices.rows()));
}

Tolerances tolerances_for(const Vertices &vertices, const Points2 &projected) {
    const double span = bounding_diagonal(projected);
    const double diagonal = bounding_diagonal(vertices);
    if (!std::isfinite(span) || !std::isfinite(diagonal))
        refuse_values("the points spread too far to be measured");
    Tolerances t;
    t.tolerance = kCutTolerance.of(span);
    t.key = kCutKeyStep.of(span);
    t.position_key = kCutKeyStep.of(diagonal);
    t.area = kCutArea.of(span * span);
    t.polygon_buffer = std::max(t.tolerance * kBufferFactor, kCutBufferFloor);
    return t;
}

// Unlike the saturating `grid_key`, an out-of-range quotient is refused: saturation would give
// two far-apart points one key and merge them silently.
std::int64_t exact_grid_key(double x, double step) {
    const double q = std::nearbyint(x / step); // default rounding: halves to even
    if (q >= -0x1p63 && q < 0x1p63)
        return static_cast<std::int64_t>(q);
    char text[160];
    std::snprintf(text, sizeof text,
                  "coordinate %.17g is too far from the origin for a vertex grid step of %.17g", x,
                  step);
    refuse_values(text);
}

using VertexKey = std::array<std::int64_t, 5>;

struct VertexKeyHash {
    std::uint64_t operator()(const VertexKey &key) const noexcept {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const std::int64_t part : key) {
            h ^= static_cast<std::uint64_t>(part) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
        }
        return h ^ (h >> 31);
    }
};

// Output vertices, numbered in order of first use and merged on equal keys. Every vertex of a
// whole region goes through the key table once.
struct VertexTable {
    Tolerances tol;
    std::vector<Vec3> positions;
    std::vector<Vec2> planar;
    FlatHashTable<VertexKey, VertexKeyHash> keys;

    VertexTable(const Tolerances &tolerances, std::size_t expected)
        : tol(tolerances), keys(expected) {
        positions.reserve(expected);
        planar.reserve(expected);
    }

    Index vertex_for(const Vec2 &p2, const Vec3 &p3) {
        const VertexKey key = {exact_grid_key(p3.x(), tol.position_key),
                               exact_grid_key(p3.y(), tol.position_key),
                               exact_grid_key(p3.z(), tol.position_key),
                               exact_grid_key(p2.x(), tol.key), exact_grid_key(p2.y(), tol.key)};
        if (keys.size() >= keys.kMaxKeys)
            refuse("too many vertices");
        const auto vertex = keys.insert(key);
        if (vertex.added) {
            positions.push_back(p3);
            planar.push_back(p2);
        }
        return static_cast<Index>(vertex.number);
    }
};

// Segments bucketed on a uniform grid by their boxes grown by a margin, so that a face or an
// edge is tested only against segments whose box it meets. Candidates come back ascending,
// which keeps the clipped pieces of a face in segment order.
struct SegmentGrid {
    // Not owned: the segment list must outlive the grid and keep its order, since `entries` holds
    // indices into it.
    const std::vector<Segment2> *segments = nullptr;
    // Already included in `boxes`, so queries pass boxes that are not grown.
    double margin = 0.0;
    std::vector<std::array<double, 4>> boxes; // per segment: min x, min y, max x, max y
    std::array<double, 4> extent{};
    // The defaults describe a single cell, which stays in use when the extent is unbounded or
    // there are no segments.
    double cell = 1.0;
    Index columns = 1;
    Index rows = 1;
    // Cell c, numbered y · columns + x, owns entries[cell_start[c]] up to but not including
    // entries[cell_start[c + 1]].
    std::vector<Index> cell_start; // #cells + 1
    std::vector<Index> entries;    // segment indices, cell by cell
};

// Clamps to [0, count - 1]: with origin 0, cell 2.5 and count 4, x = 6 gives 2, x = -1 gives 0 and
// x = 40 gives 3. The clamping is done on the double, because converting an out-of-range value to
// an integer is undefined.
Index cell_coordinate(double x, double origin, double cell, Index count) {
    const double q = std::floor((x - origin) / cell);
    if (!(q > 0.0)) // also NaN from an unbounded extent
        return 0;
    if (!(q < static_cast<double>(count - 1)))
        return count - 1;
    return static_cast<Index>(q);
}

// Boxes that merely touch count as meeting, so a segment exactly at the margin is not lost.
bool boxes_meet(const std::array<double, 4> &a, const std::array<double, 4> &b) {
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

// Whether `box` may hold a point within `margin` of the segment's line. The signed distance to
// the line is linear, so the box is clear only when all four corners lie beyond the margin on
// one side. A long diagonal segment's box covers most faces; this keeps them away from GEOS.
bool box_near_line(const Segment2 &segment, const std::array<double, 4> &box, double margin) {
    const Vec2 d = segment.second - segment.first;
    // The cross product below is the distance to the line times |d|, so the margin is scaled by
    // |d| instead of dividing. For a segment (0,0)–(10,0) and margin 0.1 the reach is 1; a corner
    // at y = 0.2 gives 2 and counts as above. A segment of zero length gives 0 against 0, so its
    // box is never ruled out here.
    const double reach = margin * d.norm();
    int above = 0;
    int below = 0;
    for (const double x : {box[0], box[2]})
        for (const double y : {box[1], box[3]}) {
            const double cross = d.x() * (y - segment.first.y()) - d.y() * (x - segment.first.x());
            above += cross > reach ? 1 : 0;
            below += cross < -reach ? 1 : 0;
        }
    return above < 4 && below < 4;
}

// Visits each cell the box covers once, row by row. Parts outside the extent are clamped to border
// cells. Filling and querying the grid both go through here, so two boxes that meet have at least
// one cell in common.
template <typename Visit>
void for_cells(const SegmentGrid &grid, const std::array<double, 4> &box, Visit visit) {
    const Index x0 = cell_coordinate(box[0], grid.extent[0], grid.cell, grid.columns);
    const Index x1 = cell_coordinate(box[2], grid.extent[0], grid.cell, grid.columns);
    const Index y0 = cell_coordinate(box[1], grid.extent[1], grid.cell, grid.rows);
    const Index y1 = cell_coordinate(box[3], grid.extent[1], grid.cell, grid.rows);
    for (Index y = y0; y <= y1; ++y)
        for (Index x = x0; x <= x1; ++x)
            visit(y * grid.columns + x);
}

// Fills the grid by counting: one pass counts entries per cell, a running sum turns the counts
// into start offsets, and a second pass places the segment indices. The result keeps a pointer to
// `segments`.
SegmentGrid build_segment_grid(const std::vector<Segment2> &segments, double margin) {
    SegmentGrid grid;
    grid.segments = &segments;
    grid.margin = margin;
    grid.extent = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
    for (const auto &[a, b] : segments) {
        const std::array<double, 4> box = {
            std::min(a.x(), b.x()) - margin, std::min(a.y(), b.y()) - margin,
            std::max(a.x(), b.x()) + margin, std::max(a.y(), b.y()) + margin};
        grid.boxes.push_back(box);
        grid.extent = {std::min(grid.extent[0], box[0]), std::min(grid.extent[1], box[1]),
                       std::max(grid.extent[2], box[2]), std::max(grid.extent[3], box[3])};
    }
    const double width = grid.extent[2] - grid.extent[0];
    const double height = grid.extent[3] - grid.extent[1];
    // Without segments the extent is still inverted and infinite, and huge coordinates can make it
    // overflow. Both cases keep the single default cell.
    if (std::isfinite(width) && std::isfinite(height) && width > 0.0 && height > 0.0) {
        // About four cells per segment: a polyline's segments then share few cells.
        const auto across = static_cast<Index>(std::clamp(
            2.0 * std::ceil(std::sqrt(static_cast<double>(segments.size()))), 1.0, 512.0));
        // For 100 segments over an extent of 50 × 20, `across` is 20, the cell 2.5, and the grid
        // 20 columns by 8 rows.
        grid.cell = std::max(width, height) / static_cast<double>(across);
        // The upper bound catches a quotient that rounding pushes just past `across`.
        grid.columns =
            std::clamp(static_cast<Index>(std::ceil(width / grid.cell)), Index{1}, across);
        grid.rows = std::clamp(static_cast<Index>(std::ceil(height / grid.cell)), Index{1}, across);
    }
    const auto cell_count = static_cast<std::size_t>(grid.columns * grid.rows);
    // Counts are stored one place late, so that the running sum yields starts: cells holding 2, 0
    // and 3 entries give 0, 2, 0, 3 and then 0, 2, 2, 5.
    std::vector<Index> counts(cell_count + 1, 0);
    for (const auto &box : grid.boxes)
        for_cells(grid, box, [&](Index c) { ++counts[static_cast<std::size_t>(c) + 1]; });
    std::partial_sum(counts.begin(), counts.end(), counts.begin());
    // Copied before the filling pass, which uses `counts` as write positions and moves each start
    // forward.
    grid.cell_start = counts;
    grid.entries.resize(static_cast<std::size_t>(counts.back()));
    // Going through the segments in order leaves each cell's entries ascending, which
    // `segment_candidates` relies on when a query covers one cell.
    for (std::size_t s = 0; s < grid.boxes.size(); ++s)
        for_cells(grid, grid.boxes[s], [&](Index c) {
            grid.entries[static_cast<std::size_t>(counts[static_cast<std::size_t>(c)]++)] =
                static_cast<Index>(s);
        });
    return grid;
}

// Indices of the segments whose grown box meets `box` and whose line passes near it, ascending.
void segment_candidates(const SegmentGrid &grid, const std::array<double, 4> &box,
                        std::vector<Index> &out) {
    // `out` is the caller's buffer, reused between queries to save allocations; what it held
    // before is dropped even when nothing is found.
    out.clear();
    // A box outside the extent would otherwise be clamped to border cells and tested against their
    // entries for nothing.
    if (grid.boxes.empty() || !boxes_meet(box, grid.extent))
        return;
    std::size_t cells = 0;
    for_cells(grid, box, [&](Index c) {
        ++cells;
        const auto begin = grid.entries.begin() + grid.cell_start[static_cast<std::size_t>(c)];
        const auto end = grid.entries.begin() + grid.cell_start[static_cast<std::size_t>(c) + 1];
        for (auto it = begin; it != end; ++it)
            if (boxes_meet(box, grid.boxes[static_cast<std::size_t>(*it)]) &&
                box_near_line((*grid.segments)[static_cast<std::size_t>(*it)], box, grid.margin))
                out.push_back(*it);
    });
    // A segment is entered in each cell it covers, so a query over several cells can meet it more
    // than once and out of order. Within one cell it occurs once and in order.
    if (cells > 1) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

// Bounds the bare points. No margin is added, as the segment boxes already carry it and it would
// count twice.
std::array<double, 4> box_of(std::initializer_list<Vec2> points) {
    std::array<double, 4> box = {
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Vec2 &p : points)
        box = {std::min(box[0], p.x()), std::min(box[1], p.y()), std::max(box[2], p.x()),
               std::max(box[3], p.y())};
    return box;
}

// The same edges in two forms. flags(f, j) marks the edge from corner j to corner j + 1 (mod 3) of
// face f, so an edge shared by two faces is flagged in both; `keys` holds it once, by vertex
// numbers of the mesh that was searched.
struct CutEdges {
    FaceEdgeFlags flags;
    EdgeKeySet keys;
};

// Flags every face edge whose ends and midpoint lie within `tolerance` of one segment. Only
// edges whose both ends lie near some segment's line are tested in full.
CutEdges find_cut_edges(const Faces &faces, const Points2 &projected,
                        const std::vector<Segment2> &segments, const SegmentGrid &grid,
                        double tolerance) {
    std::vector<Index> candidates;
    std::vector<char> near(static_cast<std::size_t>(projected.rows()));
    for (Index v = 0; v < projected.rows(); ++v) {
        const Vec2 p = projected.row(v).transpose();
        segment_candidates(grid, box_of({p}), candidates);
        near[static_cast<std::size_t>(v)] = candidates.empty() ? 0 : 1;
    }
    CutEdges out;
    out.flags = FaceEdgeFlags::Constant(faces.rows(), 3, false);
    std::vector<Segment2> nearby;
    for (Index f = 0; f < faces.rows(); ++f) {
        if (f % kFacesBetweenStopChecks == 0)
            throw_if_stopped();
        for (int j = 0; j < 3; ++j) {
            const Index ia = faces(f, j);
            const Index ib = faces(f, (j + 1) % 3);
            if (!near[static_cast<std::size_t>(ia)] || !near[static_cast<std::size_t>(ib)])
                continue;
            const Vec2 a = projected.row(ia).transpose();
            const Vec2 b = projected.row(ib).transpose();
            segment_candidates(grid, box_of({a, b}), candidates);
            nearby.clear();
            for (const Index s : candidates)
                nearby.push_back(segments[static_cast<std::size_t>(s)]);
            if (edge_on_any_segment(a, b, nearby, tolerance)) {
                out.flags(f, j) = true;
                out.keys.insert(EdgeKey::of(ia, ib));
            }
        }
    }
    return out;
}

// Flags the edges made for cut pieces and, of the faces that did not keep their pieces as
// edges, those whose ends and midpoint lie within `tolerance` of one segment.
CutEdges made_cut_edges(const Faces &faces, const Points2 &projected,
                        const std::vector<Segment2> &segments, const SegmentGrid &grid,
                        double tolerance, const EdgeKeySet &made,
                        const std::vector<Index> &unconstrained) {
    CutEdges out;
    out.flags = FaceEdgeFlags::Constant(faces.rows(), 3, false);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int j = 0; j < 3; ++j) {
            const EdgeKey key = EdgeKey::of(faces(f, j), faces(f, (j + 1) % 3));
            if (made.count(key) != 0) {
                out.flags(f, j) = true;
                out.keys.insert(key);
            }
        }
    if (unconstrained.empty())
        return out;
    Faces loose(static_cast<Index>(unconstrained.size()), 3);
    for (std::size_t i = 0; i < unconstrained.size(); ++i)
        loose.row(static_cast<Index>(i)) = faces.row(unconstrained[i]);
    const CutEdges near = find_cut_edges(loose, projected, segments, grid, tolerance);
    for (std::size_t i = 0; i < unconstrained.size(); ++i)
        for (int j = 0; j < 3; ++j)
            if (near.flags(static_cast<Index>(i), j))
                out.flags(unconstrained[i], j) = true;
    out.keys.insert(near.keys.begin(), near.keys.end());
    return out;
}

// The points and constraint segments of one face that a cut crosses: entries 0, 1, 2 are the
// corners, later ones cut points in order of discovery.
struct LocalGraph {
    // Indices into this list are used by both segment containers, so points are only ever
    // appended.
    std::vector<Vec2> points;
    std::vector<std::pair<Index, Index>> clipped_segments;
    // A set, so that a piece reached twice, such as a cut running along a side of the face,
    // becomes one constraint. Its fixed order makes the triangulation's input repeatable.
    std::set<std::pair<Index, Index>> segments; // (smaller, larger), iterated ascending
};

double side_distance(const LocalGraph &graph, const Vec2 &x) {
    const std::vector<Vec2> &c = graph.points;
    return std::min({point_segment_distance_2d(x, c[0], c[1]),
                     point_segment_distance_2d(x, c[1], c[2]),
                     point_segment_distance_2d(x, c[2], c[0])});
}

bool on_face_side(const LocalGraph &graph, const Vec2 &x, double tolerance) {
    return side_distance(graph, x) <= tolerance;
}

// A point within the tolerance of a local point is that point. Points on the face's sides
// (corners and crossings) also merge within `side_reach`: the face across the side finds the
// same points and merges them alike, so a cut next to a vertex goes through it instead of
// leaving slivers. A point inside the face never merges into a side point from farther than
// the tolerance, which the face across would not see.
Index local_point_index(LocalGraph &graph, const Vec2 &x, double tolerance, double side_reach) {
    const bool x_on_side = on_face_side(graph, x, tolerance);
    for (std::size_t i = 0; i < graph.points.size(); ++i) {
        const double distance = (graph.points[i] - x).norm();
        if (distance <= tolerance || (distance <= side_reach && x_on_side &&
                                      on_face_side(graph, graph.points[i], tolerance)))
            return static_cast<Index>(i);
    }
    graph.points.push_back(x);
    return static_cast<Index>(graph.points.size()) - 1;
}

// The box of a segment grown by a reach and a margin far above rounding error: a point
// outside it is farther than the reach from the segment, and needs no measuring. A face that
// a dense line crosses holds hundreds of points and pieces, each tested against all the others.
struct SegmentReach {
    double min_x, min_y, max_x, max_y;
    SegmentReach(const Vec2 &a, const Vec2 &b, double reach) {
        const double grow = reach + 1e-9 * (reach + std::abs(a.x()) + std::abs(a.y()) +
                                            std::abs(b.x()) + std::abs(b.y()));
        min_x = std::min(a.x(), b.x()) - grow;
        min_y = std::min(a.y(), b.y()) - grow;
        max_x = std::max(a.x(), b.x()) + grow;
        max_y = std::max(a.y(), b.y()) + grow;
    }
    // NaN is never outside: it is measured.
    bool may_hold(const Vec2 &p) const {
        return !(p.x() < min_x || p.x() > max_x || p.y() < min_y || p.y() > max_y);
    }
};

// Adds a → b split at every local point lying on it, so that the pieces meet the points that
// other cuts or the face's sides put there.
void add_segment_chain(LocalGraph &graph, Index a, Index b, double tolerance, double reach,
                       std::vector<std::pair<Index, Index>> *pieces = nullptr) {
    const Vec2 start = graph.points[static_cast<std::size_t>(a)];
    const Vec2 end = graph.points[static_cast<std::size_t>(b)];
    const Vec2 d = end - start;
    const double length_squared = d.dot(d);
    if (length_squared <= tolerance * tolerance)
        return;
    std::vector<std::pair<double, Index>> on_segment;
    const SegmentReach near(start, end, reach);
    for (std::size_t i = 0; i < graph.points.size(); ++i) {
        const Vec2 &p = graph.points[i];
        if (near.may_hold(p) && point_segment_distance_2d(p, start, end) <= reach)
            on_segment.emplace_back(std::clamp((p - start).dot(d) / length_squared, 0.0, 1.0),
                                    static_cast<Index>(i));
    }
    std::stable_sort(on_segment.begin(), on_segment.end(),
                     [](const auto &l, const auto &r) { return l.first < r.first; });
    for (std::size_t k = 1; k < on_segment.size(); ++k) {
        const Index u = on_segment[k - 1].second;
        const Index v = on_segment[k].second;
        if (u == v)
            continue;
        graph.segments.emplace(std::min(u, v), std::max(u, v));
        if (pieces != nullptr)
            pieces->emplace_back(u, v);
    }
}

using Triangle2 = std::array<Vec2, 3>;

// Where a segment lies against a face, decided only far beyond rounding error: inside (both
// ends strictly inside every side), so that clipping it to the face gives the segment itself;
// outside (both ends strictly beyond one side), so that it gives nothing; else unclear, left
// to the polygon operations. A face that a dense line crosses is met by hundreds of segments,
// nearly all of them one or the other.
enum class Reach { inside, outside, unclear };

Reach clear_reach(const Triangle2 &t, const Segment2 &segment, double length) {
    const double turn = segment_orientation(t[0], t[1], t[2]);
    if (!(turn != 0.0) || !(length > kShortestKeptCutPiece))
        return Reach::unclear;
    bool inside = true;
    for (std::size_t k = 0; k < 3; ++k) {
        const Vec2 &a = t[k];
        const Vec2 d = t[(k + 1) % 3] - a;
        bool beyond = true;
        for (const Vec2 &p : {segment.first, segment.second}) {
            const Vec2 r = p - a;
            const double cross = (d.x() * r.y() - d.y() * r.x()) * (turn > 0.0 ? 1.0 : -1.0);
            const double margin =
                kRoundingMargin * (std::abs(d.x() * r.y()) + std::abs(d.y() * r.x()));
            inside = inside && cross > margin;
            beyond = beyond && cross < -margin;
        }
        if (beyond)
            return Reach::outside;
    }
    return inside ? Reach::inside : Reach::unclear;
}

// Whether p lies in the triangle or within `distance` of it: the region that the triangle
// buffered outward with round joins covers (exactly, where a buffer polygon would approximate
// the arcs by chords). Points near a side pass through the distance test, so the sign tests
// need no robustness of their own.
bool within_grown_triangle(const Vec2 &p, const Triangle2 &t, double distance) {
    // Multiplying by the triangle's own orientation makes the sign tests hold for either winding.
    // A degenerate triangle (turn 0) would accept any finite point, so the caller filters faces by
    // area first.
    const double turn = segment_orientation(t[0], t[1], t[2]);
    const double s0 = segment_orientation(t[0], t[1], p) * turn;
    const double s1 = segment_orientation(t[1], t[2], p) * turn;
    const double s2 = segment_orientation(t[2], t[0], p) * turn;
    if (s0 >= 0.0 && s1 >= 0.0 && s2 >= 0.0)
        return true;
    return std::min({point_segment_distance_2d(p, t[0], t[1]),
                     point_segment_distance_2d(p, t[1], t[2]),
                     point_segment_distance_2d(p, t[2], t[0])}) <= distance;
}

// Triangulates the local points with the chained pieces as constraints. Local indices become row
// numbers, so the point order has to match. The corners are read from the result's own points, not
// from the graph. An exception passes to the caller, which falls back to `delaunay_candidates`.
std::vector<Triangle2> constrained_candidates(const LocalGraph &graph) {
    Points2 points(static_cast<Index>(graph.points.size()), 2);
    for (std::size_t i = 0; i < graph.points.size(); ++i)
        points.row(static_cast<Index>(i)) = graph.points[i].transpose();
    IndexPairs segments(static_cast<Index>(graph.segments.size()), 2);
    Index row = 0;
    for (const auto &[u, v] : graph.segments) {
        segments(row, 0) = u;
        segments(row, 1) = v;
        ++row;
    }
    const PlanarTriangulation result = constrained_triangulation(points, segments);
    std::vector<Triangle2> out;
    for (Index t = 0; t < result.triangles.rows(); ++t)
        out.push_back({result.points.row(result.triangles(t, 0)).transpose(),
                       result.points.row(result.triangles(t, 1)).transpose(),
                       result.points.row(result.triangles(t, 2)).transpose()});
    return out;
}

// The fallback: a Delaunay triangulation of the face, the clipped lines and the local points
// together. The lines only contribute their points, so an edge may cross a cut here.
// `clipped_lines` is taken by value and its geometries are moved into the collection.
std::vector<Triangle2> delaunay_candidates(GeosContext &context, const Geometry &polygon,
                                           std::vector<Geometry> clipped_lines,
                                           const std::vector<Vec2> &points) {
    std::vector<Geometry> members;
    members.push_back(polygon.clone());
    for (Geometry &line : clipped_lines)
        members.push_back(std::move(line));
    members.push_back(make_multi_point(context, points));
    const Geometry triangles = make_collection(context, std::move(members)).delaunay_triangles(0.0);
    std::vector<Triangle2> out;
    for (int i = 0; i < triangles.member_count(); ++i) {
        // A polygon ring repeats its first point at the end; the first three entries are the
        // corners.
        const std::vector<Vec2> ring = triangles.member(i).coordinates();
        if (ring.size() >= 3)
            out.push_back({ring[0], ring[1], ring[2]});
    }
    return out;
}

// One call's working state.
struct Subdivision {
    // These references are not owned; what they name must outlive this object.
    const Vertices &vertices;
    const Faces &faces;
    const Points2 &projected;
    const std::vector<Segment2> &segments;
    const Tolerances &tol;
    const SegmentGrid &grid;
    const LogSink &log;

    GeosContext context;
    std::vector<Geometry> segment_lines; // made on first use, by segment index
    VertexTable table;
    std::vector<Index> input_vertex_memo; // an input vertex's key never changes
    std::vector<std::array<Index, 3>> new_faces;
    Index split_faces = 0;
    // Edges made for a cut piece, known as the faces are made. Found again by distance they
    // would also take every nearby edge of the mesh, such as a line of vertices next to a
    // parallel seam, and cut the thin faces between into pieces of their own.
    EdgeKeySet made_cut_edges;
    // Faces from the fallback triangulation, which need not keep the pieces as edges: only
    // their edges are still judged by distance.
    std::vector<Index> unconstrained_faces;

    // The table is sized for the input vertices plus an eighth and 64 more for cut points: 8000
    // vertices reserve 9064. In the memo, -1 means the vertex has no output number yet.
    Subdivision(const Vertices &vertices_, const Faces &faces_, const Points2 &projected_,
                const std::vector<Segment2> &segments_, const Tolerances &tol_,
                const SegmentGrid &grid_, const LogSink &log_)
        : vertices(vertices_), faces(faces_), projected(projected_), segments(segments_), tol(tol_),
          grid(grid_), log(log_), segment_lines(segments_.size()),
          table(tol_, static_cast<std::size_t>(vertices_.rows() + vertices_.rows() / 8 + 64)),
          input_vertex_memo(static_cast<std::size_t>(vertices_.rows()), -1) {
        new_faces.reserve(static_cast<std::size_t>(faces_.rows()));
    }

    // Numbers an input vertex when a face first needs it, so vertices that no kept face or piece
    // uses stay out of the output. Two input vertices with equal keys get the same number.
    Index input_vertex(Index i) {
        Index &memo = input_vertex_memo[static_cast<std::size_t>(i)];
        if (memo < 0)
            memo = table.vertex_for(projected.row(i).transpose(), vertices.row(i).transpose());
        return memo;
    }

    // Corners that merged to one vertex leave a face without area, which is dropped here.
    void emit_if_distinct(const std::array<Index, 3> &corners) {
        if (corners[0] != corners[1] && corners[1] != corners[2] && corners[0] != corners[2])
            new_faces.push_back(corners);
    }

    // Passes the face on with its corner order, and so its winding, unchanged. It can still vanish
    // if its corners merge.
    void keep_whole(Index f) {
        emit_if_distinct(
            {input_vertex(faces(f, 0)), input_vertex(faces(f, 1)), input_vertex(faces(f, 2))});
    }

    // The returned reference stays good because `segment_lines` gets its full size in the
    // constructor and is never resized.
    const Geometry &segment_line(Index s) {
        Geometry &line = segment_lines[static_cast<std::size_t>(s)];
        if (!line.valid()) {
            const Segment2 &segment = segments[static_cast<std::size_t>(s)];
            line = make_line_string(context, {segment.first, segment.second});
        }
        return line;
    }

    void subdivide_face(Index f, std::vector<Index> &candidates) {
        const Triangle2 t2 = {projected.row(faces(f, 0)).transpose(),
                              projected.row(faces(f, 1)).transpose(),
                              projected.row(faces(f, 2)).transpose()};
        if (triangle_area_2d(t2[0], t2[1], t2[2]) <= tol.area) {
            keep_whole(f);
            return;
        }
        // A face whose box meets no segment's box has no clipped pieces: skip GEOS entirely.
        segment_candidates(grid, box_of({t2[0], t2[1], t2[2]}), candidates);
        if (candidates.empty()) {
            keep_whole(f);
            return;
        }
        const Geometry polygon = make_polygon(context, {t2[0], t2[1], t2[2]});
        if (!polygon.is_valid() || polygon.area() <= tol.area) {
            keep_whole(f);
            return;
        }
        std::vector<Geometry> clipped_lines;
        std::vector<char> clipped_cuts; // per line: whether its segment is long enough to cut
        for (const Index s : candidates) {
            const Segment2 &segment = segments[static_cast<std::size_t>(s)];
            const double length = (segment.second - segment.first).norm();
            if (length <= tol.tolerance)
                continue;
            const Reach reach = clear_reach(t2, segment, length);
            if (reach == Reach::outside)
                continue; // the intersection is empty
            if (reach == Reach::inside) {
                clipped_lines.push_back(make_line_string(context, {segment.first, segment.second}));
                clipped_cuts.push_back(length > kCutEdgeFactor * tol.tolerance ? 1 : 0);
                continue;
            }
            for (Geometry &part : line_parts(polygon.intersection(segment_line(s)))) {
                clipped_lines.push_back(std::move(part));
                clipped_cuts.push_back(length > kCutEdgeFactor * tol.tolerance ? 1 : 0);
            }
        }
        if (clipped_lines.empty()) {
            keep_whole(f);
            return;
        }
        ++split_faces;

        LocalGraph graph;
        graph.points.assign(t2.begin(), t2.end());
        std::vector<char> segment_cuts; // per clipped segment
        for (std::size_t l = 0; l < clipped_lines.size(); ++l) {
            const std::vector<Vec2> coordinates = clipped_lines[l].coordinates();
            for (std::size_t k = 1; k < coordinates.size(); ++k) {
                const Vec2 &p = coordinates[k - 1];
                const Vec2 &q = coordinates[k];
                if ((q - p).norm() <= tol.tolerance) {
                    // Too short to cut, but its ends are one point: the end nearer a side
                    // first, which the face across finds too, so that a polyline vertex just
                    // inside the face merges into that crossing instead of beside it.
                    const bool q_first = side_distance(graph, q) < side_distance(graph, p);
                    local_point_index(graph, q_first ? q : p, tol.tolerance, 0.0);
                    continue;
                }
                const Index ip =
                    local_point_index(graph, p, tol.tolerance, kChainFactor * tol.tolerance);
                const Index iq =
                    local_point_index(graph, q, tol.tolerance, kChainFactor * tol.tolerance);
                if (ip != iq) {
                    graph.clipped_segments.emplace_back(ip, iq);
                    segment_cuts.push_back(clipped_cuts[l]);
                }
            }
        }
        // Pieces no longer than the tolerance all merged into points: the cut only touches the
        // face, and a triangulation of those points would leave slivers round a corner.
        if (graph.clipped_segments.empty()) {
            keep_whole(f);
            return;
        }
        add_segment_chain(graph, 0, 1, tol.tolerance, tol.tolerance);
        add_segment_chain(graph, 1, 2, tol.tolerance, tol.tolerance);
        add_segment_chain(graph, 2, 0, tol.tolerance, tol.tolerance);
        std::vector<std::pair<Index, Index>> pieces;
        // A segment no longer than the reach of the cut-edge test makes no cut edges; the
        // edges of a longer one do, however short, or its chain would stop where it passes
        // close to a vertex.
        for (std::size_t i = 0; i < graph.clipped_segments.size(); ++i)
            add_segment_chain(graph, graph.clipped_segments[i].first,
                              graph.clipped_segments[i].second, tol.tolerance,
                              kChainFactor * tol.tolerance, segment_cuts[i] ? &pieces : nullptr);

        std::vector<Triangle2> triangles;
        if (!graph.clipped_segments.empty()) {
            try {
                triangles = constrained_candidates(graph);
            } catch (const std::exception &e) {
                emit(log, "mesh.constrained_triangulation_failed", {{"error", e.what()}});
            }
        }
        const bool constrained = !triangles.empty();
        if (!constrained)
            triangles =
                delaunay_candidates(context, polygon, std::move(clipped_lines), graph.points);
        // A triangle side lies on a piece when both its ends do: the triangulation may have
        // split a piece where another one crosses it.
        std::vector<SegmentReach> piece_reach;
        piece_reach.reserve(pieces.size());
        for (const auto &[u, v] : pieces)
            piece_reach.emplace_back(graph.points[static_cast<std::size_t>(u)],
                                     graph.points[static_cast<std::size_t>(v)], tol.tolerance);
        const auto on_piece = [&](const Vec2 &p, const Vec2 &q) {
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (!piece_reach[i].may_hold(p) || !piece_reach[i].may_hold(q))
                    continue;
                const Vec2 &a = graph.points[static_cast<std::size_t>(pieces[i].first)];
                const Vec2 &b = graph.points[static_cast<std::size_t>(pieces[i].second)];
                if (point_segment_distance_2d(p, a, b) <= tol.tolerance &&
                    point_segment_distance_2d(q, a, b) <= tol.tolerance)
                    return true;
            }
            return false;
        };

        const std::array<Vec3, 3> t3 = {vertices.row(faces(f, 0)).transpose(),
                                        vertices.row(faces(f, 1)).transpose(),
                                        vertices.row(faces(f, 2)).transpose()};
        const double orientation = segment_orientation(t2[0], t2[1], t2[2]);
        bool emitted = false;
        for (Triangle2 tri : triangles) {
            if (triangle_area_2d(tri[0], tri[1], tri[2]) <= tol.area)
                continue;
            const Geometry inside =
                make_polygon(context, {tri[0], tri[1], tri[2]}).point_on_surface();
            const std::vector<Vec2> at = inside.coordinates();
            if (at.empty() || !within_grown_triangle(at.front(), t2, tol.polygon_buffer))
                continue;
            if (orientation * segment_orientation(tri[0], tri[1], tri[2]) < 0.0)
                std::swap(tri[1], tri[2]);
            std::array<Index, 3> corners{};
            for (std::size_t k = 0; k < 3; ++k)
                corners[k] =
                    table.vertex_for(tri[k], point3_from_triangle_projection(
                                                 tri[k], t2[0], t2[1], t2[2], t3[0], t3[1], t3[2]));
            if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])
                continue;
            if (constrained) {
                for (std::size_t k = 0; k < 3; ++k)
                    if (on_piece(tri[k], tri[(k + 1) % 3]))
                        made_cut_edges.insert(EdgeKey::of(corners[k], corners[(k + 1) % 3]));
            } else {
                unconstrained_faces.push_back(static_cast<Index>(new_faces.size()));
            }
            new_faces.push_back(corners);
            emitted = true;
        }
        if (!emitted) {
            const std::size_t before = new_faces.size();
            keep_whole(f);
            if (new_faces.size() > before)
                unconstrained_faces.push_back(static_cast<Index>(before));
        }
    }
};

MeshCutRecord unchanged_record(Index vertex_count, Index face_count) {
    return {.input_vertex_count = vertex_count,
            .input_face_count = face_count,
            .output_vertex_count = vertex_count,
            .output_face_count = face_count};
}

} // namespace

SubdividedMesh subdivide_mesh_by_cut_segments(const Vertices &vertices, const Faces &faces,
                                              const Points2 &projected,
                                              const std::vector<Segment2> &cut_segments_2d,
                                              const LogSink &log) {
    const Index input_vertices = vertices.rows();
    const Index input_faces = faces.rows();
    const auto unchanged = [&] {
        return SubdividedMesh{
            vertices, faces, projected, {}, unchanged_record(input_vertices, input_faces)};
    };
    if (cut_segments_2d.empty())
        return unchanged();
    check_input(vertices, faces, projected, cut_segments_2d);
    const Tolerances tol = tolerances_for(vertices, projected);
    const double cut_edge_tolerance = kCutEdgeFactor * tol.tolerance;
    const SegmentGrid grid = build_segment_grid(cut_segments_2d, cut_edge_tolerance);

    Subdivision work(vertices, faces, projected, cut_segments_2d, tol, grid, log);
    std::vector<Index> candidates;
    for (Index f = 0; f < input_faces; ++f) {
        if (f % kFacesBetweenStopChecks == 0)
            throw_if_stopped();
        work.subdivide_face(f, candidates);
    }
    if (work.new_faces.empty())
        return unchanged();

    const auto vertex_count = static_cast<Index>(work.table.positions.size());
    const auto face_count = static_cast<Index>(work.new_faces.size());
    Vertices sub_vertices(vertex_count, 3);
    Points2 sub_projected(vertex_count, 2);
    for (Index i = 0; i < vertex_count; ++i) {
        sub_vertices.row(i) = work.table.positions[static_cast<std::size_t>(i)].transpose();
        sub_projected.row(i) = work.table.planar[static_cast<std::size_t>(i)].transpose();
    }
    Faces sub_faces(face_count, 3);
    for (Index f = 0; f < face_count; ++f)
        for (int k = 0; k < 3; ++k)
            sub_faces(f, k) =
                work.new_faces[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)];

    CutEdges inserted =
        made_cut_edges(sub_faces, sub_projected, cut_segments_2d, grid, cut_edge_tolerance,
                       work.made_cut_edges, work.unconstrained_faces);
    const auto subdivided_record = [&](Index cut_edges) -> MeshCutRecord {
        return {.input_vertex_count = input_vertices,
                .input_face_count = input_faces,
                .output_vertex_count = vertex_count,
                .output_face_count = face_count,
                .split_face_count = work.split_faces,
                .cut_edge_count = cut_edges};
    };
    if (inserted.keys.empty())
        return {std::move(sub_vertices),
                std::move(sub_faces),
                std::move(sub_projected),
                {},
                subdivided_record(0)};

    try {
        const OpenedMesh opened = cut_mesh(sub_vertices, sub_faces, inserted.flags);
        Unreferenced cleaned = remove_unreferenced(opened.vertices, opened.faces);
        // Every copy keeps the planar point of the subdivided vertex it copies.
        Points2 cleaned_projected(cleaned.vertices.rows(), 2);
        for (Index i = 0; i < cleaned.vertices.rows(); ++i) {
            const Index cut_vertex = cleaned.new_to_old[static_cast<std::size_t>(i)];
            cleaned_projected.row(i) =
                sub_projected.row(opened.source_vertices[static_cast<std::size_t>(cut_vertex)]);
        }
        // Opening and the cleanup keep the face order: a copy's edge is cut where the edge
        // it copies was.
        EdgeKeySet final_keys;
        for (Index f = 0; f < cleaned.faces.rows(); ++f)
            for (int j = 0; j < 3; ++j)
                if (inserted.flags(f, j))
                    final_keys.insert(
                        EdgeKey::of(cleaned.faces(f, j), cleaned.faces(f, (j + 1) % 3)));
        CutEdges final_edges{{}, std::move(final_keys)};
        const Index output_vertices = cleaned.vertices.rows();
        const Index output_faces = cleaned.faces.rows();
        const MeshCutRecord record = {.input_vertex_count = input_vertices,
                                      .input_face_count = input_faces,
                                      .opened = true,
                                      .subdivided_vertex_count = vertex_count,
                                      .subdivided_face_count = face_count,
                                      .output_vertex_count = output_vertices,
                                      .output_face_count = output_faces,
                                      .split_face_count = work.split_faces,
                                      .cut_edge_count = static_cast<Index>(final_edges.keys.size()),
                                      .cut_mesh_duplicated_vertex_count =
                                          output_vertices - vertex_count};
        return {std::move(cleaned.vertices), std::move(cleaned.faces), std::move(cleaned_projected),
                std::move(final_edges.keys), record};
    } catch (const WorkStopped &) {
        throw; // called off, not a failed opening
    } catch (const std::exception &e) {
        const auto cut_edges = static_cast<Index>(inserted.keys.size());
        emit(log, "mesh_cut.failed", {{"error", e.what()}, {"cut_edges", cut_edges}});
        return {std::move(sub_vertices), std::move(sub_faces), std::move(sub_projected),
                std::move(inserted.keys), subdivided_record(cut_edges)};
    }
}

} // namespace gw
