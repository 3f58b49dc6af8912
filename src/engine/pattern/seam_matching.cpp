#include "pattern/seam_matching.hpp"

#include "core/tolerance.hpp"
#include "pattern/flat_point_index.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace gw {

namespace {

// Near the tip the flattening can push a bank off the wedge's side, so a few outline edges
// there are not flagged as legs and a dart comes as two leg chains. Chains whose loose ends an
// outline walk of at most this many edges joins, no longer than this fraction of the shorter
// chain, are one dart.
constexpr int kDartGapMaxEdges = 4;
constexpr double kDartGapFraction = 0.1;
// Matching notches per seam at most, whatever the spacing asked for.
constexpr long kMaxNotchesPerSeam = 1000;

enum class EdgeKind { rim, seam, dart };

// The undirected key of a flat edge by the exact coordinates of its ends.
struct FlatEdgeKey {
    FlatPointKey a, b;
    static FlatEdgeKey of(const Vec2 &p, const Vec2 &q) {
        FlatPointKey u = FlatPointKey::of(p), v = FlatPointKey::of(q);
        if (std::tie(v.x, v.y) < std::tie(u.x, u.y))
            std::swap(u, v);
        return {u, v};
    }
    friend bool operator==(const FlatEdgeKey &, const FlatEdgeKey &) = default;
};

struct FlatEdgeKeyHash {
    std::size_t operator()(const FlatEdgeKey &k) const noexcept {
        const FlatPointKeyHash h;
        return h(k.a) * 31u ^ h(k.b);
    }
};

// The undirected key of a 3-D edge by the exact positions of its ends.
using SourceEdgeKey = std::array<double, 6>;

SourceEdgeKey source_edge_key(const Vec3 &p, const Vec3 &q) {
    std::array<double, 3> u{p.x() + 0.0, p.y() + 0.0, p.z() + 0.0};
    std::array<double, 3> v{q.x() + 0.0, q.y() + 0.0, q.z() + 0.0};
    if (v < u)
        std::swap(u, v);
    return {u[0], u[1], u[2], v[0], v[1], v[2]};
}

// An answer's vertex map by exact flat point, its cut edges, and the kinds its pieces name.
struct AnswerIndex {
    const PatternAnswer *answer = nullptr;
    FlatPointIndex points;
    std::unordered_set<FlatEdgeKey, FlatEdgeKeyHash> cuts;
    std::unordered_map<FlatEdgeKey, OutlineKind, FlatEdgeKeyHash> named;
    // The 3-D points of named seam edges' ends that the vertex map lacks (ends a notch made).
    std::unordered_map<FlatPointKey, Vec3, FlatPointKeyHash> named_sources;

    explicit AnswerIndex(const PatternAnswer &a) : answer(&a), points(a) {
        for (const FlatEdge &e : a.cut_edges)
            cuts.insert(FlatEdgeKey::of(e[0], e[1]));
        for (const NamedEdge &e : a.named_edges) {
            named.emplace(FlatEdgeKey::of(e.edge[0], e.edge[1]), e.kind);
            if (e.sources)
                for (std::size_t k = 0; k < 2; ++k)
                    named_sources.emplace(FlatPointKey::of(e.edge[k]), (*e.sources)[k]);
        }
    }

