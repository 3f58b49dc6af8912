#include "pattern/seam_matching.hpp"

#include "pattern/flat_point_index.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace gw {

namespace {

// Loose ends of dart legs closer than this fraction of the legs' span are one point: the
// clip can leave adjacent leg edges a rounding error apart.
constexpr double kDartEndJoinFraction = 1e-6;
constexpr double kDartEndJoinFloor = 1e-12;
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

// An answer's vertex map by exact flat point and its cut edges.
struct AnswerIndex {
    const PatternAnswer *answer = nullptr;
    FlatPointIndex points;
    std::unordered_set<FlatEdgeKey, FlatEdgeKeyHash> cuts;

    explicit AnswerIndex(const PatternAnswer &a) : answer(&a), points(a) {
        for (const FlatEdge &e : a.cut_edges)
            cuts.insert(FlatEdgeKey::of(e[0], e[1]));
    }

    std::optional<Vec3> source(const Vec2 &p) const { return points.source(p); }
};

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
    int partner = -1;
    bool consumed = false;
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

double mismatch_percent(double a, double b) {
    const double larger = std::max(a, b);
    return larger > 0.0 ? std::abs(a - b) / larger * 100.0 : 0.0;
}

class Matcher {
public:
    Matcher(const std::vector<PatternAnswer> &answers, const std::vector<PieceShape> &pieces,
            const PatternSheetOptions &options)
        : pieces_(pieces), options_(options) {
        indexes_.reserve(answers.size());
        for (const PatternAnswer &a : answers)
            indexes_.emplace_back(a);
        count_source_edges();
        collect_ring_edges(answers);
        pair_seams();
        result_.pieces.resize(pieces.size());
    }

    PatternSeams run() {
        for (std::size_t p = 0; p < pieces_.size(); ++p)
            for (int r = 0; r < ring_count(p); ++r)
                sew_ring(p, r);
        for (std::size_t p = 0; p < pieces_.size(); ++p)
            for (int r = 0; r < ring_count(p); ++r)
                draw_unpaired(p, r);
        for (std::size_t p = 0; p < pieces_.size(); ++p)
            find_darts(p);
        // Dart rows follow the seams, numbered on.
        for (const Dart &d : darts_) {
            SeamReportRow row;
            row.seam_number = static_cast<int>(result_.rows.size()) + 1;
            row.dart = true;
            row.piece_a = row.piece_b = d.piece;
            row.length_a = d.leg_a;
            row.length_b = d.leg_b;
            row.mismatch_percent = mismatch_percent(d.leg_a, d.leg_b);
            result_.rows.push_back(row);
        }
        return std::move(result_);
    }

private:
    const std::vector<PieceShape> &pieces_;
    const PatternSheetOptions &options_;
    std::vector<AnswerIndex> indexes_;
    std::map<SourceEdgeKey, int> outline_count_;
    std::vector<RingEdge> edges_;
    std::vector<std::vector<int>> ring_base_; // per piece, per ring: id of its first edge
    PatternSeams result_;
    struct Dart {
        int piece;
        double leg_a, leg_b;
    };
    std::vector<Dart> darts_;

    int ring_count(std::size_t piece) const { return static_cast<int>(ring_base_[piece].size()); }

    int id(const RingEdge &at, int pos) const {
        const int n = at.ring_size;
        return ring_base_[static_cast<std::size_t>(at.piece)][static_cast<std::size_t>(at.ring)] +
               ((pos % n) + n) % n;
    }

    void count_source_edges() {
        for (const AnswerIndex &index : indexes_)
            for (const FlatEdge &e : index.answer->edges) {
                auto a = index.source(e[0]);
                auto b = index.source(e[1]);
                if (a && b)
                    ++outline_count_[source_edge_key(*a, *b)];
            }
    }

