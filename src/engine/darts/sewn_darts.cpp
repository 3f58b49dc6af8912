#include "darts/sewn_darts.hpp"

#include "core/tolerance.hpp"
#include "cuts/triangulate.hpp"
#include "planar/geos.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace gw {

namespace {

constexpr Index kNone = -1;
constexpr Index kMany = -2;

// The V never opens wider than this: beyond it the notch would take half the piece.
constexpr double kWidestV = 0.9 * std::numbers::pi;
// How far, and in what steps, a side may turn from its chord to make the legs equal.
constexpr double kTurnStep = 0.005;
constexpr int kTurnSteps = 120;
constexpr int kBisections = 60;
// The wedge's far corners lie this far beyond the farthest point of the mouth it covers.
constexpr double kReachBeyond = 1.05;
// A gap ring whose signed area is at least this share of its area turns one way only.
constexpr double kWholeGap = 0.98;

Vec2 at(const Points2 &uv, Index v) { return uv.row(v).transpose(); }

double cross(const Vec2 &a, const Vec2 &b) { return a.x() * b.y() - a.y() * b.x(); }

bool same_point(const Vertices &vertices, Index v, const Vec3 &p) {
    return vertices(v, 0) == p.x() && vertices(v, 1) == p.y() && vertices(v, 2) == p.z();
}

// The V of a dart on its piece: angles from the axis (tip to mouth), positive towards
// banks[0]'s side whatever the piece's orientation.
class NotchFrame {
public:
    NotchFrame(const Vec2 &tip, const Vec2 &axis, double orientation)
        : tip_(tip), axis_(axis.normalized()), perpendicular_(-axis_.y(), axis_.x()),
          orientation_(orientation) {}
    double angle_of(const Vec2 &p) const {
        const Vec2 q = p - tip_;
        return std::atan2(orientation_ * perpendicular_.dot(q), axis_.dot(q));
    }
    Vec2 direction(double angle) const {
        return std::cos(angle) * axis_ + orientation_ * std::sin(angle) * perpendicular_;
    }
    double along_axis(const Vec2 &p) const { return axis_.dot(p - tip_); }

private:
    Vec2 tip_, axis_, perpendicular_;
    double orientation_;
};

// Where a ray from the tip first leaves the piece: the nearest crossing with an outline edge
// that is not one of the dart's own banks.
struct RimHit {
    double distance = std::numeric_limits<double>::infinity();
    std::size_t edge = 0;
};

class RimRays {
public:
    RimRays(const Points2 &uv, const OutlineWalk &walk, const DartBanks &banks, const Vec2 &tip,
            double scale)
        : uv_(uv), walk_(walk), tip_(tip), floor_(scale * 1e-9),
          mouth_(banks.banks[0].back(), banks.banks[1].back()) {
        for (const auto &bank : banks.banks)
            for (std::size_t i = 1; i < bank.size(); ++i)
                banks_.push_back(EdgeKey::of(bank[i - 1], bank[i]));
        std::sort(banks_.begin(), banks_.end());
    }
    RimHit cast(const Vec2 &direction) const {
        RimHit hit;
        for (std::size_t e = 0; e <= walk_.edges.size(); ++e) {
            // The last edge closes the dart's gap across its mouth: beyond it the piece ends
            // once the gap is filled.
            const auto [a, b] = e < walk_.edges.size() ? walk_.edges[e] : mouth_;
            const Vec2 p = at(uv_, a);
            const Vec2 pq = at(uv_, b) - p;
            const double denominator = cross(direction, pq);
            if (!(std::fabs(denominator) > 0))
                continue;
            const Vec2 tp = p - tip_;
            const double s = cross(tp, pq) / denominator;
            const double t = cross(tp, direction) / denominator;
            // A leg through a corner of the outline (the mouth, at first) meets both edges
            // there at its ends, where rounding may put it just past either.
            if (!(t >= -kLegStopEndSlack && t <= 1 + kLegStopEndSlack && s > floor_ &&
                  s < hit.distance))
                continue;
            if (e < walk_.edges.size() &&
                std::binary_search(banks_.begin(), banks_.end(), EdgeKey::of(a, b)))
                continue;
            hit = {s, e};
        }
        return hit;
    }

private:
    const Points2 &uv_;
    const OutlineWalk &walk_;
    Vec2 tip_;
    double floor_;
    std::pair<Index, Index> mouth_;
    std::vector<EdgeKey> banks_;
};

// The dart's gap as a ring: up one bank from the tip, across the mouth, down the other.
std::vector<Vec2> gap_ring(const Points2 &uv, const DartBanks &banks) {
    std::vector<Vec2> ring;
    for (const Index v : banks.banks[0])
        ring.push_back(at(uv, v));
    for (std::size_t i = banks.banks[1].size(); i-- > 1;)
        ring.push_back(at(uv, banks.banks[1][i]));
    return ring;
}

// Whether the flattening left the dart a gap: a simple ring that runs against the piece's own
// turn. Banks that cross or overlap (where the surface has too much, not too little, to lie
// flat) leave none, only flesh the notch must take.
bool opens_a_gap(const std::vector<Vec2> &ring, double orientation) {
    if (ring.size() < 3)
        return false;
    double area = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i)
        area += cross(ring[i], ring[(i + 1) % ring.size()]);
    if (!(area * orientation < 0))
        return false;
    try {
        // Banks that only touch (at the tip, say) still leave a gap; banks that cross make
        // lobes turning the other way, whose area the signed sum takes off.
        GeosContext context;
        const Geometry gap = make_polygon(context, ring);
        if (gap.is_valid())
            return true;
        return std::fabs(area) / 2 >= kWholeGap * gap.make_valid().area();
    } catch (const GeosError &) {
        return false;
    }
}

} // namespace

