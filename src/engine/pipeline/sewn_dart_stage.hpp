#pragma once
/// The dart step of an unwrap whose seams and darts were cut on the surface: each island finds
/// the darts whose tip it holds, gives each an equal-leg notch (`equal_leg_notch`), clips all
/// its notches out at once and reports its darts, outline edge kinds and troubles.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "darts/sewn_darts.hpp"
#include "flatten/arap.hpp"
#include "pipeline/cut_stage.hpp"
#include "pipeline/piece_record.hpp"

#include <array>
#include <set>
#include <vector>

namespace gw {

/// One island's darts, planned on its flat map.
struct SewnIslandPlan {
    struct Dart {
        std::size_t dart = 0; ///< in request order
        DartBanks banks;
        SewnDart notch;
    };
    std::vector<Dart> sewn;
    /// Darts of this island left as cut (their banks stay as outline), with the reason told.
    std::vector<PieceWarning> warnings;
    std::vector<double> gaps; ///< natural bank gaps of the sewn darts
    OutlineWalk outline;      ///< the island's outline, local vertices
    double orientation = 1.0; ///< the sign of the island's flat area
};

/// Every step of every dart's traced path, by the 3-D points of its ends: an outline edge made
/// of such a step is a dart's bank (or leg), not a seam. Found once per request.
class DartSteps {
public:
    explicit DartSteps(const std::vector<TracedDart> &darts);
    bool holds(const Vec3 &a, const Vec3 &b) const;
    bool empty() const { return steps_.empty(); }

private:
    std::set<std::array<double, 6>> steps_;
};

/// The island's cut edges (local keys) that are steps of a dart's path: its banks.
EdgeKeySet dart_bank_edges(const Vertices &vertices, const EdgeKeySet &island_cut_keys,
                           const DartSteps &steps);

/// Plans the darts of one island flattened to `uv` (local `faces`, 3-D `vertices`): a dart
/// belongs to the island that holds its tip. `outline_edges`: the island's outline
/// (`boundary_edges` of its faces). `darts_found[d]` is set for each dart this island
/// holds. Logs "dart.sewn" per sewn dart and "dart.unsewn" {dart, reason} for the others.
SewnIslandPlan plan_sewn_darts(const Points2 &uv, const Vertices &vertices,
                               std::vector<std::pair<Index, Index>> outline_edges,
                               const std::vector<TracedDart> &darts, std::vector<bool> &darts_found,
                               const LogSink &log);

/// The darts of one island (`vertices`, `outline_edges` as for `plan_sewn_darts`, none of
/// `darts_found`) held open for the refinement: each V as wide as `start` (the island's flat
/// map before refinement) opens it, and at least its target mouth width. Held so, its banks
/// are the notch's legs, and the notch takes nothing of the rim or seam beside its mouth.
/// Darts whose banks cross in `start` are left out.
std::vector<HeldDart> darts_held_open(const Points2 &start, const Vertices &vertices,
                                      std::vector<std::pair<Index, Index>> outline_edges,
                                      const std::vector<TracedDart> &darts,
                                      const std::vector<bool> &darts_found);

/// The darts of a plan whose banks overlap, to be held open at their target mouth width
/// (`vertices` the island's 3-D positions, for the banks' lengths).
std::vector<HeldDart> darts_to_open(const SewnIslandPlan &plan, const Vertices &vertices);

/// The darts of a plan whose banks overlap.
std::size_t overlapping_darts(const SewnIslandPlan &plan);

/// Tells `after`'s piece of each dart `before` had overlapping, which `after` holds open: it
/// still lies on a saddle, and the fabric around it stretches.
void tell_reopened(const SewnIslandPlan &before, SewnIslandPlan &after);

/// Moves a plan's flat points by `shift` (the island's layout translation).
void shift_plan(SewnIslandPlan &plan, const Vec2 &shift);

/// Appends the island (its `uv` already laid out, `first_point` where its rows start in
/// `output.points`) minus its notches to `output`, with its outline edges; seam and dart edges
/// are also cut edges. Fills `piece` with the island's darts and the kind of each outline
/// edge; logs "dart.wedge_clipped" when there was a notch to clip.
void emit_sewn_island(const Points2 &uv, const Faces &faces, const Vertices &vertices,
                      const EdgeKeySet &island_cut_keys, const std::vector<TracedDart> &darts,
                      const DartSteps &steps, const SewnIslandPlan &plan, Index island_index,
                      Index first_point, double diagonal, PatternOutput &output, PieceRecord &piece,
                      const LogSink &log);

/// The piece record of an island emitted by the one-dart stage (its outline edges from
/// `first_edge` and cut edges from `first_cut` in `output`; its points from `first_point`, one
/// per row of `vertices`): cut edges are dart legs when it has a `wedge`, seams otherwise, the
/// other outline edges rims; the wedge's legs make its one dart (index 0), `length3d` long on
/// the model.
PieceRecord one_dart_piece_record(const PatternOutput &output, std::size_t first_edge,
                                  std::size_t first_cut, Index first_point,
                                  const Vertices &vertices, const std::optional<DartWedge> &wedge,
                                  double length3d, double diagonal);

} // namespace gw
