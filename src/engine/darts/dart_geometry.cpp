/*
 * Measures points in the plane against a line of segments (distance, side, progress from 0 to 1
 * along it) and measures how far cut edges that share a place in the plane lie apart in uv.
 * Progress and side come in two forms: free functions that scan the segment list, and classes that
 * ask a `NearestSegmentTree` built once for many queries. Copies of one place are recognised by
 * grid keys at a shared tolerance, which both the seam groups and the pairing of cut edges rest
 * on. The pairing feeds the two opening measurements, and measured progress puts the seam groups
 * in order along the line.
 */
#include "darts/dart_geometry.hpp"

#include "core/span.hpp"
#include "core/stop_request.hpp"
#include "core/tolerance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace gw {

namespace {

// The clamped projection of p onto the segment (a, b) of squared length `length_sq` > 0.
double clamped_parameter(const Vec2 &p, const Vec2 &a, const Vec2 &b, double length_sq) {
    // For a = (0, 0), b = (4, 0) and p = (6, 3) the quotient is 24 / 16 = 1.5, clamped to 1, so
    // the nearest point is the end b.
    return std::clamp((p - a).dot(b - a) / length_sq, 0.0, 1.0);
}

// The nearest segment with squared length above the degenerate threshold, or −1.
std::ptrdiff_t nearest_segment(const Vec2 &point, const std::vector<Segment2> &segments,
                               double &best_distance) {
    // Stays infinite when no segment qualifies, and `dart_distance` hands that value on to its
    // caller.
    best_distance = std::numeric_limits<double>::infinity();
    std::ptrdiff_t best = -1;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto &[a, b] = segments[i];
        const double length_sq = (b - a).squaredNorm();
        // Written as a negated comparison so that a NaN length is skipped along with the
        // degenerate ones.
        if (!(length_sq > kDegenerateSquaredLength))
            continue;
        const double t = clamped_parameter(point, a, b, length_sq);
        const double distance = (point - (a + t * (b - a))).norm();
        // Strictly less: of equally near segments the first in the list wins, and a NaN distance
        // never does.
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<std::ptrdiff_t>(i);
        }
    }
    return best;
}

bool in_range(Index v, Index vertex_count) { return v >= 0 && v < vertex_count; }

// Plane keys are only looked up, never walked in order: a hash table instead of a tree.
std::uint64_t mixed(std::uint64_t h, long long part) {
    // The result depends on the order of the parts, so (x, y) and (y, x) are mixed differently.
    // The cast wraps negative grid coordinates modulo 2^64, which is well defined.
    h ^= static_cast<std::uint64_t>(part) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
}
struct PlaneKeyHash {
    std::size_t operator()(const PlaneKey &k) const noexcept {
        return static_cast<std::size_t>(mixed(mixed(0, k.x), k.y));
    }
    // Hashes the pair as ordered; whoever builds the key must put its two halves in a fixed order
    // first, as `paired_cut_edges` does.
    std::size_t operator()(const std::pair<PlaneKey, PlaneKey> &k) const noexcept {
        return static_cast<std::size_t>(
            mixed(mixed(mixed(mixed(0, k.first.x), k.first.y), k.second.x), k.second.y));
    }
};

// One cut edge, held by its midpoint in both layouts: the uv midpoints give the gap, the plane
// midpoint gives the place along the line.
struct PairingEntry {
    Vec2 uv_midpoint;
    Vec2 plane_midpoint;
};

// Cut edges filed by pairing key, keys in order of first appearance.
std::vector<std::vector<PairingEntry>> paired_cut_edges(const Points2 &uv, const Points2 &projected,
                                                        const EdgeKeySet &cut_edge_keys) {
    std::vector<std::vector<PairingEntry>> entries;
    if (cut_edge_keys.empty())
        return entries;
    const double tolerance = seam_tolerance(projected);
    // An index must have a row in both matrices, so the shorter one sets the limit.
    const Index vertex_count = std::min(uv.rows(), projected.rows());
    std::unordered_map<std::pair<PlaneKey, PlaneKey>, std::size_t, PlaneKeyHash> slot_of;
    slot_of.reserve(cut_edge_keys.size());
    // Sorted, so that the order of slots, and of entries within a slot, does not hang on how the
    // set iterates.
    for (const EdgeKey &edge : sorted_edge_keys(cut_edge_keys)) {
        if (!in_range(edge.a, vertex_count) || !in_range(edge.b, vertex_count))
            continue;
        const Vec2 pa = projected.row(edge.a).transpose();
        const Vec2 pb = projected.row(edge.b).transpose();
        const PlaneKey ka = plane_key(pa, tolerance);
        const PlaneKey kb = plane_key(pb, tolerance);
        // The smaller key goes first, so an edge from P to Q and its copy from Q to P get the same
        // pairing, whichever way their vertices are numbered.
        const auto pairing = ka < kb ? std::pair{ka, kb} : std::pair{kb, ka};
        // A new pairing gets the index that the slot appended just below will have; a known one
        // keeps its earlier index.
        const auto [it, inserted] = slot_of.try_emplace(pairing, entries.size());
        if (inserted)
            entries.emplace_back();
        entries[it->second].push_back(
            {0.5 * (uv.row(edge.a) + uv.row(edge.b)).transpose(), 0.5 * (pa + pb)});
    }
    return entries;
}