    std::optional<Vec3> source(const Vec2 &p) const {
        if (const std::optional<Vec3> found = points.source(p))
            return found;
        if (const auto it = named_sources.find(FlatPointKey::of(p)); it != named_sources.end())
            return it->second;
        return std::nullopt;
    }
};

EdgeKind edge_kind_of(OutlineKind kind) {
    switch (kind) {
    case OutlineKind::seam:
        return EdgeKind::seam;
    case OutlineKind::dart:
        return EdgeKind::dart;
    case OutlineKind::rim:
        break;
    }
    return EdgeKind::rim;
}

// One edge of a piece's ring, in ring order.
struct RingEdge {
    int piece = 0;
    int ring = 0; // 0 the outer ring, then the holes
    int pos = 0;
    int ring_size = 0;
    Vec2 from, to;
    EdgeKind kind = EdgeKind::rim;
    bool has_source = false;
    Vec3 source_from, source_to;
    int partner = -1;      // the edge it is sewn to, −1 for none
    bool consumed = false; // already part of a reported seam
};

const std::vector<Vec2> &ring_of(const FlatPolygon &polygon, int ring) {
    return ring == 0 ? polygon.outer : polygon.holes[static_cast<std::size_t>(ring - 1)];
}

// Outward normal of an edge of a ring: the material lies on the left of every ring here
// (outer rings counter-clockwise, holes clockwise).
Vec2 outward_normal(const Vec2 &from, const Vec2 &to) {
    const Vec2 d = to - from;
    const double length = d.norm();
    if (!(length > 0.0))
        return Vec2::Zero();
    return Vec2(d.y(), -d.x()) / length;
}

// The ring edges of every piece with their kinds and sewn partners.
struct SeamGraph {
    std::vector<RingEdge> edges;             // piece by piece, ring by ring, in ring order
    std::vector<std::vector<int>> ring_base; // per piece, per ring: the id of its first edge
};

struct Dart {
    int piece = 0; // 1-based
    double leg_a = 0.0, leg_b = 0.0;
    std::optional<double> length_3d;
};

// What the passes over the graph collect.
struct SeamOutput {
    PatternSeams seams;
    std::vector<Dart> darts;
    std::vector<char> measured; // per piece: its answer is `measured_seams`
};

int ring_count(const SeamGraph &g, std::size_t piece) {
    return static_cast<int>(g.ring_base[piece].size());
}

int ring_start(const SeamGraph &g, std::size_t piece, int ring) {
    return g.ring_base[piece][static_cast<std::size_t>(ring)];
}

const RingEdge &edge_at(const SeamGraph &g, int id) {
    return g.edges[static_cast<std::size_t>(id)];
}
RingEdge &edge_at(SeamGraph &g, int id) { return g.edges[static_cast<std::size_t>(id)]; }

// The id of the edge at `pos` (taken round the ring) of the ring that holds `on`.
int edge_id(const SeamGraph &g, const RingEdge &on, int pos) {
    const int n = on.ring_size;
    return ring_start(g, static_cast<std::size_t>(on.piece), on.ring) + ((pos % n) + n) % n;
}

// How often each 3-D edge is on an answer's outline, over the whole pattern.
std::map<SourceEdgeKey, int> count_source_edges(const std::vector<AnswerIndex> &indexes) {
    std::map<SourceEdgeKey, int> counts;
    for (const AnswerIndex &index : indexes)
        for (const FlatEdge &e : index.answer->edges) {
            const std::optional<Vec3> a = index.source(e[0]);
            const std::optional<Vec3> b = index.source(e[1]);
            if (a && b)
                ++counts[source_edge_key(*a, *b)];
        }
    return counts;
}

SeamGraph collect_ring_edges(const std::vector<PieceShape> &pieces,
                             const std::vector<AnswerIndex> &indexes) {
    const std::map<SourceEdgeKey, int> outline_count = count_source_edges(indexes);
    SeamGraph g;
    g.ring_base.resize(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const PieceShape &piece = pieces[p];
        const AnswerIndex &index = indexes[static_cast<std::size_t>(piece.answer_index)];
        const int rings = 1 + static_cast<int>(piece.polygon.holes.size());
        for (int r = 0; r < rings; ++r) {
            g.ring_base[p].push_back(static_cast<int>(g.edges.size()));
            const std::vector<Vec2> &ring = ring_of(piece.polygon, r);
            const int n = static_cast<int>(ring.size());
            for (int i = 0; i < n; ++i) {
                RingEdge e;
                e.piece = static_cast<int>(p);
                e.ring = r;
                e.pos = i;
                e.ring_size = n;
                e.from = ring[static_cast<std::size_t>(i)];
                e.to = ring[static_cast<std::size_t>((i + 1) % n)];
                const std::optional<Vec3> a = index.source(e.from);
                const std::optional<Vec3> b = index.source(e.to);
                if (a && b) {
                    e.has_source = true;
                    e.source_from = *a;
                    e.source_to = *b;
                }
                if (const auto named = index.named.find(FlatEdgeKey::of(e.from, e.to));
                    named != index.named.end()) {
                    e.kind = edge_kind_of(named->second);
                } else if (index.cuts.count(FlatEdgeKey::of(e.from, e.to)) > 0) {
                    e.kind = index.answer->dart_answer ? EdgeKind::dart : EdgeKind::seam;
                } else if (e.has_source) {
                    auto it = outline_count.find(source_edge_key(*a, *b));
                    if (it != outline_count.end() && it->second > 1)
                        e.kind = EdgeKind::seam;
                }
                g.edges.push_back(e);
            }
        }
    }
    return g;
}

// Seam edges of one 3-D edge pair up in the order met.
void pair_seams(SeamGraph &g) {
    std::map<SourceEdgeKey, int> waiting;
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
        RingEdge &e = g.edges[i];
        if (e.kind != EdgeKind::seam || !e.has_source || e.source_from == e.source_to)
            continue;
        auto [it, inserted] =
            waiting.try_emplace(source_edge_key(e.source_from, e.source_to), static_cast<int>(i));
        if (inserted)
            continue;
        e.partner = it->second;
        edge_at(g, it->second).partner = static_cast<int>(i);
        waiting.erase(it);
    }
}