double path_length(const std::vector<Vec3> &path) {
    double length = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i)
        length += (path[i] - path[i - 1]).norm();
    return length;
}

OutlineWalk outline_walk(std::vector<std::pair<Index, Index>> edges, Index vertex_count) {
    OutlineWalk walk;
    walk.next.assign(static_cast<std::size_t>(vertex_count), kNone);
    walk.previous.assign(static_cast<std::size_t>(vertex_count), kNone);
    for (const auto &[a, b] : edges) {
        Index &next = walk.next[static_cast<std::size_t>(a)];
        next = next == kNone ? b : kMany;
        Index &previous = walk.previous[static_cast<std::size_t>(b)];
        previous = previous == kNone ? a : kMany;
    }
    walk.edges = std::move(edges);
    return walk;
}

std::pair<DartTrouble, DartBanks> find_dart_banks(const TracedDart &dart, const Vertices &vertices,
                                                  const OutlineWalk &walk) {
    DartBanks found;
    const std::size_t k = dart.path.size() - 1;
    if (dart.path.size() < 2)
        return {DartTrouble::not_here, found};
    Index tip = kNone;
    for (Index v = 0; v < vertices.rows(); ++v) {
        if (walk.next[static_cast<std::size_t>(v)] == kNone ||
            !same_point(vertices, v, dart.path[k]))
            continue;
        if (tip != kNone)
            return {DartTrouble::split_tip, found};
        tip = v;
    }
    if (tip == kNone)
        return {DartTrouble::not_here, found};
    for (int side = 0; side < 2; ++side) {
        const std::vector<Index> &step = side == 0 ? walk.next : walk.previous;
        std::vector<Index> &bank = found.banks[static_cast<std::size_t>(side)];
        bank.push_back(tip);
        for (std::size_t i = 1; i <= k; ++i) {
            const Index v = step[static_cast<std::size_t>(bank.back())];
            if (v < 0 || !same_point(vertices, v, dart.path[k - i]))
                return {DartTrouble::crossed, found};
            bank.push_back(v);
        }
    }
    for (std::size_t i = 1; i < k; ++i)
        if (found.banks[0][i] == found.banks[1][i])
            return {DartTrouble::crossed, found};
    if (found.banks[0][k] == found.banks[1][k])
        return {DartTrouble::no_mouth, found};
    return {DartTrouble::none, found};
}

