/*
 * Joins drawn seams and darts into one list, cuts the region along it, and hands the resulting
 * mesh to the general unwrap as precut input; only list order tells darts from seams afterwards.
 */
#include "pipeline/sewn_pattern.hpp"

#include "core/errors.hpp"

#include <string>
#include <utility>

namespace gw {

CutMeshResult cut_on_surface_first(UnwrapInput &input, std::vector<SurfacePolyline> lines,
                                   const LogSink &log) {
    CutMeshInput cut_input;
    cut_input.vertices = std::move(input.vertices);
    cut_input.faces = std::move(input.faces);
    cut_input.params = std::move(input.params);
    cut_input.mode = CutMode::surface;
    cut_input.surface_polylines = std::move(lines);
    CutMeshResult cut = cut_pattern_mesh(cut_input, log);
    // Moved out of `cut`, so the caller gets it back for its traced paths and cut edges, not for
    // its mesh.
    input.vertices = std::move(cut.vertices);
    input.faces = std::move(cut.faces);
    input.params = std::move(cut.projected);
    input.precut = true;
    input.cuts = {};
    input.cuts.mode = CutMode::surface;
    for (const EdgeKey &e : cut.cut_edges)
        input.cuts.precut_edges.push_back({e.a, e.b});
    return cut;
}

UnwrapResult unwrap_sewn_pattern(UnwrapInput region, PatternLines lines, const LogSink &log,
                                 const LscmFlatteningSource &flattenings) {
    // Taken before the move below empties `lines.seams`; it is where the darts start in the joined
    // list.
    const std::size_t seam_count = lines.seams.size();
    std::vector<SurfacePolyline> all = std::move(lines.seams);
    for (SurfacePolyline &dart : lines.darts)
        all.push_back(std::move(dart));
    UnwrapInput input = std::move(region);
    CutMeshResult cut = cut_on_surface_first(input, std::move(all), log);
    input.sew_darts = true;
    input.darts.clear();
    // With 3 seams and 2 darts, paths 3 and 4 become darts 0 and 1.
    for (std::size_t d = 0; seam_count + d < cut.traced_paths.size(); ++d) {
        std::vector<Vec3> &path = cut.traced_paths[seam_count + d];
        // A path under two points has no step to match against bank edges.
        if (path.size() < 2)
            throw InputError("Dart " + std::to_string(d) +
                             " could not be traced on the region's surface");
        input.darts.push_back({std::move(path)});
    }
    return unwrap_pattern(input, log, flattenings);
}

} // namespace gw