// Compares every pair, since more than two edges may share a place; the cost is quadratic in the
// entries of one slot. A single entry would give 0.
double largest_uv_distance(const std::vector<PairingEntry> &entries) {
    double gap = 0.0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            gap = std::max(gap, (entries[i].uv_midpoint - entries[j].uv_midpoint).norm());
    return gap;
}

} // namespace

double dart_polyline_length(const std::vector<Segment2> &segments) {
    double total = 0.0;
    for (const auto &[a, b] : segments)
        total += (b - a).norm();
    return total;
}

double target_dart_mouth_width(double dart_length) {
    // A negative length counts as zero, so the width is not negative.
    return std::max(dart_length, 0.0) * kDartMouthWidthRatio;
}

double target_dart_opening(double dart_length) {
    // Apex angle of an isosceles triangle whose legs are the dart length and whose base is the
    // mouth: half the base over a leg is the sine of half the angle. A positive length cancels
    // out, leaving an angle set by the ratio alone. The cap at 1 keeps the argument within the
    // domain of asin.
    return 2 * std::asin(std::min(1.0, 0.5 * target_dart_mouth_width(dart_length) / dart_length));
}

// Finds the nearest segment and divides the length walked up to the projected point by the total.
// With segments (0, 0)–(3, 0) and (3, 0)–(4, 0), the point (3.5, 2) is nearest the second at t =
// 0.5, so its progress is (3 + 0.5) / 4 = 0.875.
double dart_progress(const Vec2 &point, const std::vector<Segment2> &segments) {
    const double total = dart_polyline_length(segments);
    if (total <= kProgressDegenerateLength)
        return 1.0;
    double best_distance = std::numeric_limits<double>::infinity();
    // Starts at the far end, so the result is 1 when no segment is chosen, for instance when each
    // is too short although their sum is not.
    double best_position = total;
    double walked = 0.0;
    for (const auto &[a, b] : segments) {
        const double length = (b - a).norm();
        if (length <= kProgressDegenerateLength)
            continue;
        const double t = clamped_parameter(point, a, b, length * length);
        const double distance = (point - (a + t * (b - a))).norm();
        if (distance < best_distance) {
            best_distance = distance;
            best_position = walked + length * t;
        }
        // Added only after the segment is measured: until then `walked` is the length that lies
        // before it.
        walked += length;
    }
    const double progress = best_position / total;
    // The clamp takes up rounding in the sums; NaN is passed through, and
    // `seam_groups_by_progress` deals with it.
    return std::isnan(progress) ? progress : std::clamp(progress, 0.0, 1.0);
}

