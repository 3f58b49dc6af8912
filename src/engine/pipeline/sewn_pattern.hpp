#pragma once
/// A whole pattern in one unwrap: the region is cut along all its seams and darts on its
/// surface (`cut_pattern_mesh` in surface mode), then unwrapped as the precut mesh this makes,
/// each dart sewn on the piece that holds its tip (`plan_sewn_darts`).

#include "cuts/surface_cut.hpp"
#include "pipeline/cut_pattern_mesh.hpp"
#include "pipeline/unwrap_pipeline.hpp"

#include <vector>

namespace gw {

/// The drawn lines of a whole pattern.
struct PatternLines {
    std::vector<SurfacePolyline> seams;
    std::vector<SurfacePolyline> darts; ///< mouth first, tip last
};

/// Cuts `input`'s region along `lines` on its surface (`cut_pattern_mesh` in surface mode) and
/// makes it the precut mesh this gives, with the cut's edges as its precut pairs and "cuts.input"
/// naming the surface mode; its polylines are left empty. Returns the cut, for its traced
/// paths (one per line, in order). Throws as `cut_pattern_mesh` does.
CutMeshResult cut_on_surface_first(UnwrapInput &input, std::vector<SurfacePolyline> lines,
                                   const LogSink &log);

/// Unwraps `region` (its vertices, faces, params and flattening; its cut input
/// is not read) cut along `lines`. Logs what the cut and the unwrap log; "cuts.input" names
/// the surface mode. Throws InputError for a point the surface cut refuses, and "Dart d could
/// not be traced on the region's surface" for a dart whose walk found no way from its first
/// point.
UnwrapResult unwrap_sewn_pattern(UnwrapInput region, PatternLines lines, const LogSink &log,
                                 const LscmFlatteningSource &flattenings = {});

} // namespace gw