// +1 when the partner of `e` runs along its ring the same way in 3-D, −1 when against it.
int partner_direction(const SeamGraph &g, const RingEdge &e) {
    return edge_at(g, e.partner).source_from == e.source_from ? 1 : -1;
}

// Whether edge `next` (the one after edge `id` on its ring) carries on the seam of `id`.
bool continues(const SeamGraph &g, int id, int next) {
    const RingEdge &e = edge_at(g, id);
    const RingEdge &n = edge_at(g, next);
    if (e.partner < 0 || n.partner < 0 || n.partner == id)
        return false;
    const RingEdge &pe = edge_at(g, e.partner);
    const RingEdge &pn = edge_at(g, n.partner);
    const int dir = partner_direction(g, e);
    return pe.piece == pn.piece && pe.ring == pn.ring && partner_direction(g, n) == dir &&
           edge_id(g, pe, pe.pos + dir) == n.partner;
}

// Whether edges `id` and `next` both are seam edges not sewn yet.
bool unpaired_run(const SeamGraph &g, int id, int next) {
    const RingEdge &e = edge_at(g, id);
    const RingEdge &n = edge_at(g, next);
    return e.kind == EdgeKind::seam && n.kind == EdgeKind::seam && !e.consumed && !n.consumed;
}

// The first position of a ring whose edge does not carry on from the one before by `linked`;
// 0 when every one does (the whole ring is one run).
int run_start(const SeamGraph &g, std::size_t piece, int ring,
              bool (*linked)(const SeamGraph &, int, int)) {
    const int base = ring_start(g, piece, ring);
    const int n = edge_at(g, base).ring_size;
    for (int i = 0; i < n; ++i)
        if (!linked(g, base + (i + n - 1) % n, base + i))
            return i;
    return 0;
}

double mismatch_percent(double a, double b) {
    const double larger = std::max(a, b);
    return larger > 0.0 ? std::abs(a - b) / larger * 100.0 : 0.0;
}

