/*
 * Plans the V notches of darts on a flattened island, cuts them out and records what each outline
 * edge is sewn to. A plan is made from the flat points and the outline: it finds each dart's two
 * banks, fits a notch with equal legs, or warns why there is none. Other functions choose which
 * darts a flattening should hold open, either from a starting map or from a plan whose banks
 * overlap. Emission then clips all notches together and sorts the remaining boundary edges into
 * legs, seams and rim. Plan and flat points must be in the same frame at that point, since edges
 * are recognised by position.
 */
#include "pipeline/sewn_dart_stage.hpp"

#include "core/tolerance.hpp"
#include "darts/dart_geometry.hpp"
#include "mesh/components.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace gw {

namespace {

using PointPair = std::array<double, 6>;

// Puts the smaller point first, so a step has one key whichever way it is walked: (1,0,0) to
// (0,5,0) is stored as 0,5,0,1,0,0. Coordinates are compared exactly, without tolerance.
PointPair point_pair(const Vec3 &a, const Vec3 &b) {
    const std::array<double, 3> p{a.x(), a.y(), a.z()}, q{b.x(), b.y(), b.z()};
    return q < p ? PointPair{q[0], q[1], q[2], p[0], p[1], p[2]}
                 : PointPair{p[0], p[1], p[2], q[0], q[1], q[2]};
}

Vec3 row3(const Vertices &v, Index i) { return v.row(i).transpose(); }
Vec2 row2(const Points2 &v, Index i) { return v.row(i).transpose(); }

// The side (0 or 1) of `wedge` whose leg the flat edge from–to lies along, if any.
std::optional<std::size_t> wedge_side(const DartWedge &wedge, const Vec2 &from, const Vec2 &to,
                                      double tolerance) {
    // Corner 1 of the wedge is the tip, corners 0 and 2 are the far ends of the legs. Both ends of
    // the edge must lie near the same leg; an edge near both legs, as a very short one at the tip
    // can be, goes to side 0.
    for (std::size_t s = 0; s < 2; ++s) {
        const Vec2 &far = wedge[s == 0 ? 0 : 2];
        if (point_segment_distance_2d(from, wedge[1], far) <= tolerance &&
            point_segment_distance_2d(to, wedge[1], far) <= tolerance)
            return s;
    }
    return std::nullopt;
}

// The stretches of a leg that outline edges cover, as distances from the tip, with the edges.
using LegSpans = std::vector<std::pair<std::pair<double, double>, Index>>;

// Projects the edge onto the leg's unit direction. With the tip at the origin and the leg along y,
// an edge from (0,3) to (0,1) gives the span 1 to 3, as its direction does not matter.
void add_leg_span(LegSpans &spans, const Vec2 &tip, const Vec2 &along, const Vec2 &from,
                  const Vec2 &to, Index edge) {
    const double a = (from - tip).dot(along);
    const double b = (to - tip).dot(along);
    spans.push_back({{std::min(a, b), std::max(a, b)}, edge});
}

// The leg runs from the tip as far as its spans join up (where the flattening overlaps itself,
// two layers may each bring theirs): its edges go to `edges`; returns how far it reaches.
double join_leg(LegSpans spans, double tolerance, std::vector<Index> &edges) {
    // Sorted by start, so a single pass finds the first gap. Spans 0–2, 2–5 and 7–9 give a reach
    // of 5 and two edges; the third lies beyond the gap and is left out.
    std::sort(spans.begin(), spans.end());
    double reached = 0.0;
    for (const auto &[span, edge] : spans) {
        if (span.first > reached + tolerance)
            break;
        edges.push_back(edge);
        // The maximum keeps the reach from shrinking when a shorter span lies inside one already
        // taken.
        reached = std::max(reached, span.second);
    }
    return reached;
}

// Uses the dart's index in the request as it is, so the first dart is "Dart 0".
std::string dart_name(std::size_t d) { return "Dart " + std::to_string(d); }

// The sentence for a dart that got no notch. The last two cases are listed only to cover the
// enumeration: the planner skips a dart that is not here, and turns a failed notch into the
// no-legs trouble before asking.
std::string trouble_message(std::size_t d, DartTrouble trouble) {
    switch (trouble) {
    case DartTrouble::split_tip:
        return dart_name(d) + " ends on the rim or on a seam, so it was cut as a seam";
    case DartTrouble::no_mouth:
        return dart_name(d) + " does not reach the edge of its piece: it is left as a slit";
    case DartTrouble::crossed:
        return dart_name(d) + " crosses a seam or another dart: it is left as a slit";
    case DartTrouble::no_legs:
        return dart_name(d) +
               " could not be given two equal straight legs that reach the edge: it is left as "
               "a slit";
    case DartTrouble::none:
    case DartTrouble::not_here:
        break;
    }
    return dart_name(d);
}

// The same troubles as short fixed keys for the log, where the sentence above goes to the user.
const char *trouble_reason(DartTrouble trouble) {
    switch (trouble) {
    case DartTrouble::split_tip:
        return "tip-on-a-cut";
    case DartTrouble::no_mouth:
        return "no-mouth";
    case DartTrouble::crossed:
        return "crossed";
    case DartTrouble::no_legs:
        return "no-equal-legs";
    case DartTrouble::none:
    case DartTrouble::not_here:
        break;
    }
    return "";
}

// The kinds of a piece's own outline edges (local vertex pairs).
class OutlineKinds {
public:
    // Keeps references only, so the vertices, cut keys and dart steps must outlive this object.
    OutlineKinds(const Vertices &vertices, const EdgeKeySet &cut_keys, const DartSteps &steps)
        : vertices_(vertices), cut_keys_(cut_keys), steps_(steps) {}
    // Dart steps are asked first, because a dart's edges may be among the cut keys too and would
    // otherwise be taken for a seam.
    OutlineKind operator()(Index a, Index b) const {
        if (steps_.holds(row3(vertices_, a), row3(vertices_, b)))
            return OutlineKind::dart;
        return cut_keys_.count(EdgeKey::of(a, b)) > 0 ? OutlineKind::seam : OutlineKind::rim;
    }

private:
    const Vertices &vertices_;
    const EdgeKeySet &cut_keys_;
    const DartSteps &steps_;
};

} // namespace