// Keeps the usable segments in list order, then builds boxes over them if that pays. The rule
// selects the same degenerate test and the same denominator as the matching list function, so that
// tree and scan agree: `dart_progress` for the progress rule, `nearest_segment` for the other.
NearestSegmentTree::NearestSegmentTree(const std::vector<Segment2> &segments, Rule rule) {
    double walked = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto &[a, b] = segments[i];
        if (rule == Rule::progress) {
            const double length = (b - a).norm();
            if (length <= kProgressDegenerateLength)
                continue;
            // The denominator is the squared rounded length, not `squaredNorm`, to match the
            // arithmetic of `dart_progress`.
            pieces_.push_back({a, b, length * length, length, walked, i});
            walked += length;
        } else {
            const double length_sq = (b - a).squaredNorm();
            if (!(length_sq > kDegenerateSquaredLength))
                continue;
            // Length and walked distance are left at zero here, so pieces made under this rule
            // cannot serve to compute progress.
            pieces_.push_back({a, b, length_sq, 0.0, 0.0, i});
        }
    }
    constexpr std::size_t kFewSegments = 32;
    // Leaves `nodes_` empty, which is the sign for `nearest` and `within` to scan all pieces.
    if (pieces_.size() < kFewSegments)
        return;
    for (const Piece &piece : pieces_) {
        // Boxes around NaN or infinite corners could not be compared reliably, so the tree is
        // given up before any node exists.
        if (!piece.a.allFinite() || !piece.b.allFinite())
            return; // walked
        // The largest absolute coordinate sets the scale of the rounding slack in the queries.
        extent_ = std::max({extent_, std::abs(piece.a.x()), std::abs(piece.a.y()),
                            std::abs(piece.b.x()), std::abs(piece.b.y())});
    }
    // Only this permutation is rearranged by the build. `pieces_` itself stays in list order,
    // which the tie rule in `nearest` relies on when it compares addresses.
    order_.resize(pieces_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    nodes_.reserve(pieces_.size());
    // `build` fills the last node of `nodes_`, so one has to be appended before each call.
    nodes_.emplace_back();
    build(0, pieces_.size());
}

// Builds the subtree over the pieces named by `order_[begin, end)` and returns its node index. The
// range must not be empty.
std::size_t NearestSegmentTree::build(std::size_t begin, std::size_t end) {
    const std::size_t node = nodes_.size() - 1;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // An inverted box: the first piece replaces all four bounds.
    Node box{kInf, kInf, -kInf, -kInf};
    for (std::size_t i = begin; i < end; ++i) {
        const Piece &piece = pieces_[order_[i]];
        box.min_x = std::min({box.min_x, piece.a.x(), piece.b.x()});
        box.min_y = std::min({box.min_y, piece.a.y(), piece.b.y()});
        box.max_x = std::max({box.max_x, piece.a.x(), piece.b.x()});
        box.max_y = std::max({box.max_y, piece.a.y(), piece.b.y()});
    }
    constexpr std::size_t kLeafPieces = 4;
    if (end - begin <= kLeafPieces) {
        // In a leaf, `first` and `count` name a range of `order_`. In an inner node, `first` and
        // `second` are child node indices and a count of 0 tells the two kinds apart.
        box.first = begin;
        box.count = end - begin;
        nodes_[node] = box;
        return node;
    }
    // Halve at the median of the pieces' midpoints along the box's longer side.
    const bool along_x = box.max_x - box.min_x >= box.max_y - box.min_y;
    // The sum of both ends is twice the midpoint, which sorts the same without halving.
    const auto middle_of = [&](std::size_t i) {
        const Piece &piece = pieces_[i];
        return along_x ? piece.a.x() + piece.b.x() : piece.a.y() + piece.b.y();
    };
    // Splitting by count, not by position, keeps the tree shallow even when all midpoints
    // coincide: 32 pieces become 16, 8, then leaves of 4.
    const std::size_t half = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                     order_.begin() + static_cast<std::ptrdiff_t>(half),
                     order_.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::size_t l, std::size_t r) {
                         const double ml = middle_of(l), mr = middle_of(r);
                         // Equal midpoints are ordered by piece index, so which pieces fall into
                         // each half is fully determined.
                         return ml < mr || (ml == mr && l < r);
                     });
    nodes_.emplace_back();
    box.first = build(begin, half);
    // Must come after the first half is built: appended earlier, this node would be the last one
    // and the first call would take it.
    nodes_.emplace_back();
    box.second = build(half, end);
    box.count = 0;
    // Stored by index at the end, so no reference into `nodes_` has to survive the recursion.
    nodes_[node] = box;
    return node;
}

// The plain scan, used when there is no tree or the point is not finite. The strict comparison
// keeps the first of equally near pieces, and `piece` stays unset when none is nearer than the
// starting distance.
NearestSegmentTree::Found NearestSegmentTree::walk(const Vec2 &point) const {
    Found found;
    for (const Piece &piece : pieces_) {
        const double t = clamped_parameter(point, piece.a, piece.b, piece.denominator);
        const double distance = (point - (piece.a + t * (piece.b - piece.a))).norm();
        if (distance < found.distance)
            found = {&piece, t, distance};
    }
    return found;
}