// The middle, and every spacing from it while at least half a spacing from both ends.
std::vector<double> notch_positions(double length, double spacing) {
    const double middle = length / 2.0;
    std::vector<double> positions{middle};
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        return positions;
    const long steps = std::min(
        kMaxNotchesPerSeam, static_cast<long>(std::floor((length - spacing) / (2.0 * spacing))));
    for (long j = 1; j <= steps; ++j) {
        positions.push_back(middle - static_cast<double>(j) * spacing);
        positions.push_back(middle + static_cast<double>(j) * spacing);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

void add_notch(PieceSeams &piece, const Vec2 &at, const Vec2 &normal, int number,
               const PatternSheetOptions &options) {
    if (normal.isZero() || !(options.notch_length > 0.0) || !std::isfinite(options.notch_length))
        return;
    piece.notches.push_back({at, at + options.notch_length * normal, number});
}

// A chain of sewn edges on side A, in ring order, becomes a report row, two seam lines and
// the matching notches.
void add_seam(const SeamGraph &g, const std::vector<int> &side_a,
              const PatternSheetOptions &options, SeamOutput &out) {
    const RingEdge &head = edge_at(g, side_a.front());
    const RingEdge &partner_head = edge_at(g, head.partner);
    const int dir = partner_direction(g, head);
    const int number = static_cast<int>(out.seams.rows.size()) + 1;

    // Both sides as segments running the way side A runs, with their outward normals.
    struct Step {
        Vec2 a_from, a_to, b_from, b_to, a_normal, b_normal;
        double length_3d = 0.0;
    };
    std::vector<Step> steps;
    double length_a = 0.0, length_b = 0.0, total_3d = 0.0;
    std::vector<Vec2> line_a{head.from}, line_b;
    for (int id : side_a) {
        const RingEdge &a = edge_at(g, id);
        const RingEdge &b = edge_at(g, a.partner);
        Step s;
        s.a_from = a.from;
        s.a_to = a.to;
        s.b_from = dir > 0 ? b.from : b.to;
        s.b_to = dir > 0 ? b.to : b.from;
        s.a_normal = outward_normal(a.from, a.to);
        s.b_normal = outward_normal(b.from, b.to);
        s.length_3d = (a.source_to - a.source_from).norm();
        steps.push_back(s);
        length_a += (a.to - a.from).norm();
        length_b += (b.to - b.from).norm();
        total_3d += s.length_3d;
        line_a.push_back(a.to);
        if (line_b.empty())
            line_b.push_back(s.b_from);
        line_b.push_back(s.b_to);
    }
    PieceSeams &piece_a = out.seams.pieces[static_cast<std::size_t>(head.piece)];
    PieceSeams &piece_b = out.seams.pieces[static_cast<std::size_t>(partner_head.piece)];
    piece_a.seam_lines.push_back(std::move(line_a));
    piece_b.seam_lines.push_back(std::move(line_b));

    SeamReportRow row;
    row.seam_number = number;
    row.piece_a = head.piece + 1;
    row.piece_b = partner_head.piece + 1;
    row.length_a = length_a;
    row.length_b = length_b;
    row.mismatch_percent = mismatch_percent(length_a, length_b);
    if (out.measured[static_cast<std::size_t>(head.piece)] &&
        out.measured[static_cast<std::size_t>(partner_head.piece)])
        row.length_3d = total_3d;
    out.seams.rows.push_back(row);

    if (!(total_3d > 0.0))
        return;
    for (double t : notch_positions(total_3d, options.seam_notch_spacing)) {
        double walked = 0.0;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Step &s = steps[k];
            if (walked + s.length_3d < t && k + 1 < steps.size()) {
                walked += s.length_3d;
                continue;
            }
            const double f =
                s.length_3d > 0.0 ? std::clamp((t - walked) / s.length_3d, 0.0, 1.0) : 0.5;
            add_notch(piece_a, s.a_from + f * (s.a_to - s.a_from), s.a_normal, number, options);
            add_notch(piece_b, s.b_from + f * (s.b_to - s.b_from), s.b_normal, number, options);
            break;
        }
    }
}

// Sews the ring's edges into maximal chains whose partners run along one other ring.
void sew_ring(SeamGraph &g, std::size_t piece, int ring, const PatternSheetOptions &options,
              SeamOutput &out) {
    const int base = ring_start(g, piece, ring);
    const int n = edge_at(g, base).ring_size;
    const int start = run_start(g, piece, ring, continues);
    for (int k = 0; k < n; ++k) {
        const int first = base + (start + k) % n;
        RingEdge &e = edge_at(g, first);
        if (e.partner < 0 || e.consumed || edge_at(g, e.partner).consumed)
            continue;
        std::vector<int> side_a{first};
        e.consumed = true;
        edge_at(g, e.partner).consumed = true;
        while (k + 1 < n) {
            const int next = base + (start + k + 1) % n;
            RingEdge &ne = edge_at(g, next);
            if (ne.consumed || !continues(g, side_a.back(), next) ||
                edge_at(g, ne.partner).consumed)
                break;
            ne.consumed = true;
            edge_at(g, ne.partner).consumed = true;
            side_a.push_back(next);
            ++k;
        }
        add_seam(g, side_a, options, out);
    }
}

// Seam edges whose partner is not in the pattern are still drawn as seams.
void draw_unpaired(const SeamGraph &g, std::size_t piece, int ring, PieceSeams &out) {
    const int base = ring_start(g, piece, ring);
    const int n = edge_at(g, base).ring_size;
    const int start = run_start(g, piece, ring, unpaired_run);
    std::vector<Vec2> line;
    auto flush = [&] {
        if (line.size() >= 2)
            out.seam_lines.push_back(line);
        line.clear();
    };
    for (int k = 0; k < n; ++k) {
        const RingEdge &e = edge_at(g, base + (start + k) % n);
        if (e.kind != EdgeKind::seam || e.consumed) {
            flush();
            continue;
        }
        if (line.empty())
            line.push_back(e.from);
        line.push_back(e.to);
    }
    flush();
}

// Loose ends of the legs closer than a millionth of their span become one point: the first
// end takes over the second's link.
void join_near_ends(const std::vector<Vec2> &points, std::vector<std::vector<int>> &links,
                    std::vector<char> &alive) {
    std::vector<int> ends;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (links[i].size() == 1)
            ends.push_back(static_cast<int>(i));
    if (ends.size() <= 2)
        return;
    Vec2 lo = points.front(), hi = points.front();
    for (const Vec2 &p : points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    const double tolerance = kLooseEndJoin.of((hi - lo).norm());
    std::vector<char> joined(points.size(), 0);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const auto ei = static_cast<std::size_t>(ends[i]);
        if (joined[ei])
            continue;
        for (std::size_t j = i + 1; j < ends.size(); ++j) {
            const auto ej = static_cast<std::size_t>(ends[j]);
            if (joined[ej] || (points[ej] - points[ei]).norm() > tolerance)
                continue;
            const int other = links[ej][0];
            links[ei].push_back(other);
            auto &back = links[static_cast<std::size_t>(other)];
            *std::find(back.begin(), back.end(), ends[j]) = ends[i];
            links[ej].clear();
            alive[ej] = 0;
            joined[ei] = joined[ej] = 1;
            break;
        }
    }
}

double path_length(const std::vector<Vec2> &path, std::size_t from, std::size_t to) {
    double length = 0.0;
    for (std::size_t i = from; i < to; ++i)
        length += (path[i + 1] - path[i]).norm();
    return length;
}

double path_length(const std::vector<Vec2> &path) {
    return path.empty() ? 0.0 : path_length(path, 0, path.size() - 1);
}

using FlatPointLinks = std::unordered_map<FlatPointKey, std::vector<Vec2>, FlatPointKeyHash>;

// The outline walk from the loose end `from` of a chain, away from the chain, to the loose end
// of another chain: the points after `from` up to that end, or nothing when no such walk of at
// most kDartGapMaxEdges edges exists. `chain_of_end` names the chain of each loose end.
std::vector<Vec2>
gap_walk(const Vec2 &from, std::size_t chain, const FlatPointLinks &outline,
         const std::unordered_map<FlatPointKey, std::size_t, FlatPointKeyHash> &chain_of_end,
         const std::unordered_set<FlatPointKey, FlatPointKeyHash> &leg_points) {
    auto start = outline.find(FlatPointKey::of(from));
    if (start == outline.end())
        return {};
    for (const Vec2 &first : start->second) {
        std::vector<Vec2> walk{first};
        Vec2 previous = from;
        for (int step = 1; step <= kDartGapMaxEdges; ++step) {
            const FlatPointKey key = FlatPointKey::of(walk.back());
            if (leg_points.count(key) > 0) {
                auto end = chain_of_end.find(key);
                if (end != chain_of_end.end() && end->second != chain)
                    return walk;
                break; // back on a leg, but not at another chain's loose end
            }
            auto next = outline.find(key);
            if (step == kDartGapMaxEdges || next == outline.end() || next->second.size() != 2)
                break;
            const Vec2 &ahead = FlatPointKey::of(next->second[0]) == FlatPointKey::of(previous)
                                    ? next->second[1]
                                    : next->second[0];
            previous = walk.back();
            walk.push_back(ahead);
        }
    }
    return {};
}

// Joins chains whose loose ends a short outline walk links, the walk's points included, until
// no more join; the chain met first keeps its place and its direction.
void bridge_tip_gaps(const SeamGraph &g, std::size_t piece, std::vector<std::vector<Vec2>> &paths) {
    FlatPointLinks outline;
    std::unordered_set<FlatPointKey, FlatPointKeyHash> leg_points;
    for (const std::vector<Vec2> &path : paths)
        for (const Vec2 &p : path)
            leg_points.insert(FlatPointKey::of(p));
    const int first_edge = ring_start(g, piece, 0);
    const int end_edge = piece + 1 < g.ring_base.size() ? ring_start(g, piece + 1, 0)
                                                        : static_cast<int>(g.edges.size());
    for (int i = first_edge; i < end_edge; ++i) {
        const RingEdge &e = edge_at(g, i);
        if (e.kind == EdgeKind::dart || FlatPointKey::of(e.from) == FlatPointKey::of(e.to))
            continue;
        outline[FlatPointKey::of(e.from)].push_back(e.to);
        outline[FlatPointKey::of(e.to)].push_back(e.from);
    }
    for (bool joined = true; joined;) {
        joined = false;
        std::unordered_map<FlatPointKey, std::size_t, FlatPointKeyHash> chain_of_end;
        for (std::size_t c = 0; c < paths.size(); ++c) {
            chain_of_end.emplace(FlatPointKey::of(paths[c].front()), c);
            chain_of_end.emplace(FlatPointKey::of(paths[c].back()), c);
        }
        for (std::size_t c = 0; c < paths.size() && !joined; ++c) {
            for (int side = 0; side < 2 && !joined; ++side) {
                std::vector<Vec2> &path = paths[c];
                const Vec2 end = side == 0 ? path.back() : path.front();
                std::vector<Vec2> walk = gap_walk(end, c, outline, chain_of_end, leg_points);
                if (walk.empty())
                    continue;
                const FlatPointKey arrival = FlatPointKey::of(walk.back());
                const std::size_t other = chain_of_end.at(arrival);
                std::vector<Vec2> next = paths[other];
                if (!(FlatPointKey::of(next.front()) == arrival))
                    std::reverse(next.begin(), next.end()); // to start where the walk arrives
                walk.pop_back();
                walk.insert(walk.begin(), end);
                const double gap = path_length(walk) + (next.front() - walk.back()).norm();
                if (gap > kDartGapFraction * std::min(path_length(path), path_length(next)))
                    continue;
                std::vector<Vec2> merged;
                if (side == 0) { // this chain, the walk, the other chain
                    merged = path;
                    merged.insert(merged.end(), walk.begin() + 1, walk.end());
                    merged.insert(merged.end(), next.begin(), next.end());
                } else { // the other chain, the walk back, this chain
                    merged.assign(next.rbegin(), next.rend());
                    merged.insert(merged.end(), walk.rbegin(), walk.rend() - 1);
                    merged.insert(merged.end(), path.begin(), path.end());
                }
                path = std::move(merged);
                paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(other));
                joined = true;
            }
        }
    }
}