// Stores each pair of consecutive path points as one step. A path with fewer than two points adds
// nothing.
DartSteps::DartSteps(const std::vector<TracedDart> &darts) {
    for (const TracedDart &dart : darts)
        for (std::size_t i = 1; i < dart.path.size(); ++i)
            steps_.insert(point_pair(dart.path[i - 1], dart.path[i]));
}

// Finds a step only if both points have exactly the coordinates of the traced path, so vertices
// must not be moved or rounded between tracing and this lookup.
bool DartSteps::holds(const Vec3 &a, const Vec3 &b) const {
    return steps_.count(point_pair(a, b)) > 0;
}

// Picks out of the island's cut edges those that are dart steps; what remains in the caller's set
// is seam.
EdgeKeySet dart_bank_edges(const Vertices &vertices, const EdgeKeySet &island_cut_keys,
                           const DartSteps &steps) {
    EdgeKeySet banks;
    if (steps.empty())
        return banks;
    for (const EdgeKey &key : island_cut_keys)
        if (steps.holds(row3(vertices, key.a), row3(vertices, key.b)))
            banks.insert(key);
    return banks;
}

// How much wider than its target mouth a dart is held open.
constexpr double kHeldMouthMargin = 1.01;

// Chooses the darts a flattening should keep open and by how much, judging from a starting map. It
// only reads the found flags and logs nothing: darts with trouble are passed over here, and the
// planner is where they are reported.
std::vector<HeldDart> darts_held_open(const Points2 &start, const Vertices &vertices,
                                      std::vector<std::pair<Index, Index>> outline_edges,
                                      const std::vector<TracedDart> &darts,
                                      const std::vector<bool> &darts_found) {
    const OutlineWalk walk = outline_walk(std::move(outline_edges), start.rows());
    // The cross products sum to twice the signed area of the outline. Only the sign is used, so
    // the factor does not matter.
    double area = 0.0;
    for (const auto &[a, b] : walk.edges)
        area += start(a, 0) * start(b, 1) - start(a, 1) * start(b, 0);
    const double orientation = area < 0 ? -1.0 : 1.0;
    std::vector<HeldDart> open;
    for (std::size_t d = 0; d < darts.size(); ++d) {
        if (darts_found[d])
            continue;
        auto [trouble, banks] = find_dart_banks(darts[d], vertices, walk);
        if (trouble != DartTrouble::none)
            continue;
        const double length = path_length(darts[d].path);
        // Written as a negation so that a length that is not a number is rejected along with zero.
        if (!(length > 0.0))
            continue;
        const double target = target_dart_opening(length);
        // The start's own opening, from bank 1's mouth round to bank 0's (the way the V
        // opens on a piece of this orientation): negative where the banks cross.
        const Vec2 tip = start.row(banks.banks[0].front()).transpose();
        const Vec2 to0 = start.row(banks.banks[0].back()).transpose() - tip;
        const Vec2 to1 = start.row(banks.banks[1].back()).transpose() - tip;
        // The signed angle in radians from bank 1's mouth to bank 0's. With bank 1 along (1,0) and
        // bank 0 along (0,1), the cross product is 1 and the dot product 0, giving about 1.571; on
        // a piece of the opposite orientation it is -1.571 and the dart is not held. A positive
        // angle is kept if it is larger than the widened target: for a target of 0.2, an angle of
        // 0.3 stays 0.3, while 0.1 becomes 0.202.
        const double natural =
            orientation * std::atan2(to1.x() * to0.y() - to1.y() * to0.x(), to1.dot(to0));
        // Banks that cross lie where the surface curves like a saddle: held open there, the
        // fabric around takes the stretch, which the plan weighs on its own (it may keep the
        // overlap instead).
        // A hair wider than the target, so that what the held banks keep of a residual
        // never leaves the mouth short of it and the notch wider than the V.
        if (natural > 0.0)
            open.push_back({banks.banks, std::max(kHeldMouthMargin * target, natural)});
    }
    return open;
}

