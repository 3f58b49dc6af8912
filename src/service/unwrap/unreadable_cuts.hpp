#pragma once
/// Failing a request whose cut lines could not all be read where the engine would first have
/// needed them. The whole body is read before the engine runs, yet such a request fails only
/// at that step, so that its log shows the steps before, as for a failure of the step itself.

#include "pipeline/cut_pattern_mesh.hpp"
#include "pipeline/unwrap_pipeline.hpp"
#include "service/unwrap/unwrap_request.hpp"

namespace gw::service {

/// Throws the unreadable value of `read` for an unwrap of `input`, after the log lines the
/// unwrap writes before it needs that value: for a polyline point, those of the surface
/// preparation (`gw::prepare_unwrap_surface`); for a pair of a precut request, "cuts.input"
/// too. A failure of those steps (a region that collapses in the weld) comes first. Returns
/// without a word when `read` has no unreadable value the request needs.
void fail_unreadable_unwrap_cuts(const gw::UnwrapInput &input, const ReadCutInput &read,
                                 const gw::LogSink &log);

/// The same for a cut request: its unreadable polyline point after the face check, the weld
/// and the primary component (`gw::weld_cut_region`) and their log lines.
void fail_unreadable_cut_lines(const gw::CutMeshInput &input, const ReadCutInput &read,
                               const gw::LogSink &log);

} // namespace gw::service