// The chains of dart legs with two loose ends, each from one mouth point through the tip to
// the other, in the order their first points were met; chains a short gap near the tip
// splits are one.
std::vector<std::vector<Vec2>> dart_paths(const SeamGraph &g, std::size_t piece) {
    std::unordered_map<FlatPointKey, int, FlatPointKeyHash> ids;
    std::vector<Vec2> points;
    std::vector<std::vector<int>> links;
    std::vector<char> alive;
    auto id_of = [&](const Vec2 &p) {
        auto [it, inserted] = ids.try_emplace(FlatPointKey::of(p), static_cast<int>(points.size()));
        if (inserted) {
            points.push_back(p);
            links.emplace_back();
            alive.push_back(1);
        }
        return it->second;
    };
    const int first_edge = ring_start(g, piece, 0);
    const int end_edge = piece + 1 < g.ring_base.size() ? ring_start(g, piece + 1, 0)
                                                        : static_cast<int>(g.edges.size());
    for (int i = first_edge; i < end_edge; ++i) {
        const RingEdge &e = edge_at(g, i);
        if (e.kind != EdgeKind::dart || FlatPointKey::of(e.from) == FlatPointKey::of(e.to))
            continue;
        const int a = id_of(e.from);
        const int b = id_of(e.to);
        links[static_cast<std::size_t>(a)].push_back(b);
        links[static_cast<std::size_t>(b)].push_back(a);
    }
    std::vector<std::vector<Vec2>> paths;
    if (points.empty())
        return paths;
    join_near_ends(points, links, alive);

    std::vector<char> visited(points.size(), 0);
    for (std::size_t start = 0; start < points.size(); ++start) {
        if (!alive[start] || links[start].size() != 1 || visited[start])
            continue;
        std::vector<int> chain{static_cast<int>(start)};
        visited[start] = 1;
        int previous = -1;
        int current = static_cast<int>(start);
        for (;;) {
            int next = -1;
            for (int k : links[static_cast<std::size_t>(current)])
                if (k != previous && !visited[static_cast<std::size_t>(k)]) {
                    next = k;
                    break;
                }
            if (next < 0)
                break;
            chain.push_back(next);
            visited[static_cast<std::size_t>(next)] = 1;
            previous = current;
            current = next;
            if (links[static_cast<std::size_t>(current)].size() != 2)
                break; // a loose end or a fork ends the chain
        }
        std::vector<Vec2> path;
        for (int k : chain)
            path.push_back(points[static_cast<std::size_t>(k)]);
        paths.push_back(std::move(path));
    }
    bridge_tip_gaps(g, piece, paths);
    // A single edge has no tip.
    std::erase_if(paths, [](const std::vector<Vec2> &path) { return path.size() < 3; });
    return paths;
}

