/*
 * Pairs the seam edges of all pieces and adds them up into whole seams with a length on each side.
 * Edges are first matched by their 3-D end points into stretches, each with two sides. Stretches
 * between the same pieces that share an end are then joined into one seam by a disjoint-set
 * structure. A second such structure follows the two banks of a seam that lies within one piece,
 * so that each bank's flat length goes to its own total. The result is sorted, so its order does
 * not depend on how the sets were joined.
 */
#include "pipeline/piece_record.hpp"

#include "core/disjoint_sets.hpp"
#include "core/tolerance.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>

namespace gw {

namespace {

using PointKey = std::array<double, 3>;

PointKey grid_key(const Vec3 &p, double step) {
    return {std::round(p.x() / step), std::round(p.y() / step), std::round(p.z() / step)};
}

// One side of a stretch: the piece it is on, its outline edge and its length on the model.
struct SideEdge {
    Index piece = 0;
    Index edge = 0; // in the outline edges
    double length3d = 0.0;
};

// A matched pair of seam edges, sides ordered by piece and then edge, with the grid keys of the
// two ends they share.
struct Stretch {
    SideEdge sides[2];
    PointKey ends[2];
};

} // namespace

std::vector<SeamRecord> seam_records(const std::vector<PieceRecord> &pieces,
                                     const std::vector<Vec2> &points,
                                     const std::vector<std::array<Index, 2>> &edges,
                                     std::vector<double> *unmatched) {
    // Sized and zeroed before anything else, so pieces without unmatched edges read 0.
    if (unmatched != nullptr)
        unmatched->assign(pieces.size(), 0.0);
    // The sides of each stretch: the seam edges with the same two sources.
    Eigen::AlignedBox3d span;
    for (const PieceRecord &piece : pieces)
        for (const OutlineEdgeKind &kind : piece.edge_kinds)
            if (kind.kind == OutlineKind::seam)
                for (const Vec3 &p : kind.sources)
                    span.extend(p);
    // With no seam edges, or with all sources at one point, the span has no usable size; a step of
    // 1 avoids dividing by zero.
    const double step = span.isEmpty() || !(span.diagonal().norm() > 0.0)
                            ? 1.0
                            : kSeamSourceGridFraction * span.diagonal().norm();
    const auto key_of = [&](const Vec3 &p) { return grid_key(p, step); };
    std::map<std::pair<PointKey, PointKey>, std::vector<SideEdge>> by_sources;
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (const OutlineEdgeKind &kind : pieces[p].edge_kinds) {
            if (kind.kind != OutlineKind::seam)
                continue;
            PointKey from = key_of(kind.sources[0]);
            PointKey to = key_of(kind.sources[1]);
            // The smaller key goes first, so mating edges that run in opposite directions get the
            // same map key.
            if (to < from)
                std::swap(from, to);
            by_sources[{from, to}].push_back(
                {static_cast<Index>(p), kind.edge, (kind.sources[1] - kind.sources[0]).norm()});
        }
    std::vector<Stretch> stretches;
    for (auto &[ends, sides] : by_sources) {
        // Only exactly two edges make a stretch. A single edge, or three and more on the same two
        // points, all count as unmatched, each with its own piece.
        if (sides.size() != 2) {
            // No mate as it is: a notch took part of this stretch of seam on one side.
            if (unmatched != nullptr)
                for (const SideEdge &side : sides)
                    (*unmatched)[static_cast<std::size_t>(side.piece)] += side.length3d;
            continue;
        }
        // Puts the lower piece on side 0, which gives the pieces of every record ascending order
        // and lets the lookups below use one key per pair.
        std::sort(sides.begin(), sides.end(), [](const SideEdge &a, const SideEdge &b) {
            return std::tie(a.piece, a.edge) < std::tie(b.piece, b.edge);
        });
        stretches.push_back({{sides[0], sides[1]}, {ends.first, ends.second}});
    }

    // Stretches between the same pieces that share an end are one seam.
    DisjointSets seams(stretches.size());
    // Keyed by both pieces as well as the end, so seams of different piece pairs that meet at one
    // point stay apart.
    std::map<std::tuple<Index, Index, PointKey>, std::size_t> at_end;
    for (std::size_t s = 0; s < stretches.size(); ++s)
        for (const PointKey &end : stretches[s].ends) {
            // The first stretch at an end is stored there; each later one is united with it, which
            // chains a whole seam together.
            const auto [it, fresh] = at_end.try_emplace(
                {stretches[s].sides[0].piece, stretches[s].sides[1].piece, end}, s);
            if (!fresh)
                seams.unite(static_cast<Index>(s), static_cast<Index>(it->second));
        }

    // The sides of a seam within one piece: its edges joined end to end on the flat piece,
    // never across a stretch (the two sides meet where the seam stops inside the piece).
    const auto flat_length = [&](Index edge) {
        const auto &e = edges[static_cast<std::size_t>(edge)];
        return (points[static_cast<std::size_t>(e[1])] - points[static_cast<std::size_t>(e[0])])
            .norm();
    };
    // Node 2s + k stands for side k of stretch s, so stretch 3 owns nodes 6 and 7.
    DisjointSets sides(2 * stretches.size());
    {
        // Uses exact flat coordinates, so edges join even where they refer to different points at
        // equal positions. Only seams within one piece need this; between two pieces the piece
        // itself tells the sides apart.
        std::map<std::pair<double, double>, std::vector<std::size_t>> at_flat_point;
        for (std::size_t s = 0; s < stretches.size(); ++s)
            if (stretches[s].sides[0].piece == stretches[s].sides[1].piece)
                for (int k = 0; k < 2; ++k)
                    for (const Index corner :
                         edges[static_cast<std::size_t>(stretches[s].sides[k].edge)]) {
                        const Vec2 &q = points[static_cast<std::size_t>(corner)];
                        at_flat_point[{q.x(), q.y()}].push_back(2 * s +
                                                                static_cast<std::size_t>(k));
                    }
        for (const auto &[point, touching] : at_flat_point)
            for (const std::size_t a : touching)
                for (const std::size_t b : touching)
                    if (a / 2 != b / 2)
                        sides.unite(static_cast<Index>(a), static_cast<Index>(b));
    }

    std::map<std::size_t, std::size_t> record_of; // seam root → record
    std::vector<SeamRecord> records;
    std::vector<Index> first_edge;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const Stretch &stretch = stretches[s];
        const auto root = static_cast<std::size_t>(seams.find(static_cast<Index>(s)));
        // The first stretch met of each seam creates its record; the others find it through the
        // root.
        auto [it, fresh] = record_of.try_emplace(root, records.size());
        if (fresh) {
            records.push_back({{stretch.sides[0].piece, stretch.sides[1].piece}, {0.0, 0.0}, 0.0});
            first_edge.push_back(stretch.sides[0].edge);
        }
        SeamRecord &record = records[it->second];
        // Side 0 is the first piece's, or within one piece the side of the root's first edge.
        const bool swapped =
            stretch.sides[0].piece == stretch.sides[1].piece &&
            sides.find(static_cast<Index>(2 * s)) != sides.find(static_cast<Index>(2 * root));
        record.lengths[swapped ? 1 : 0] += flat_length(stretch.sides[0].edge);
        record.lengths[swapped ? 0 : 1] += flat_length(stretch.sides[1].edge);
        // Both sides have the same sources up to the grid, so the length on the model is taken
        // from one side only.
        record.length3d += stretch.sides[0].length3d;
        // The lowest side 0 edge of the seam breaks ties between seams of the same two pieces in
        // the sort below.
        first_edge[it->second] = std::min(first_edge[it->second], stretch.sides[0].edge);
    }
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(records[a].pieces[0], records[a].pieces[1], first_edge[a]) <
               std::tie(records[b].pieces[0], records[b].pieces[1], first_edge[b]);
    });
    std::vector<SeamRecord> sorted;
    sorted.reserve(records.size());
    for (const std::size_t r : order)
        sorted.push_back(records[r]);
    return sorted;
}

} // namespace gw