// Picks the darts whose banks overlap in a finished plan, so that a new flattening can open them.
// Unlike the choice from a starting map, it asks for the plain target opening, with no margin and
// no regard to the angle found.
std::vector<HeldDart> darts_to_open(const SewnIslandPlan &plan, const Vertices &vertices) {
    std::vector<HeldDart> open;
    for (const SewnIslandPlan::Dart &dart : plan.sewn) {
        if (!dart.notch.banks_overlap)
            continue;
        // The dart's length is measured on the model along bank 0, since a plan keeps the banks
        // and not the traced path.
        double length = 0.0;
        const std::vector<Index> &bank = dart.banks.banks[0];
        for (std::size_t i = 1; i < bank.size(); ++i)
            length += (vertices.row(bank[i]) - vertices.row(bank[i - 1])).norm();
        if (!(length > 0.0))
            continue;
        open.push_back({dart.banks.banks, target_dart_opening(length)});
    }
    return open;
}

// The earlier plan tells which darts overlapped; the later one, made with them held open, receives
// the warning, as it need not show the overlap any more.
void tell_reopened(const SewnIslandPlan &before, SewnIslandPlan &after) {
    for (const SewnIslandPlan::Dart &dart : before.sewn)
        if (dart.notch.banks_overlap)
            after.warnings.push_back(
                {"dart", dart_name(dart.dart) +
                             " lies where the surface curves like a saddle: it is held open as "
                             "drawn, and the fabric around it stretches to make room. A seam "
                             "may suit it better"});
}

// Counts the sewn darts whose banks cross in the flat map; darts that got no notch are not in the
// list and do not count.
std::size_t overlapping_darts(const SewnIslandPlan &plan) {
    return static_cast<std::size_t>(
        std::count_if(plan.sewn.begin(), plan.sewn.end(),
                      [](const SewnIslandPlan::Dart &d) { return d.notch.banks_overlap; }));
}