// The tip: the path point farthest from the line between the mouth points, or from mouth A
// when both meet.
std::size_t tip_of(const std::vector<Vec2> &path) {
    const Vec2 &mouth_a = path.front();
    const Vec2 across = path.back() - mouth_a;
    const double span = across.norm();
    std::size_t tip = 1;
    double farthest = -1.0;
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        const Vec2 p = path[i] - mouth_a;
        const double distance =
            span > 0.0 ? std::abs(across.x() * p.y() - across.y() * p.x()) / span : p.norm();
        if (distance > farthest) {
            farthest = distance;
            tip = i;
        }
    }
    return tip;
}

// A notch at a mouth point, along the outward normal of the outline edge beside it that is
// not a leg.
void add_mouth_notch(const SeamGraph &g, std::size_t piece, const Vec2 &mouth,
                     const PatternSheetOptions &options, PieceSeams &out) {
    const FlatPointKey key = FlatPointKey::of(mouth);
    for (int r = 0; r < ring_count(g, piece); ++r) {
        const int base = ring_start(g, piece, r);
        const int n = edge_at(g, base).ring_size;
        for (int i = 0; i < n; ++i) {
            const RingEdge &after = edge_at(g, base + i);
            if (!(FlatPointKey::of(after.from) == key))
                continue;
            const RingEdge &before = edge_at(g, base + (i + n - 1) % n);
            Vec2 normal = Vec2::Zero();
            if (after.kind != EdgeKind::dart)
                normal += outward_normal(after.from, after.to);
            if (before.kind != EdgeKind::dart)
                normal += outward_normal(before.from, before.to);
            if (normal.norm() > 0.0)
                add_notch(out, mouth, normal.normalized(), 0, options);
            return;
        }
    }
}