// Gives the same answer as `walk` but passes over subtrees whose box lies farther away than the
// best piece so far.
NearestSegmentTree::Found NearestSegmentTree::nearest(const Vec2 &point) const {
    if (nodes_.empty() || !point.allFinite())
        return walk(point);
    Found found;
    const auto measure = [&](const Piece &piece) {
        const double t = clamped_parameter(point, piece.a, piece.b, piece.denominator);
        const double distance = (point - (piece.a + t * (piece.b - piece.a))).norm();
        // The list's first nearest segment wins, as in the walk.
        if (distance < found.distance ||
            (distance == found.distance && found.piece && &piece < found.piece))
            found = {&piece, t, distance};
    };
    const auto squared_box_distance = [&](const Node &node) {
        // On each axis at most one of the differences is positive, and 0 wins inside the box's
        // range: for a box from 0 to 2 and a point at 5 the values are −5, 0 and 3, giving 3.
        const double dx = std::max({node.min_x - point.x(), 0.0, point.x() - node.max_x});
        const double dy = std::max({node.min_y - point.y(), 0.0, point.y() - node.max_y});
        return dx * dx + dy * dy;
    };
    // Rounding in the distances never decides which segments are looked at: this much slack.
    const double slack = 1e-9 * (std::abs(point.x()) + std::abs(point.y()) + extent_);
    const auto beyond_found = [&](double squared) {
        // The slack also keeps boxes at exactly the found distance open, since they may hold an
        // earlier piece that ties.
        const double reach = found.distance + slack;
        return squared > reach * reach;
    };
    // Depth first, the nearer child first; the tree is at most about log2(pieces) deep, and
    // each level leaves at most one node waiting.
    struct Waiting {
        std::size_t node;
        double squared;
    };
    std::array<Waiting, 128> stack;
    std::size_t waiting = 0;
    stack[waiting++] = {0, squared_box_distance(nodes_[0])};
    while (waiting > 0) {
        const Waiting top = stack[--waiting];
        // Tested again on leaving the stack, because a nearer piece may have been found since the
        // node was put there.
        if (beyond_found(top.squared))
            continue;
        const Node &node = nodes_[top.node];
        if (node.count > 0) {
            for (std::size_t i = node.first; i < node.first + node.count; ++i)
                measure(pieces_[order_[i]]);
            continue;
        }
        Waiting near{node.first, squared_box_distance(nodes_[node.first])};
        Waiting far{node.second, squared_box_distance(nodes_[node.second])};
        if (far.squared < near.squared)
            std::swap(near, far);
        // The farther child goes in first so that the nearer one is taken out next; what is found
        // there often rules the farther one out.
        if (!beyond_found(far.squared))
            stack[waiting++] = far;
        if (!beyond_found(near.squared))
            stack[waiting++] = near;
    }
    return found;
}

// Needs only one piece within reach, so it stops at the first, without seeking the nearest. Boxes
// merely save work; `near_enough` decides, so a negative or NaN reach gives false.
bool NearestSegmentTree::within(const Vec2 &point, double reach) const {
    if (reach == std::numeric_limits<double>::infinity())
        return true; // no distance is farther, not even that of no segment at all
    const auto near_enough = [&](const Piece &piece) {
        const double t = clamped_parameter(point, piece.a, piece.b, piece.denominator);
        return (point - (piece.a + t * (piece.b - piece.a))).norm() <= reach;
    };
    if (nodes_.empty() || !point.allFinite())
        return std::any_of(pieces_.begin(), pieces_.end(), near_enough);
    // As in `nearest`, boxes are passed over only far beyond rounding error.
    const double slack = 1e-9 * (std::abs(point.x()) + std::abs(point.y()) + extent_);
    const double bound = reach + slack;
    const auto out_of_reach = [&](const Node &node) {
        const double dx = std::max({node.min_x - point.x(), 0.0, point.x() - node.max_x});
        const double dy = std::max({node.min_y - point.y(), 0.0, point.y() - node.max_y});
        return dx * dx + dy * dy > bound * bound;
    };
    std::array<std::size_t, 128> stack;
    std::size_t waiting = 0;
    if (!out_of_reach(nodes_[0]))
        stack[waiting++] = 0;
    while (waiting > 0) {
        const Node &node = nodes_[stack[--waiting]];
        if (node.count > 0) {
            for (std::size_t i = node.first; i < node.first + node.count; ++i)
                if (near_enough(pieces_[order_[i]]))
                    return true;
            continue;
        }
        // No sorting by distance here, as the order cannot change a yes or no answer. The second
        // child is pushed first, so the first is looked at first.
        for (const std::size_t child : {node.second, node.first})
            if (!out_of_reach(nodes_[child]))
                stack[waiting++] = child;
    }
    return false;
}

