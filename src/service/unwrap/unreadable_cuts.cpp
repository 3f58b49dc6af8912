/*
 * Replays the engine's early steps on the request and then throws the read error that `read`
 * carries, so a polyline point fails before a precut pair.
 */
#include "service/unwrap/unreadable_cuts.hpp"

namespace gw::service {

void fail_unreadable_unwrap_cuts(const gw::UnwrapInput &input, const ReadCutInput &read,
                                 const gw::LogSink &log) {
    const bool pairs_unreadable = input.precut && read.unreadable_precut_edges;
    if (!read.unreadable_polylines && !pairs_unreadable)
        return;
    const gw::PreparedSurface surface = gw::prepare_unwrap_surface(input, log);
    if (read.unreadable_polylines)
        throw *read.unreadable_polylines;
    // Every polyline was readable if this line is reached, so the segments can be computed and
    // logged before the pair fails.
    gw::log_cut_input(gw::polyline_segments(input.cuts, surface.vertices), input.cuts.mode, log);
    throw *read.unreadable_precut_edges;
}

void fail_unreadable_cut_lines(const gw::CutMeshInput &input, const ReadCutInput &read,
                               const gw::LogSink &log) {
    if (!read.unreadable_polylines)
        return;
    (void)gw::weld_cut_region(input, log);
    throw *read.unreadable_polylines;
}

} // namespace gw::service