// Goes through the darts not yet claimed and gives each one on this island a notch or a warning.
// The found flags must hold one entry per dart and be carried from island to island, because a
// dart claimed here is skipped by later calls.
SewnIslandPlan plan_sewn_darts(const Points2 &uv, const Vertices &vertices,
                               std::vector<std::pair<Index, Index>> outline_edges,
                               const std::vector<TracedDart> &darts, std::vector<bool> &darts_found,
                               const LogSink &log) {
    SewnIslandPlan plan;
    plan.outline = outline_walk(std::move(outline_edges), uv.rows());
    double area = 0.0; // the island's signed area, from its outline
    for (const auto &[a, b] : plan.outline.edges)
        area += uv(a, 0) * uv(b, 1) - uv(a, 1) * uv(b, 0);
    // Mirrored islands have a negative area. The sign is kept in the plan because the notch, its
    // fill and the clipped triangles all depend on it.
    plan.orientation = area < 0 ? -1.0 : 1.0;
    for (std::size_t d = 0; d < darts.size(); ++d) {
        if (darts_found[d])
            continue;
        auto [trouble, banks] = find_dart_banks(darts[d], vertices, plan.outline);
        // The flag stays unset, so another island can still claim the dart.
        if (trouble == DartTrouble::not_here)
            continue;
        // Set before the notch is tried: a dart that lies here but cannot be sewn is still
        // settled, and no other island warns of it again.
        darts_found[d] = true;
        const double length = path_length(darts[d].path);
        const double target = target_dart_mouth_width(length);
        std::optional<SewnDart> notch;
        if (trouble == DartTrouble::none) {
            // A dart with good banks can still fail here, when no equal legs fit; the trouble is
            // then replaced so the message gives the real reason.
            notch = equal_leg_notch(uv, plan.outline, plan.orientation, banks, target);
            if (!notch)
                trouble = DartTrouble::no_legs;
        }
        if (!notch) {
            plan.warnings.push_back({"dart", trouble_message(d, trouble)});
            emit(log, "dart.unsewn",
                 {{"dart", static_cast<Index>(d)}, {"reason", trouble_reason(trouble)}});
            continue;
        }
        // An overlap is only a warning: the notch is kept and the dart still counts as sewn.
        if (notch->banks_overlap)
            plan.warnings.push_back(
                {"dart", dart_name(d) + " lies where the surface curves like a saddle: its banks "
                                        "overlap when flattened, and its notch takes the overlap "
                                        "in too. A seam may suit it better"});
        // Must run before the banks are moved into the plan below. The first gap is logged as the
        // one at the mouth, or 0 if there are none.
        const std::vector<double> gaps = bank_gaps(uv, banks);
        plan.gaps.insert(plan.gaps.end(), gaps.begin(), gaps.end());
        emit(log, "dart.sewn",
             {{"dart", static_cast<Index>(d)},
              {"leg_length", notch->leg_length},
              {"mouth_width", notch->mouth_width},
              {"target_mouth_gap", target},
              {"natural_mouth_gap", gaps.empty() ? 0.0 : gaps.front()},
              {"length3d", length}});
        plan.sewn.push_back({d, std::move(banks), *notch});
    }
    return plan;
}

// Moves everything in the plan that holds a flat position: wedge corners, tip and leg ends.
// Lengths do not change under a shift, and banks and outline are vertex indices. The island's flat
// points need the same shift before emission.
void shift_plan(SewnIslandPlan &plan, const Vec2 &shift) {
    for (SewnIslandPlan::Dart &dart : plan.sewn) {
        for (Vec2 &p : dart.notch.wedge)
            p += shift;
        dart.notch.tip += shift;
        for (Vec2 &p : dart.notch.ends)
            p += shift;
    }
}

