#pragma once
/// Cutting a dart's V-shaped notch out of a flat island.
///
/// After flattening (and opening, where needed) the two banks of a dart form a V in the island
/// with the tip at its point. The notch is shown with straight sides by clipping the island's
/// triangles against a triangular wedge from the flattened tip to the two mouth points, pushed
/// out a little beyond the mouth; the wedge's two sides then become part of the outline.

#include "core/mesh.hpp"
#include "darts/dart_geometry.hpp"
#include "planar/primitives.hpp"

#include <array>
#include <optional>
#include <vector>

namespace gw {

/// A dart wedge: mouth corner A, tip, mouth corner B, in the frame of the island's `uv`.
/// Its two sides are A–tip and tip–B; the third side closes the mouth.
using DartWedge = std::array<Vec2, 3>;

/// A planar triangle, corners in order.
using Triangle2 = std::array<Vec2, 3>;

/// The wedge of one flattened island's dart, or none.
///
/// Inputs: `uv` #V×2 flattened coordinates, `projected` #V×2 plane points, `cut_edge_keys` the
/// island's cut edges (local indices), `line` the dart polyline (plane frame).
///
/// The seam groups (`seam_groups`) sorted by progress (`seam_groups_by_progress`) give the
/// mouth group (first) and the tip group (last). A and B are the `uv` points of the two mouth
/// vertices farthest apart (pairs in group order, the first pair of greatest distance wins),
/// the tip is the tip group's mean `uv`. A and B are then pushed away from the tip, each along
/// its own leg (the direction from the tip to it), by max(0.35 × |B − A|, 0.05 × |midpoint −
/// tip|) (when that distance exceeds 1e-12), so the wedge reaches past the island's rim while
/// its sides stay on the legs' lines.
///
/// None when there are no cut edges or segments, fewer than 2 seam groups, a mouth group of
/// one vertex (the mouth is not split), a wedge of area ≤ 1e-10 (tip in line with the mouth)
/// or a corner that is not finite. Throws std::invalid_argument only when `projected` has not
/// #V rows.
std::optional<DartWedge> dart_wedge_triangle(const Points2 &uv, const Points2 &projected,
                                             const EdgeKeySet &cut_edge_keys,
                                             const MeasuredDart &line);

/// An island clipped against a wedge.
struct WedgeClip {
    std::vector<Triangle2> triangles;     ///< the kept triangles, in output order
    std::vector<Index> source_faces;      ///< per kept triangle: the face it is, unchanged
                                          ///< (its corners are the face's `uv` rows), or -1
                                          ///< for a piece of a clipped face
    std::vector<Segment2> boundary_edges; ///< outline of the kept triangles (empty when the
                                          ///< wedge was not usable)
    Index clipped_face_count = 0;         ///< faces that touched the wedge and were cut
};

/// The triangles of `faces` (#F×3 into `uv`, #V×2), treated as independent triangles, minus
/// `wedge`, and the outline of what remains.
///
/// Faces in order: one whose bounding box lies strictly outside the wedge's passes unchanged;
/// one of area ≤ 1e-12 (or with a non-finite corner) near the wedge is dropped; one that does
/// not touch the wedge passes unchanged; one that touches it (boundary contact included) is
/// counted as clipped and replaced by the Delaunay triangles of each polygon of (triangle −
/// wedge) of area > 1e-12 whose interior point that polygon covers, keeping those of area
/// > 1e-12. Then, with the clip tolerance max(span × 1e-8, 1e-8) (span = max(bounding-box
/// diagonal of the output points, 1e-9)), corners are keyed by rounding to it; triangles that
/// are the only two holding an edge key are adjacent, and of several connected pieces only the
/// one of largest area survives (the earliest found on a tie; pieces are found from the lowest
/// triangle up), triangles in output order. The outline is every edge key met exactly once
/// over the survivors' edges (0→1, 1→2, 2→0, tolerance recomputed from the survivors), with
/// the exact endpoints and direction of that occurrence, in order of first occurrence.
///
/// Degenerate input: a wedge that is not a valid polygon, has area ≤ 1e-10 or a non-finite
/// corner, or a failure of the polygon operations, gives every face as its `uv` triangle,
/// no outline and the count 0. Nothing left gives no triangles, no outline and the count.
/// Throws std::invalid_argument only for a face index outside [0, #V).
WedgeClip triangle_soup_minus_dart_wedge(const Points2 &uv, const Faces &faces,
                                         const DartWedge &wedge);

/// The triangles of `faces` (#F×3 into `uv`, #V×2) minus every wedge of `wedges`, as
/// `triangle_soup_minus_dart_wedge` clips against one, except that every piece that remains is
/// kept: notches cut only their wedges out of a piece, never a part of it beside them. A wedge
/// that is not a usable polygon is passed over; a failure of the polygon operations leaves the
/// faces unclipped with no outline.
/// `fill`: triangles added to the piece before its outline is found (listed last, with no
/// source face).
WedgeClip triangle_soup_minus_wedges(const Points2 &uv, const Faces &faces,
                                     const std::vector<DartWedge> &wedges,
                                     const std::vector<Triangle2> &fill = {});

} // namespace gw