// The darts an answer's pieces name, on the piece whose outline holds the dart's tip.
void named_darts(const SeamGraph &g, std::size_t piece, const PatternAnswer &answer,
                 const PatternSheetOptions &options, SeamOutput &out) {
    std::unordered_set<FlatPointKey, FlatPointKeyHash> corners;
    for (int r = 0; r < ring_count(g, piece); ++r) {
        const int base = ring_start(g, piece, r);
        for (int i = 0; i < edge_at(g, base).ring_size; ++i)
            corners.insert(FlatPointKey::of(edge_at(g, base + i).from));
    }
    for (const NamedDart &dart : answer.named_darts) {
        if (corners.count(FlatPointKey::of(dart.tip)) == 0)
            continue;
        out.darts.push_back({static_cast<int>(piece) + 1, dart.leg_lengths[0], dart.leg_lengths[1],
                             answer.measured_seams ? dart.length_3d : std::nullopt});
        PieceSeams &seams = out.seams.pieces[piece];
        add_mouth_notch(g, piece, dart.mouth[0], options, seams);
        add_mouth_notch(g, piece, dart.mouth[1], options, seams);
        seams.dart_lines.push_back({dart.mouth[0], dart.tip, dart.mouth[1]});
    }
}

void find_darts(const SeamGraph &g, std::size_t piece, const PatternSheetOptions &options,
                SeamOutput &out, const PatternAnswer &answer) {
    if (answer.named_pieces) {
        named_darts(g, piece, answer, options, out);
        return;
    }
    for (std::vector<Vec2> &path : dart_paths(g, piece)) {
        const std::size_t tip = tip_of(path);
        out.darts.push_back({static_cast<int>(piece) + 1, path_length(path, 0, tip),
                             path_length(path, tip, path.size() - 1), std::nullopt});
        PieceSeams &seams = out.seams.pieces[piece];
        add_mouth_notch(g, piece, path.front(), options, seams);
        add_mouth_notch(g, piece, path.back(), options, seams);
        seams.dart_lines.push_back(std::move(path));
    }
}

} // namespace

