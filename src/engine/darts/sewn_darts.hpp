#pragma once
/// Darts as a sewer sews them: each dart cut on the surface is found again on its flattened
/// piece by its two banks, and gets a V notch whose two straight legs run from the tip to the
/// piece's rim at the same length, at least the dart's target mouth width.
///
/// A dart's banks are found by walking the piece's outline from the tip (the one vertex the two
/// banks share) both ways, step by step along the dart's traced path: the positions must match
/// the path's points exactly, as the cut copied them. The legs are chosen, not the flattening
/// changed: the V starts through the two copies of the mouth and its sides turn as little as
/// makes them reach the rim at the same distance from the tip. The gap beside a leg where a
/// bank bows away from it is filled (`notch_fill`), the flesh where one bows into the V is
/// clipped, so both legs are straight. Banks that overlap (no gap) are taken whole instead.

#include "core/mesh.hpp"
#include "darts/wedge_clipping.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gw {

/// A dart as the surface cut traced it: its path's points, mouth first, tip last.
struct TracedDart {
    std::vector<Vec3> path;
};

/// Sum of the lengths of a path's steps.
double path_length(const std::vector<Vec3> &path);

/// Why a dart could not be sewn on a piece.
enum class DartTrouble {
    none,
    not_here,  ///< its tip is not on this piece
    split_tip, ///< its tip lies on the rim or on another cut: it cuts like a seam
    no_mouth,  ///< it does not reach the piece's rim: only a slit
    crossed,   ///< its banks are not whole: it crosses a seam or another dart
    no_legs,   ///< no pair of equal straight legs reaches the rim
};

/// The two banks of a dart on one piece: local vertex chains from the tip to each copy of the
/// mouth vertex. `banks[0]` lies on the side a walk along the piece's outline in its faces'
/// corner order takes first from the tip.
struct DartBanks {
    std::array<std::vector<Index>, 2> banks;
};

/// The piece's outline as directed edges in its faces' corner order, with each vertex's edge
/// out and edge in (−1: none, −2: more than one).
struct OutlineWalk {
    std::vector<std::pair<Index, Index>> edges;
    std::vector<Index> next; ///< per local vertex: the outline vertex after it
    std::vector<Index> previous;
};

/// `edges` (directed outline edges of a piece of `vertex_count` vertices) as a walk.
OutlineWalk outline_walk(std::vector<std::pair<Index, Index>> edges, Index vertex_count);

/// The banks of `dart` on a piece with 3-D positions `vertices` (#V×3, local) and outline
/// `walk`, or why there are none.
std::pair<DartTrouble, DartBanks> find_dart_banks(const TracedDart &dart, const Vertices &vertices,
                                                  const OutlineWalk &walk);

/// A dart's notch on its flattened piece.
struct SewnDart {
    DartWedge wedge;          ///< far corner, tip, far corner: clipped out of the piece
    Vec2 tip;                 ///< the tip, flat
    std::array<Vec2, 2> ends; ///< where each leg meets the rim (banks[0]'s side first)
    double leg_length = 0.0;  ///< the flat length of both legs
    double mouth_width = 0.0; ///< |ends[0] − ends[1]|
    /// The flattening left no gap between the banks (they cross or overlap: the surface has
    /// too much to lie flat there), so the V takes both banks whole.
    bool banks_overlap = false;
};

/// The equal-leg notch of a dart with `banks` on a piece flattened to `uv`, whose outline is
/// `walk` and the sign of whose flat area is `orientation`, at least `target_width` wide at the
/// mouth and never narrower than the banks' own opening: of the pairs of side angles (each within
/// 0.6 rad of its start, sampled) whose legs reach the rim (or the mouth's closing edge) at one
/// length, the one that turns the sides least. None when no such notch exists (no rim within reach
/// of the V, or legs that cannot be made equal within 1e-7 of their length).
std::optional<SewnDart> equal_leg_notch(const Points2 &uv, const OutlineWalk &walk,
                                        double orientation, const DartBanks &banks,
                                        double target_width);

/// The parts of a dart's natural gap (between its banks, closed across the mouth) that lie
/// outside every notch of its piece (`wedges`), as triangles of the piece's `orientation` (the
/// sign of its flat area): filled in, so that the outline runs along the notches' straight
/// legs. Empty when the gap is no polygon the geometry operations can take.
std::vector<Triangle2> notch_fill(const Points2 &uv, const DartBanks &banks,
                                  const std::vector<DartWedge> &wedges, double orientation);

/// The distances between a dart's banks in the flat piece, per step of its path (midpoint to
/// midpoint), mouth first: how far the flattening itself opened it.
std::vector<double> bank_gaps(const Points2 &uv, const DartBanks &banks);

} // namespace gw