// The tree counterpart of `dart_progress`, with the same fallbacks: 1 for a line without length or
// when no piece is found. It needs the length and walked distance that only the progress rule
// stores.
double DartProgress::operator()(const Vec2 &point) const {
    if (total_ <= kProgressDegenerateLength)
        return 1.0;
    const NearestSegmentTree::Found found = tree_.nearest(point);
    const double best_position =
        found.piece ? found.piece->walked + found.piece->length * found.t : total_;
    const double progress = best_position / total_;
    return std::isnan(progress) ? progress : std::clamp(progress, 0.0, 1.0);
}

// Cross product of the nearest segment's direction with the vector from its start to the point:
// positive to the left of a→b, negative to the right. Its size is the distance to the segment's
// line times the segment's length: a = (0, 0), b = (2, 0) and point (1, 3) give 2 · 3 = 6. Use the
// sign, not the value, as a measure of side. Without a usable segment it is 0.
double DartSides::signed_side(const Vec2 &point) const {
    const NearestSegmentTree::Found found = tree_.nearest(point);
    if (!found.piece)
        return 0.0;
    const Vec2 &a = found.piece->a, &b = found.piece->b;
    return (b.x() - a.x()) * (point.y() - a.y()) - (b.y() - a.y()) * (point.x() - a.x());
}

// Infinite when the list is empty or holds only degenerate segments.
double dart_distance(const Vec2 &point, const std::vector<Segment2> &segments) {
    double distance = 0.0;
    nearest_segment(point, segments, distance);
    return distance;
}

// The same cross product as `DartSides::signed_side`, but scanning the whole list on each call.
double dart_signed_side(const Vec2 &point, const std::vector<Segment2> &segments) {
    double distance = 0.0;
    const std::ptrdiff_t nearest = nearest_segment(point, segments, distance);
    if (nearest < 0)
        return 0.0;
    const auto &[a, b] = segments[static_cast<std::size_t>(nearest)];
    return (b.x() - a.x()) * (point.y() - a.y()) - (b.y() - a.y()) * (point.x() - a.x());
}

double seam_tolerance(const Points2 &projected) {
    double span = bounding_diagonal(projected);
    // Has to come before the floor is applied, since an infinite or NaN span would pass through
    // `std::max` unchanged.
    if (!std::isfinite(span))
        span = 0.0;
    span = std::max(span, kSpanFloor);
    return kSeamTolerance.of(span);
}

// Keys can be compared with each other only when they were made with the same tolerance.
PlaneKey plane_key(const Vec2 &point, double tolerance) {
    return {grid_key(point.x(), tolerance), grid_key(point.y(), tolerance)};
}

std::vector<EdgeKey> sorted_edge_keys(const EdgeKeySet &keys) {
    std::vector<EdgeKey> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Collects the end vertices of the cut edges and groups those with one plane key. If vertices 2, 5
// and 9 are on the seam and 2 and 9 share a place, the groups are {2, 9} and {5}.
std::vector<std::vector<Index>> seam_groups(const Points2 &projected,
                                            const EdgeKeySet &cut_edge_keys, double tolerance) {
    std::vector<Index> seam;
    seam.reserve(2 * cut_edge_keys.size());
    for (const EdgeKey &edge : cut_edge_keys)
        for (const Index v : {edge.a, edge.b})
            if (in_range(v, projected.rows()))
                seam.push_back(v);
    // Sorting first makes `unique` drop the vertices shared by several edges. It also puts each
    // group in ascending order and the groups in order of their lowest vertex.
    std::sort(seam.begin(), seam.end());
    seam.erase(std::unique(seam.begin(), seam.end()), seam.end());

    std::vector<std::vector<Index>> groups;
    std::unordered_map<PlaneKey, std::size_t, PlaneKeyHash> group_of;
    group_of.reserve(seam.size());
    for (const Index v : seam) {
        const auto [it, inserted] =
            group_of.try_emplace(plane_key(projected.row(v).transpose(), tolerance), groups.size());
        if (inserted)
            groups.emplace_back();
        groups[it->second].push_back(v);
    }
    return groups;
}

// Orders the groups from the start of the line to its end. Each group must hold at least one
// vertex, because the first stands for the whole group.
std::vector<std::vector<Index>> seam_groups_by_progress(std::vector<std::vector<Index>> groups,
                                                        const Points2 &projected,
                                                        const MeasuredDart &line) {
    std::vector<double> progress(groups.size());
    const DartProgress &progress_of = line.progress;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g % 256 == 0)
            throw_if_stopped();
        const double p = progress_of(projected.row(groups[g].front()).transpose());
        // NaN would break the strict weak order the sort needs.
        progress[g] = std::isnan(p) ? std::numeric_limits<double>::infinity() : p;
    }
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so groups with equal progress keep their incoming order: progress 0.5, 0.1, 0.5
    // gives the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t l, std::size_t r) { return progress[l] < progress[r]; });
    std::vector<std::vector<Index>> sorted;
    sorted.reserve(groups.size());
    for (const std::size_t g : order)
        sorted.push_back(std::move(groups[g]));
    return sorted;
}