// Writes the island's triangles and outline edges and fills the piece record. The output must
// already hold the island's flat points from the given first index on, one per row, as unclipped
// triangles refer to them.
void emit_sewn_island(const Points2 &uv, const Faces &faces, const Vertices &vertices,
                      const EdgeKeySet &island_cut_keys, const std::vector<TracedDart> &darts,
                      const DartSteps &steps, const SewnIslandPlan &plan, Index island_index,
                      Index first_point, double diagonal, PatternOutput &output, PieceRecord &piece,
                      const LogSink &log) {
    const OutlineKinds kind_of(vertices, island_cut_keys, steps);
    // Replaces any warnings the piece had, so warnings from other steps must be added afterwards.
    piece.warnings = plan.warnings;
    // Describes the edge appended last, so it has to be called once straight after each new edge.
    // That also keeps the kinds in the same order as the piece's edges.
    const auto record_edge = [&](OutlineKind kind, const Vec3 &from, const Vec3 &to) {
        const auto edge = static_cast<Index>(output.edges.size()) - 1;
        if (kind != OutlineKind::rim)
            output.cut_edges.push_back(output.edges.back());
        OutlineEdgeKind entry{edge, kind, {Vec3::Zero(), Vec3::Zero()}};
        // Only seams are matched by their 3-D ends later; other kinds keep zero points.
        if (kind == OutlineKind::seam)
            entry.sources = {from, to};
        piece.edge_kinds.push_back(entry);
    };

    // Without a notch nothing is clipped, so triangles and edges can use the island's own points
    // directly.
    if (plan.sewn.empty()) {
        for (Index f = 0; f < faces.rows(); ++f)
            output.triangles.push_back(
                {first_point + faces(f, 0), first_point + faces(f, 1), first_point + faces(f, 2)});
        for (const auto &[a, b] : plan.outline.edges) {
            output.edges.push_back({first_point + a, first_point + b});
            record_edge(kind_of(a, b), row3(vertices, a), row3(vertices, b));
        }
        return;
    }

    // All wedges are gathered before any fill is made, because the fill of each dart is given the
    // whole list.
    std::vector<DartWedge> wedges;
    for (const SewnIslandPlan::Dart &dart : plan.sewn)
        wedges.push_back(dart.notch.wedge);
    std::vector<Triangle2> fill;
    for (const SewnIslandPlan::Dart &dart : plan.sewn) {
        const std::vector<Triangle2> gap = notch_fill(uv, dart.banks, wedges, plan.orientation);
        fill.insert(fill.end(), gap.begin(), gap.end());
    }
    // One clip with all wedges and fills gives a single boundary for the whole piece, which the
    // loop below sorts edge by edge.
    const WedgeClip clip = triangle_soup_minus_wedges(uv, faces, wedges, fill);
    append_clipped_triangles(clip, faces, first_point, plan.orientation, output);

    // The piece's own outline vertices by their exact flat position, and its outline edges.
    std::map<std::pair<double, double>, Index> vertex_at;
    // Lets a boundary edge be recognised as a whole outline edge of the island, by its two
    // vertices.
    std::map<EdgeKey, std::size_t> outline_edge;
    for (std::size_t e = 0; e < plan.outline.edges.size(); ++e) {
        const auto [a, b] = plan.outline.edges[e];
        vertex_at.emplace(std::pair{uv(a, 0), uv(a, 1)}, a);
        vertex_at.emplace(std::pair{uv(b, 0), uv(b, 1)}, b);
        outline_edge.emplace(EdgeKey::of(a, b), e);
    }
    // Finds a vertex only at its exact flat position; -1 marks a point that clipping created.
    const auto local_vertex = [&](const Vec2 &p) -> Index {
        const auto found = vertex_at.find({p.x(), p.y()});
        return found == vertex_at.end() ? -1 : found->second;
    };

    const double tolerance = kWedgeSideTolerance.of(diagonal);
    std::vector<std::array<LegSpans, 2>> leg_spans(plan.sewn.size());
    // Each edge is tried in three ways, in this order: as a dart leg, as an untouched outline
    // edge, and last as part of an outline edge. Legs come first because a leg may run along an
    // edge that was already on the outline.
    for (const auto &[from, to] : clip.boundary_edges) {
        output.add_edge(from, to);
        bool on_leg = false;
        // Stops at the first dart that matches, so an edge is recorded once and belongs to one
        // leg.
        for (std::size_t d = 0; d < plan.sewn.size() && !on_leg; ++d) {
            const SewnDart &notch = plan.sewn[d].notch;
            const std::optional<std::size_t> s = wedge_side(notch.wedge, from, to, tolerance);
            if (!s)
                continue;
            on_leg = true;
            record_edge(OutlineKind::dart, Vec3::Zero(), Vec3::Zero());
            // Distances are measured from the notch's tip towards the end of this leg; the spans
            // are joined after all edges are known.
            add_leg_span(leg_spans[d][*s], notch.tip, (notch.ends[*s] - notch.tip).normalized(),
                         from, to, static_cast<Index>(output.edges.size()) - 1);
        }
        if (on_leg)
            continue;
        const Index a = local_vertex(from), b = local_vertex(to);
        // Both ends being outline vertices is not enough, since a cut may connect two vertices
        // that are not neighbours; the pair itself must be an outline edge.
        if (a >= 0 && b >= 0 && outline_edge.count(EdgeKey::of(a, b)) > 0) {
            record_edge(kind_of(a, b), row3(vertices, a), row3(vertices, b));
            continue;
        }
        // Part of an outline edge the notch cut short: the edge it lies on tells its kind, and
        // its ends' 3-D points lie along that edge.
        const Vec2 middle = 0.5 * (from + to);
        // Takes the outline edge closest to the middle of the piece of edge. The middle is used
        // because an end may be a corner that two outline edges share.
        std::size_t nearest = 0;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t e = 0; e < plan.outline.edges.size(); ++e) {
            const auto [p, q] = plan.outline.edges[e];
            const double distance = point_segment_distance_2d(middle, row2(uv, p), row2(uv, q));
            if (distance < best) {
                best = distance;
                nearest = e;
            }
        }
        const auto [p, q] = plan.outline.edges[nearest];
        const auto source = [&](const Vec2 &point) -> Vec3 {
            const Vec2 pq = row2(uv, q) - row2(uv, p);
            const double length2 = pq.squaredNorm();
            // The position along the flat edge is carried over to the model: for a flat edge from
            // (0,0) to (4,0), the point (1,0) gives 4/16 = 0.25, a quarter of the way along the
            // 3-D edge. Clamping keeps rounding from leaving the edge, and an edge of no length
            // gives its first vertex.
            const double t =
                length2 > 0 ? std::clamp((point - row2(uv, p)).dot(pq) / length2, 0.0, 1.0) : 0.0;
            return row3(vertices, p) + t * (row3(vertices, q) - row3(vertices, p));
        };
        // A shortened seam edge gets shortened sources, so it no longer shares both ends with the
        // full edge on the other side and is counted as unmatched there.
        record_edge(kind_of(p, q), source(from), source(to));
    }

    for (std::size_t d = 0; d < plan.sewn.size(); ++d) {
        const SewnIslandPlan::Dart &sewn = plan.sewn[d];
        PieceDart dart;
        dart.dart = static_cast<Index>(sewn.dart);
        dart.tip = sewn.notch.tip;
        dart.mouth = sewn.notch.ends;
        // The plan stores positions in the request's dart list, so this must be the same list the
        // plan was made from.
        dart.length3d = path_length(darts[sewn.dart].path);
        // Each leg's spans are used once and can be moved. The length is how far the edges reach
        // without a gap, not the length the notch was planned with.
        for (std::size_t s = 0; s < 2; ++s)
            dart.leg_lengths[s] = join_leg(std::move(leg_spans[d][s]), tolerance, dart.legs[s]);
        const double longer = std::max(dart.leg_lengths[0], dart.leg_lengths[1]);
        // Allows a difference of a thousandth of the longer leg: 100 and 99.95 pass, 100 and 99.8
        // are warned of.
        if (!(std::fabs(dart.leg_lengths[0] - dart.leg_lengths[1]) <= 1e-3 * longer))
            piece.warnings.push_back({"dart", dart_name(sewn.dart) +
                                                  " has legs of different lengths: something else "
                                                  "on the piece cuts across one of them"});
        piece.darts.push_back(std::move(dart));
    }
    emit(log, "dart.wedge_clipped",
         {{"component_index", island_index},
          {"intersected_faces", clip.clipped_face_count},
          {"output_triangles", static_cast<Index>(clip.triangles.size())},
          {"boundary_edges", static_cast<Index>(clip.boundary_edges.size())}});
}