PatternSeams match_seams(const std::vector<PatternAnswer> &answers,
                         const std::vector<PieceShape> &pieces,
                         const PatternSheetOptions &options) {
    std::vector<AnswerIndex> indexes;
    indexes.reserve(answers.size());
    for (const PatternAnswer &a : answers)
        indexes.emplace_back(a);
    SeamGraph g = collect_ring_edges(pieces, indexes);
    pair_seams(g);

    SeamOutput out;
    out.seams.pieces.resize(pieces.size());
    for (const PieceShape &piece : pieces)
        out.measured.push_back(
            answers[static_cast<std::size_t>(piece.answer_index)].measured_seams);
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (int r = 0; r < ring_count(g, p); ++r)
            sew_ring(g, p, r, options, out);
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (int r = 0; r < ring_count(g, p); ++r)
            draw_unpaired(g, p, r, out.seams.pieces[p]);
    for (std::size_t p = 0; p < pieces.size(); ++p)
        find_darts(g, p, options, out, answers[static_cast<std::size_t>(pieces[p].answer_index)]);
    // Dart rows follow the seams, numbered on.
    for (const Dart &d : out.darts) {
        SeamReportRow row;
        row.seam_number = static_cast<int>(out.seams.rows.size()) + 1;
        row.dart = true;
        row.piece_a = row.piece_b = d.piece;
        row.length_a = d.leg_a;
        row.length_b = d.leg_b;
        row.mismatch_percent = mismatch_percent(d.leg_a, d.leg_b);
        row.length_3d = d.length_3d;
        out.seams.rows.push_back(row);
    }
    return std::move(out.seams);
}

} // namespace gw