    void collect_ring_edges(const std::vector<PatternAnswer> &answers) {
        ring_base_.resize(pieces_.size());
        for (std::size_t p = 0; p < pieces_.size(); ++p) {
            const PieceShape &piece = pieces_[p];
            const AnswerIndex &index = indexes_[static_cast<std::size_t>(piece.answer_index)];
            const bool dart_answer =
                answers[static_cast<std::size_t>(piece.answer_index)].dart_answer;
            const int rings = 1 + static_cast<int>(piece.polygon.holes.size());
            for (int r = 0; r < rings; ++r) {
                ring_base_[p].push_back(static_cast<int>(edges_.size()));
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
                    auto a = index.source(e.from);
                    auto b = index.source(e.to);
                    if (a && b) {
                        e.has_source = true;
                        e.source_from = *a;
                        e.source_to = *b;
                    }
                    if (index.cuts.count(FlatEdgeKey::of(e.from, e.to)) > 0) {
                        e.kind = dart_answer ? EdgeKind::dart : EdgeKind::seam;
                    } else if (e.has_source) {
                        auto it = outline_count_.find(source_edge_key(*a, *b));
                        if (it != outline_count_.end() && it->second > 1)
                            e.kind = EdgeKind::seam;
                    }
                    edges_.push_back(e);
                }
            }
        }
    }