// Builds the record of a piece that was already emitted, from the edges and cut edges appended
// since the two given positions. With a wedge its cut edges are dart legs; without one they are
// seams.
PieceRecord one_dart_piece_record(const PatternOutput &output, std::size_t first_edge,
                                  std::size_t first_cut, Index first_point,
                                  const Vertices &vertices, const std::optional<DartWedge> &wedge,
                                  double length3d, double diagonal) {
    PieceRecord piece;
    // Cut edges are matched by their exact pair of point indices, direction included, which works
    // because they are listed as copies of the outline edges.
    std::set<std::array<Index, 2>> cuts(output.cut_edges.begin() + static_cast<long>(first_cut),
                                        output.cut_edges.end());
    const auto point = [&](Index p) { return output.points[static_cast<std::size_t>(p)]; };
    const auto source = [&](Index p) -> std::optional<Vec3> {
        // Only the island's own points have a vertex behind them: with a first point of 10 and 5
        // vertices, those are 10 to 14. Points added by clipping give nothing.
        if (p < first_point || p >= first_point + vertices.rows())
            return std::nullopt;
        return row3(vertices, p - first_point);
    };
    const double tolerance = kWedgeSideTolerance.of(diagonal);
    PieceDart dart;
    std::array<LegSpans, 2> spans;
    for (std::size_t e = first_edge; e < output.edges.size(); ++e) {
        const auto edge = static_cast<Index>(e);
        const std::array<Index, 2> &ends = output.edges[e];
        OutlineEdgeKind entry{edge, OutlineKind::rim, {Vec3::Zero(), Vec3::Zero()}};
        if (cuts.count(ends) > 0) {
            entry.kind = wedge ? OutlineKind::dart : OutlineKind::seam;
            const auto a = source(ends[0]), b = source(ends[1]);
            // Both ends must be known; otherwise the sources stay zero.
            if (entry.kind == OutlineKind::seam && a && b)
                entry.sources = {*a, *b};
        }
        piece.edge_kinds.push_back(entry);
        if (entry.kind != OutlineKind::dart)
            continue;
        const Vec2 from = point(ends[0]), to = point(ends[1]);
        // A cut edge that lies along neither leg keeps its dart kind but adds to no leg.
        if (const auto s = wedge_side(*wedge, from, to, tolerance)) {
            const Vec2 &far = (*wedge)[*s == 0 ? 0 : 2];
            add_leg_span(spans[*s], (*wedge)[1], (far - (*wedge)[1]).normalized(), from, to, edge);
        }
    }
    if (wedge) {
        dart.tip = (*wedge)[1];
        dart.length3d = length3d;
        // The mouth is put where the joined edges of each leg end, not at the wedge's far corner.
        // With the tip at (0,0), a corner at (0,10) and a reach of 7, it is (0,7); a leg with no
        // edges has its mouth at the tip.
        for (std::size_t s = 0; s < 2; ++s) {
            const double reached = join_leg(std::move(spans[s]), tolerance, dart.legs[s]);
            dart.leg_lengths[s] = reached;
            const Vec2 &far = (*wedge)[s == 0 ? 0 : 2];
            dart.mouth[s] = dart.tip + reached * (far - dart.tip).normalized();
        }
        piece.darts.push_back(std::move(dart));
    }
    return piece;
}

} // namespace gw