// Lists the faces around each vertex in one flat array: those of v lie from `offsets[v]` up to
// `offsets[v + 1]`. Faces (0, 1, 2) and (2, 1, 3) over four vertices give offsets 0, 1, 3, 5, 6
// and the list 0, 0, 1, 0, 1, 1.
VertexFaces vertex_faces(const Faces &faces, Index vertex_count) {
    VertexFaces out;
    out.offsets.assign(static_cast<std::size_t>(vertex_count) + 1, 0);
    const auto corners_of = [&](Index f, auto &&visit) {
        for (int k = 0; k < 3; ++k) {
            const Index v = faces(f, k);
            if (!in_range(v, vertex_count))
                continue;
            // A face that repeats a vertex is listed once for it.
            bool repeated = false;
            for (int j = 0; j < k; ++j)
                repeated = repeated || faces(f, j) == v;
            if (!repeated)
                visit(v);
        }
    };
    // Counts are filed one place further on, so that the running sum below turns them into start
    // positions.
    for (Index f = 0; f < faces.rows(); ++f)
        corners_of(f, [&](Index v) { ++out.offsets[static_cast<std::size_t>(v) + 1]; });
    for (std::size_t v = 0; v < static_cast<std::size_t>(vertex_count); ++v)
        out.offsets[v + 1] += out.offsets[v];
    out.faces.resize(static_cast<std::size_t>(out.offsets.back()));
    // Write cursors, kept apart from `offsets`, which must still hold the starts afterwards.
    std::vector<Index> fill(out.offsets.begin(), out.offsets.end() - 1);
    // Uses the same filter as the count, so each list is filled exactly; faces come out in
    // ascending order for each vertex.
    for (Index f = 0; f < faces.rows(); ++f)
        corners_of(f, [&](Index v) { out.faces[static_cast<std::size_t>(fill[v]++)] = f; });
    return out;
}

// Does not check the corners: all three must be rows of `projected`.
Vec2 face_plane_centroid(const Points2 &projected, const Faces &faces, Index f) {
    return (projected.row(faces(f, 0)) + projected.row(faces(f, 1)) + projected.row(faces(f, 2)))
               .transpose() /
           3.0;
}

// Samples follow the order in which pairings first appear, not progress along the line.
std::vector<DartOpeningSample> dart_opening_profile(const Points2 &uv, const Points2 &projected,
                                                    const EdgeKeySet &cut_edge_keys,
                                                    const MeasuredDart &line) {
    std::vector<DartOpeningSample> profile;
    const DartProgress &progress_of = line.progress;
    std::size_t visited = 0;
    for (const auto &entries : paired_cut_edges(uv, projected, cut_edge_keys)) {
        if (++visited % 256 == 0)
            throw_if_stopped();
        // An edge alone at its place has no counterpart to measure a gap to, so it gives no
        // sample.
        if (entries.size() >= 2)
            profile.push_back(
                {progress_of(entries.front().plane_midpoint), largest_uv_distance(entries)});
    }
    return profile;
}

// The same gaps in the same order as `dart_opening_profile`, for callers that need no progress and
// have no measured line.
std::vector<double> dart_opening_distances(const Points2 &uv, const Points2 &projected,
                                           const EdgeKeySet &cut_edge_keys) {
    std::vector<double> gaps;
    for (const auto &entries : paired_cut_edges(uv, projected, cut_edge_keys))
        if (entries.size() >= 2)
            gaps.push_back(largest_uv_distance(entries));
    return gaps;
}

} // namespace gw