    // Seam edges of one 3-D edge pair up in the order met.
    void pair_seams() {
        std::map<SourceEdgeKey, int> waiting;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            RingEdge &e = edges_[i];
            if (e.kind != EdgeKind::seam || !e.has_source || e.source_from == e.source_to)
                continue;
            const SourceEdgeKey key = source_edge_key(e.source_from, e.source_to);
            auto [it, inserted] = waiting.try_emplace(key, static_cast<int>(i));
            if (inserted)
                continue;
            e.partner = it->second;
            edges_[static_cast<std::size_t>(it->second)].partner = static_cast<int>(i);
            waiting.erase(it);
        }
    }

    // +1 when the partner runs along its ring the same way in 3-D, −1 when against it.
    int partner_direction(const RingEdge &e) const {
        const RingEdge &q = edges_[static_cast<std::size_t>(e.partner)];
        return q.source_from == e.source_from ? 1 : -1;
    }

    // Whether `next` (the edge after `e` on its ring) carries on the seam of `e`.
    bool continues(int e_id, int next_id) const {
        const RingEdge &e = edges_[static_cast<std::size_t>(e_id)];
        const RingEdge &next = edges_[static_cast<std::size_t>(next_id)];
        if (e.partner < 0 || next.partner < 0 || next.partner == e_id)
            return false;
        const RingEdge &pe = edges_[static_cast<std::size_t>(e.partner)];
        const RingEdge &pn = edges_[static_cast<std::size_t>(next.partner)];
        const int dir = partner_direction(e);
        return pe.piece == pn.piece && pe.ring == pn.ring && partner_direction(next) == dir &&
               id(pe, pe.pos + dir) == next.partner;
    }

    // First edge of a ring that does not carry on from the one before; 0 when all do.
    int start_of(std::size_t piece, int ring, bool (Matcher::*linked)(int, int) const) const {
        const int base = ring_base_[piece][static_cast<std::size_t>(ring)];
        const int n = edges_[static_cast<std::size_t>(base)].ring_size;
        for (int i = 0; i < n; ++i)
            if (!(this->*linked)(base + (i + n - 1) % n, base + i))
                return i;
        return 0;
    }

    bool unpaired_run(int e_id, int next_id) const {
        const RingEdge &e = edges_[static_cast<std::size_t>(e_id)];
        const RingEdge &next = edges_[static_cast<std::size_t>(next_id)];
        return e.kind == EdgeKind::seam && next.kind == EdgeKind::seam && !e.consumed &&
               !next.consumed;
    }

    void sew_ring(std::size_t piece, int ring) {
        const int base = ring_base_[piece][static_cast<std::size_t>(ring)];
        const int n = edges_[static_cast<std::size_t>(base)].ring_size;
        const int start = start_of(piece, ring, &Matcher::continues);
        for (int k = 0; k < n; ++k) {
            const int first = base + (start + k) % n;
            RingEdge &e = edges_[static_cast<std::size_t>(first)];
            if (e.partner < 0 || e.consumed || edges_[static_cast<std::size_t>(e.partner)].consumed)
                continue;
            std::vector<int> side_a{first};
            e.consumed = true;
            edges_[static_cast<std::size_t>(e.partner)].consumed = true;
            while (k + 1 < n) {
                const int next = base + (start + k + 1) % n;
                RingEdge &ne = edges_[static_cast<std::size_t>(next)];
                if (ne.consumed || !continues(side_a.back(), next) ||
                    edges_[static_cast<std::size_t>(ne.partner)].consumed)
                    break;
                ne.consumed = true;
                edges_[static_cast<std::size_t>(ne.partner)].consumed = true;
                side_a.push_back(next);
                ++k;
            }
            add_seam(side_a);
        }
    }

    // A chain of sewn edges on side A, in ring order, becomes a report row, two seam lines and
    // the matching notches.
    void add_seam(const std::vector<int> &side_a) {
        const RingEdge &head = edges_[static_cast<std::size_t>(side_a.front())];
        const int dir = partner_direction(head);
        const int number = static_cast<int>(result_.rows.size()) + 1;

        // Both sides as segments running the way side A runs, with their outward normals.
        struct Step {
            Vec2 a_from, a_to, b_from, b_to, a_normal, b_normal;
            double length_3d;
        };
        std::vector<Step> steps;
        double length_a = 0.0, length_b = 0.0, total_3d = 0.0;
        std::vector<Vec2> line_a{head.from}, line_b;
        for (int id_a : side_a) {
            const RingEdge &a = edges_[static_cast<std::size_t>(id_a)];
            const RingEdge &b = edges_[static_cast<std::size_t>(a.partner)];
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
        const RingEdge &partner_head = edges_[static_cast<std::size_t>(head.partner)];
        result_.pieces[static_cast<std::size_t>(head.piece)].seam_lines.push_back(line_a);
        result_.pieces[static_cast<std::size_t>(partner_head.piece)].seam_lines.push_back(line_b);

        SeamReportRow row;
        row.seam_number = number;
        row.piece_a = head.piece + 1;
        row.piece_b = partner_head.piece + 1;
        row.length_a = length_a;
        row.length_b = length_b;
        row.mismatch_percent = mismatch_percent(length_a, length_b);
        result_.rows.push_back(row);

        if (!(total_3d > 0.0))
            return;
        for (double t : notch_positions(total_3d)) {
            double walked = 0.0;
            for (const Step &s : steps) {
                if (walked + s.length_3d < t && &s != &steps.back()) {
                    walked += s.length_3d;
                    continue;
                }
                const double f =
                    s.length_3d > 0.0 ? std::clamp((t - walked) / s.length_3d, 0.0, 1.0) : 0.5;
                add_notch(head.piece, s.a_from + f * (s.a_to - s.a_from), s.a_normal, number);
                add_notch(partner_head.piece, s.b_from + f * (s.b_to - s.b_from), s.b_normal,
                          number);
                break;
            }
        }
    }

    // The middle, and every spacing from it while at least half a spacing from both ends.
    std::vector<double> notch_positions(double length) const {
        const double middle = length / 2.0;
        std::vector<double> positions{middle};
        const double spacing = options_.seam_notch_spacing;
        if (!(spacing > 0.0) || !std::isfinite(spacing))
            return positions;
        const long steps =
            std::min(kMaxNotchesPerSeam,
                     static_cast<long>(std::floor((length - spacing) / (2.0 * spacing))));
        for (long j = 1; j <= steps; ++j) {
            positions.push_back(middle - static_cast<double>(j) * spacing);
            positions.push_back(middle + static_cast<double>(j) * spacing);
        }
        std::sort(positions.begin(), positions.end());
        return positions;
    }

    void add_notch(int piece, const Vec2 &at, const Vec2 &normal, int number) {
        if (normal.isZero())
            return;
        result_.pieces[static_cast<std::size_t>(piece)].notches.push_back(
            {at, at + options_.notch_length * normal, number});
    }

    // Seam edges whose partner is not in the pattern are still drawn as seams.
    void draw_unpaired(std::size_t piece, int ring) {
        const int base = ring_base_[piece][static_cast<std::size_t>(ring)];
        const int n = edges_[static_cast<std::size_t>(base)].ring_size;
        const int start = start_of(piece, ring, &Matcher::unpaired_run);
        std::vector<Vec2> line;
        auto flush = [&] {
            if (line.size() >= 2)
                result_.pieces[piece].seam_lines.push_back(line);
            line.clear();
        };
        for (int k = 0; k < n; ++k) {
            const RingEdge &e = edges_[static_cast<std::size_t>(base + (start + k) % n)];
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

    void find_darts(std::size_t piece) {
        // The legs as a graph of points keyed exactly, in the order met.
        std::unordered_map<FlatPointKey, int, FlatPointKeyHash> ids;
        std::vector<Vec2> points;
        std::vector<std::vector<int>> links;
        std::vector<char> alive;
        auto id_of = [&](const Vec2 &p) {
            auto [it, inserted] =
                ids.try_emplace(FlatPointKey::of(p), static_cast<int>(points.size()));
            if (inserted) {
                points.push_back(p);
                links.emplace_back();
                alive.push_back(1);
            }
            return it->second;
        };
        const int first_edge = ring_base_[piece][0];
        const int end_edge =
            piece + 1 < pieces_.size() ? ring_base_[piece + 1][0] : static_cast<int>(edges_.size());
        for (int i = first_edge; i < end_edge; ++i) {
            const RingEdge &e = edges_[static_cast<std::size_t>(i)];
            if (e.kind != EdgeKind::dart || FlatPointKey::of(e.from) == FlatPointKey::of(e.to))
                continue;
            const int a = id_of(e.from);
            const int b = id_of(e.to);
            links[static_cast<std::size_t>(a)].push_back(b);
            links[static_cast<std::size_t>(b)].push_back(a);
        }
        if (points.empty())
            return;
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
            if (chain.size() < 3)
                continue;
            std::vector<Vec2> path;
            for (int k : chain)
                path.push_back(points[static_cast<std::size_t>(k)]);
            add_dart(piece, path);
        }
    }

    static void join_near_ends(const std::vector<Vec2> &points,
                               std::vector<std::vector<int>> &links, std::vector<char> &alive) {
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
        const double tolerance =
            std::max((hi - lo).norm() * kDartEndJoinFraction, kDartEndJoinFloor);
        std::vector<char> joined(points.size(), 0);
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const auto ei = static_cast<std::size_t>(ends[i]);
            if (joined[ei])
                continue;
            for (std::size_t j = i + 1; j < ends.size(); ++j) {
                const auto ej = static_cast<std::size_t>(ends[j]);
                if (joined[ej] || (points[ej] - points[ei]).norm() > tolerance)
                    continue;
                // The first end takes over the second's link.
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

    static double path_length(const std::vector<Vec2> &path, std::size_t from, std::size_t to) {
        double length = 0.0;
        for (std::size_t i = from; i < to; ++i)
            length += (path[i + 1] - path[i]).norm();
        return length;
    }

    void add_dart(std::size_t piece, const std::vector<Vec2> &path) {
        const Vec2 &mouth_a = path.front();
        const Vec2 &mouth_b = path.back();
        const Vec2 across = mouth_b - mouth_a;
        const double span = across.norm();
        std::size_t tip = 1;
        double farthest = -1.0;
        for (std::size_t i = 1; i + 1 < path.size(); ++i) {
            const Vec2 p = path[i] - mouth_a;
            // Distance from the mouth line, or from mouth A when both ends meet.
            const double distance =
                span > 0.0 ? std::abs(across.x() * p.y() - across.y() * p.x()) / span : p.norm();
            if (distance > farthest) {
                farthest = distance;
                tip = i;
            }
        }
        darts_.push_back({static_cast<int>(piece) + 1, path_length(path, 0, tip),
                          path_length(path, tip, path.size() - 1)});
        PieceSeams &out = result_.pieces[piece];
        out.dart_lines.push_back(path);
        for (const Vec2 &mouth : {mouth_a, mouth_b})
            add_mouth_notch(piece, mouth);
    }

    // Along the outward normal of the outline edge beside the mouth that is not a leg.
    void add_mouth_notch(std::size_t piece, const Vec2 &mouth) {
        const FlatPointKey key = FlatPointKey::of(mouth);
        for (int r = 0; r < ring_count(piece); ++r) {
            const int base = ring_base_[piece][static_cast<std::size_t>(r)];
            const int n = edges_[static_cast<std::size_t>(base)].ring_size;
            for (int i = 0; i < n; ++i) {
                const RingEdge &after = edges_[static_cast<std::size_t>(base + i)];
                if (!(FlatPointKey::of(after.from) == key))
                    continue;
                const RingEdge &before = edges_[static_cast<std::size_t>(base + (i + n - 1) % n)];
                Vec2 normal = Vec2::Zero();
                if (after.kind != EdgeKind::dart)
                    normal += outward_normal(after.from, after.to);
                if (before.kind != EdgeKind::dart)
                    normal += outward_normal(before.from, before.to);
                if (normal.norm() > 0.0)
                    add_notch(static_cast<int>(piece), mouth, normal.normalized(), 0);
                return;
            }
        }
    }
};

} // namespace

PatternSeams match_seams(const std::vector<PatternAnswer> &answers,
                         const std::vector<PieceShape> &pieces,
                         const PatternSheetOptions &options) {
    return Matcher(answers, pieces, options).run();
}

} // namespace gw