std::optional<SewnDart> equal_leg_notch(const Points2 &uv, const OutlineWalk &walk,
                                        double orientation, const DartBanks &banks,
                                        double target_width) {
    const std::vector<Index> &left = banks.banks[0];
    const std::vector<Index> &right = banks.banks[1];
    if (left.size() < 2 || left.size() != right.size())
        return std::nullopt;
    const Vec2 tip = at(uv, left.front());
    const Vec2 mouth_left = at(uv, left.back());
    const Vec2 mouth_right = at(uv, right.back());
    const double scale = std::max((mouth_left - tip).norm(), (mouth_right - tip).norm());
    if (!(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    Vec2 axis = 0.5 * (mouth_left + mouth_right) - tip;
    if (!(axis.norm() > 1e-9 * scale))
        axis = mouth_left - tip;
    const NotchFrame frame(tip, axis, orientation);

    // The V through the two copies of the mouth: where a bank bows into the V the notch takes
    // the flesh beside it, where it bows away the gap beside the leg is filled
    // (`notch_fill`), so that both legs are straight.
    double angles[2] = {frame.angle_of(mouth_left), frame.angle_of(mouth_right)};
    // Without a gap the V must take both banks whole, and what lies between them.
    const bool gap = opens_a_gap(gap_ring(uv, banks), orientation);
    double cover[2] = {-std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::infinity()};
    if (!gap) {
        // A bank point may stay outside the V by a hair (`kDartCoverSlack` of the leg), so that
        // the few points right at the tip, whose angles say little, do not splay the V.
        const double slack = kDartCoverSlack * scale;
        for (const auto &bank : banks.banks)
            for (std::size_t i = 1; i < bank.size(); ++i) {
                const Vec2 p = at(uv, bank[i]);
                const double a = frame.angle_of(p);
                const double give = std::asin(std::min(1.0, slack / (p - tip).norm()));
                cover[0] = std::max(cover[0], a - give);
                cover[1] = std::min(cover[1], a + give);
            }
        angles[0] = cover[0];
        angles[1] = cover[1];
    }

    const RimRays rays(uv, walk, banks, tip, scale);
    const auto reach = [&](double angle) { return rays.cast(frame.direction(angle)).distance; };
    const double chord[2] = {angles[0], angles[1]};
    const double natural = (chord[0] - chord[1]) * (1 - 1e-9);
    // Banks the flattening held straight and equal (a dart held open) are the legs as they
    // are: the V through the mouth's copies, when its legs agree to `kHeldLegsFraction` and its
    // mouth is wide enough. Else the search below turns the sides.
    double lengths[2] = {reach(chord[0]), reach(chord[1])};
    const bool chord_fits =
        gap && std::isfinite(lengths[0]) && std::isfinite(lengths[1]) &&
        std::fabs(lengths[0] - lengths[1]) <=
            kHeldLegsFraction * std::max(lengths[0], lengths[1]) &&
        chord[0] - chord[1] < kWidestV &&
        2 * std::min(lengths[0], lengths[1]) * std::sin(0.5 * (chord[0] - chord[1])) >=
            target_width;
    if (!chord_fits) {
        // Each side's leg length over the angles around its chord, sampled: the legs are the pair
        // of one length that turns the sides least from the chords, with the mouth at least the
        // target wide and the V no wider than `kWidestV`.
        const auto sample_angle = [&](int s, int j) { return chord[s] + kTurnStep * j; };
        std::array<std::vector<double>, 2> sampled;
        for (int s = 0; s < 2; ++s)
            for (int j = -kTurnSteps; j <= kTurnSteps; ++j)
                sampled[static_cast<std::size_t>(s)].push_back(reach(sample_angle(s, j)));
        const auto mouth_of = [&](double a0, double a1, double length) {
            return 2 * length * std::sin(0.5 * (a0 - a1));
        };
        struct Choice {
            double cost = std::numeric_limits<double>::infinity();
            int exact = 0;   ///< the side taken at a sample
            int sample = 0;  ///< its sample
            int between = 0; ///< the other side's samples [between, between + 1] hold the crossing
        };
        Choice best;
        for (int exact = 0; exact < 2; ++exact) {
            const int other = 1 - exact;
            const auto &mine = sampled[static_cast<std::size_t>(exact)];
            const auto &theirs = sampled[static_cast<std::size_t>(other)];
            for (int i = 0; i < static_cast<int>(mine.size()); ++i) {
                const double length = mine[static_cast<std::size_t>(i)];
                if (!std::isfinite(length))
                    continue;
                const double a_exact = sample_angle(exact, i - kTurnSteps);
                for (int j = 0; j + 1 < static_cast<int>(theirs.size()); ++j) {
                    const double lo = theirs[static_cast<std::size_t>(j)];
                    const double hi = theirs[static_cast<std::size_t>(j) + 1];
                    if (!std::isfinite(lo) || !std::isfinite(hi) ||
                        (lo - length) * (hi - length) > 0)
                        continue;
                    const double t = hi != lo ? (length - lo) / (hi - lo) : 0.0;
                    const double a_other = sample_angle(other, j - kTurnSteps) + t * kTurnStep;
                    const double a0 = exact == 0 ? a_exact : a_other;
                    const double a1 = exact == 0 ? a_other : a_exact;
                    // The notch never takes in less than the flattening opened: a narrower V
                    // would fill the dart's own gap back in.
                    if (!(a0 - a1 < kWidestV) || (gap && a0 - a1 < natural) ||
                        (!gap && (a0 < cover[0] || a1 > cover[1])) ||
                        mouth_of(a0, a1, length) < target_width)
                        continue;
                    const double cost = std::fabs(a0 - chord[0]) + std::fabs(a1 - chord[1]);
                    if (cost < best.cost)
                        best = {cost, exact, i, j};
                }
            }
        }
        if (!std::isfinite(best.cost))
            return std::nullopt;
        // The crossing found between two samples, made exact.
        const int other = 1 - best.exact;
        angles[best.exact] = sample_angle(best.exact, best.sample - kTurnSteps);
        const double length =
            sampled[static_cast<std::size_t>(best.exact)][static_cast<std::size_t>(best.sample)];
        double lo = sample_angle(other, best.between - kTurnSteps);
        double hi = lo + kTurnStep;
        const bool rising = reach(hi) >= reach(lo);
        for (int b = 0; b < kBisections; ++b) {
            const double mid = 0.5 * (lo + hi);
            ((reach(mid) < length) == rising ? lo : hi) = mid;
        }
        angles[other] = std::fabs(reach(lo) - length) <= std::fabs(reach(hi) - length) ? lo : hi;
        lengths[0] = reach(angles[0]);
        lengths[1] = reach(angles[1]);
        if (!(std::fabs(lengths[0] - lengths[1]) <= kEqualLegsFraction * length))
            return std::nullopt; // the leg length jumps there: no crossing after all
    }

    SewnDart sewn;
    sewn.tip = tip;
    sewn.banks_overlap = !gap;
    for (int s = 0; s < 2; ++s)
        sewn.ends[static_cast<std::size_t>(s)] = tip + lengths[s] * frame.direction(angles[s]);
    sewn.leg_length = 0.5 * (lengths[0] + lengths[1]);
    sewn.mouth_width = (sewn.ends[0] - sewn.ends[1]).norm();

    // The wedge reaches beyond everything it must take away: both banks, and the rim from each
    // mouth copy to where its leg meets the rim.
    double farthest = std::max(frame.along_axis(sewn.ends[0]), frame.along_axis(sewn.ends[1]));
    for (std::size_t i = 1; i < left.size(); ++i)
        farthest = std::max(
            {farthest, frame.along_axis(at(uv, left[i])), frame.along_axis(at(uv, right[i]))});
    for (int s = 0; s < 2; ++s) {
        const RimHit hit = rays.cast(frame.direction(angles[s]));
        if (hit.edge >= walk.edges.size())
            continue; // the leg ends on the mouth's own closing edge
        const std::vector<Index> &step = s == 0 ? walk.next : walk.previous;
        const auto [hit_from, hit_to] = walk.edges[hit.edge];
        Index v = banks.banks[static_cast<std::size_t>(s)].back();
        for (std::size_t i = 0; i < walk.edges.size() && v >= 0; ++i) {
            farthest = std::max(farthest, frame.along_axis(at(uv, v)));
            if (v == hit_from || v == hit_to)
                break;
            v = step[static_cast<std::size_t>(v)];
        }
    }
    const double least_cosine = std::max(0.05, std::min(std::cos(angles[0]), std::cos(angles[1])));
    // Legs that end on the mouth's own copies leave nothing beyond them to take: the wedge
    // stops just past them (corners on the outline would touch it, not cross it), or it
    // would cut into the rim or seam that runs on from each copy.
    bool at_mouth = true;
    for (int s = 0; s < 2; ++s)
        at_mouth = at_mouth && (sewn.ends[static_cast<std::size_t>(s)] -
                                at(uv, banks.banks[static_cast<std::size_t>(s)].back()))
                                       .norm() <= kMouthCopyFraction * scale;
    const double reach_out =
        at_mouth
            ? 1.0 + kPastMouthFraction
            : std::max(kReachBeyond, kReachBeyond * farthest / (sewn.leg_length * least_cosine));
    sewn.wedge = {tip + reach_out * lengths[0] * frame.direction(angles[0]), tip,
                  tip + reach_out * lengths[1] * frame.direction(angles[1])};
    if (!(std::fabs(triangle_area_2d(sewn.wedge[0], sewn.wedge[1], sewn.wedge[2])) >
          1e-12 * scale * scale))
        return std::nullopt;
    return sewn;
}

std::vector<Triangle2> notch_fill(const Points2 &uv, const DartBanks &banks,
                                  const std::vector<DartWedge> &wedges, double orientation) {
    std::vector<Triangle2> out;
    const std::vector<Vec2> ring = gap_ring(uv, banks);
    if (!opens_a_gap(ring, orientation))
        return out;
    try {
        GeosContext context;
        Geometry gap = make_polygon(context, ring);
        if (!gap.is_valid())
            gap = gap.make_valid();
        for (const DartWedge &w : wedges) {
            const Geometry notch = make_polygon(context, {w[0], w[1], w[2]});
            if (notch.is_valid() && gap.intersects(notch))
                gap = gap.difference(notch);
        }
        for (const Geometry &part : polygon_parts(gap)) {
            if (!(part.area() > 0))
                continue;
            // A constrained triangulation of the part's rings: a sliver along a leg has many
            // corners and is far from convex.
            std::vector<std::vector<Vec2>> rings = part.interior_rings();
            rings.insert(rings.begin(), part.coordinates());
            std::vector<Vec2> points;
            std::vector<std::array<Index, 2>> segments;
            for (const std::vector<Vec2> &r : rings) {
                if (r.size() < 4)
                    continue;
                const auto first = static_cast<Index>(points.size());
                const auto count = static_cast<Index>(r.size()) - 1; // closing point repeated
                for (Index i = 0; i < count; ++i) {
                    points.push_back(r[static_cast<std::size_t>(i)]);
                    segments.push_back({first + i, first + (i + 1) % count});
                }
            }
            if (points.size() < 3)
                continue;
            Points2 corners(static_cast<Index>(points.size()), 2);
            for (std::size_t i = 0; i < points.size(); ++i)
                corners.row(static_cast<Index>(i)) = points[i].transpose();
            IndexPairs pairs(static_cast<Index>(segments.size()), 2);
            for (std::size_t i = 0; i < segments.size(); ++i)
                pairs.row(static_cast<Index>(i)) << segments[i][0], segments[i][1];
            const PlanarTriangulation t = constrained_triangulation(corners, pairs);
            for (Index f = 0; f < t.triangles.rows(); ++f) {
                Triangle2 tri{at(t.points, t.triangles(f, 0)), at(t.points, t.triangles(f, 1)),
                              at(t.points, t.triangles(f, 2))};
                const double doubled = cross(tri[1] - tri[0], tri[2] - tri[0]);
                if (doubled * orientation < 0)
                    std::swap(tri[1], tri[2]);
                if (std::fabs(doubled) > 0)
                    out.push_back(tri);
            }
        }
    } catch (const GeosError &) {
        out.clear();
    } catch (const TriangulationError &) {
        out.clear();
    }
    return out;
}

std::vector<double> bank_gaps(const Points2 &uv, const DartBanks &banks) {
    std::vector<double> gaps;
    const std::vector<Index> &left = banks.banks[0];
    const std::vector<Index> &right = banks.banks[1];
    for (std::size_t i = left.size(); i-- > 1;)
        gaps.push_back((0.5 * (at(uv, left[i]) + at(uv, left[i - 1])) -
                        0.5 * (at(uv, right[i]) + at(uv, right[i - 1])))
                           .norm());
    return gaps;
}

} // namespace gw
