#pragma once
/// Widening a dart that came out of flattening narrower than its target mouth width.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "darts/dart_geometry.hpp"
#include "planar/primitives.hpp"

#include <string_view>
#include <vector>

namespace gw {

/// Number of smoothing passes the opening allows for a piece of `vertex_count` vertices:
/// min(240, max(80, ⌊√vertex_count × 2.5⌋)), enough for the movement to spread across the
/// dart's neighbourhood of a larger piece while keeping the cost bounded.
int dart_opening_pass_count(Index vertex_count);

/// Moves the seam of a dart onto an ideal straight-sided V and lets the surrounding vertices
/// follow.
///
/// Inputs of one island: `uv` #V×2 flattened coordinates, `faces` #F×3 local indices in
/// [0, #V), `projected` #V×2 plane points, `cut_edge_keys` the island's cut edges,
/// `line` the dart polyline (plane frame), `label` the flattening's name (written to
/// the log only), `existing_mouth_gap` the mouth width measured in `uv` (negative or NaN counts
/// as 0; it decides whether the step runs and scales its stopping test, never the targets).
///
/// With target = `target_dart_mouth_width`(polyline length) and opening gap = max(target −
/// existing mouth gap, 0):
/// 1. Seam groups (`seam_groups`) sorted by progress (`seam_groups_by_progress`): the first is
///    the mouth, the last the tip. The axis runs from the tip group's mean `uv` to the mouth
///    group's; perpendicular = the unit axis turned a quarter-turn counter-clockwise.
/// 2. Bank side of each vertex outside the tip group: the sign of the mean `dart_signed_side`
///    of the plane centroids of its faces (values within the seam tolerance left out); with
///    none left, −1 for the lower half of its group (by index) and +1 for the rest.
/// 3. A group at progress p (its first vertex's, clamped to [0, 1]) is placed on the axis at
///    fraction p from the mouth centre, its vertices target × ½ × (1 − p) to either side
///    (side × o × perpendicular); at p ≥ kDartTipProgress they meet on the axis. Of the two
///    orientations o = ±1 the one that moves the seam less (sum of squared moves; −1 only when
///    strictly less) is used. So after the step a seam pair at progress p stands
///    target × (1 − p) apart.
/// 4. Seam vertices land exactly on their targets. Their moves spread to the free vertices
///    (not seam, of degree ≥ 1 in the face edge graph, with `dart_distance` of the plane point
///    ≤ max(0.72 × polyline length, 1e-6)) by damped Jacobi smoothing of the displacement
///    (factor 0.88, `dart_opening_pass_count` passes at most, stopping once the largest change
///    is ≤ opening gap × 1e-6). All other vertices keep their `uv` exactly.
///
/// Returns the opened `uv` (a new array) or, when the step does not run, `uv` unchanged.
/// Degenerate input: no cut edges, no segments, no rows, a polyline length ≤ 1e-12 or not
/// finite, or an opening gap ≤ max(target × 1e-6, 1e-9) return `uv` without a log line. Fewer
/// than 3 seam groups log "dart.opening_skipped" {label, reason "dart-seam-too-short"}; an axis
/// of length ≤ 1e-12 (or not finite) logs {label, reason "flat-dart-axis-collapsed"}; both
/// return `uv` unchanged. A success logs "dart.opening_applied" {label, cut_edges, moved_edges
/// (= cut_edges), seam_vertices, moved_vertices (displacement longer than opening gap × 1e-8),
/// dart_length, existing_mouth_gap (as passed), added_mouth_gap (the opening gap),
/// target_mouth_gap}.
/// Throws std::invalid_argument only for broken preconditions (`projected` not #V rows, a face
/// index outside [0, #V)).
Points2 apply_dart_opening_to_uv(const Points2 &uv, const Faces &faces, const Points2 &projected,
                                 const EdgeKeySet &cut_edge_keys, const MeasuredDart &line,
                                 std::string_view label, double existing_mouth_gap,
                                 const LogSink &log);

} // namespace gw
