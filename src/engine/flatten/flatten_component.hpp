#pragma once
/// Flattening one island of a mesh into pattern coordinates, and the rest shape of one face.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "mesh/edge_table.hpp"

#include <functional>
#include <string_view>

namespace gw {

/// The name log records give the conformal flattening: "algorithm" of "component.lscm_ok", and
/// "label" of the unwrap's dart-opening lines, for either `Flattening` (both start from it).
inline constexpr std::string_view kLscmLogName = "libigl-lscm";

/// Flattens one connected island by LSCM with two pinned boundary vertices and rescales the
/// result to the island's 3-D surface area; falls back to a copy of `projected` whenever the
/// result is unusable. Never throws for geometry; the log tells a flattening from a fallback.
///
/// Inputs: `vertices` #V×3 (model units), `faces` #F×3 with indices in [0, #V), `projected`
/// #V×2 planar reference coordinates (row i for vertex i). Output #V×2, row i for vertex i.
///
/// Steps:
/// 1. L = `boundary_loop`(faces). Fewer than 2 entries: fallback "boundary-too-small".
/// 2. Pins (loop[i], loop[j]) from `farthest_loop_pair`(L, projected): the first pair in row
///    order at the largest distance of their `projected` points; both the first loop vertex
///    when every distance is zero. Targets are their own `projected` points.
/// 3. `solve_lscm` with those pins. Vertices that no face uses are held at their `projected`
///    point (they have no energy; see `solve_lscm`). An LscmError (for instance the one pin
///    of an island whose `projected` points all coincide, or a matrix that is not positive
///    definite) gives the fallback "lscm-exception" with its text.
/// 4. Any non-finite coordinate: fallback "lscm-nonfinite".
/// 5. area_3d = Σ `triangle_area_3d`, area_2d = Σ `triangle_area_2d` of the result over the
///    faces; when both are > 1e-12 every coordinate is multiplied by sqrt(area_3d / area_2d)
///    (about the origin of the `projected` frame; no other motion).
/// 6. span_x, span_y = max − min of each coordinate over all rows; when the smaller is
///    ≤ max(0.001 × the larger, 1e-6): fallback "lscm-nearly-1d".
/// 7. post_area = Σ `triangle_area_2d` of the rescaled result; when post_area /
///    max(span_x · span_y, 1e-12) ≤ 0.0001: fallback "lscm-low-area".
/// 8. Success.
///
/// Log stages through `log` (keys in this order; vertices = #V, faces = #F):
/// - "component.projected_fallback": reason, then "error" (only for "lscm-exception"),
///   vertices, faces, then span_x, span_y ("lscm-nearly-1d") or area_ratio ("lscm-low-area").
/// - "component.lscm_ok": algorithm (`kLscmLogName`), vertices, faces, boundary (loop length),
///   area_3d, area_2d (= post_area), span_x, span_y.
///
/// Throws std::invalid_argument only for broken preconditions (`projected` not #V×2 or a face
/// index outside [0, #V)).
Points2 flatten_component_lscm(const Vertices &vertices, const Faces &faces,
                               const Points2 &projected, const LogSink &log);

/// The same, with the edge table of `faces` at hand (built only when asked for).
Points2 flatten_component_lscm(const Vertices &vertices, const Faces &faces,
                               const FaceEdgesOnDemand &edges, const Points2 &projected,
                               const LogSink &log);

/// Where a caller gets the flattening of an island (arrays as for `flatten_component_lscm`,
/// the edge table of the faces at hand): that function's result and log lines, computed now or
/// kept from an earlier call with equal arrays. Empty: `flatten_component_lscm` is called.
using LscmFlatteningSource = std::function<Points2(
    const Vertices &, const Faces &, const FaceEdgesOnDemand &, const Points2 &, const LogSink &)>;

/// Lays the 3-D triangle (a, b, c) flat without distortion: a → (0, 0), b → (|ab|, 0), c →
/// (x, y) with x = (|ac|² + |ab|² − |bc|²) / (2·|ab|) and y = sqrt(max(|ac|² − x², 0)) ≥ 0, so
/// the flat triangle turns counter-clockwise (or is degenerate) whatever the 3-D winding. When
/// |ab| ≤ 1e-9 all three rows are (0, 0). Rows are the corners a, b, c.
Eigen::Matrix<double, 3, 2, Eigen::RowMajor> triangle_local_uv(const Vec3 &a, const Vec3 &b,
                                                               const Vec3 &c);

} // namespace gw
