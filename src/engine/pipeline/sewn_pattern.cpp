#include "pipeline/sewn_pattern.hpp"

#include "core/errors.hpp"
#include "pipeline/cut_pattern_mesh.hpp"

#include <string>
#include <utility>

namespace gw {

UnwrapResult unwrap_sewn_pattern(UnwrapInput region, PatternLines lines, const LogSink &log,
                                 const LscmFlatteningSource &flattenings) {
    CutMeshInput cut_input;
    cut_input.vertices = std::move(region.vertices);
    cut_input.faces = std::move(region.faces);
    cut_input.params = std::move(region.params);
    cut_input.mode = CutMode::surface;
    const std::size_t seam_count = lines.seams.size();
    cut_input.surface_polylines = std::move(lines.seams);
    for (SurfacePolyline &dart : lines.darts)
        cut_input.surface_polylines.push_back(std::move(dart));
    CutMeshResult cut = cut_pattern_mesh(cut_input, log);

    UnwrapInput input = std::move(region);
    input.vertices = std::move(cut.vertices);
    input.faces = std::move(cut.faces);
    input.params = std::move(cut.projected);
    input.precut = true;
    input.cuts = {};
    input.cuts.mode = CutMode::surface;
    for (const EdgeKey &e : cut.cut_edges)
        input.cuts.precut_edges.push_back({e.a, e.b});
    input.sew_darts = true;
    input.darts.clear();
    for (std::size_t d = 0; seam_count + d < cut.traced_paths.size(); ++d) {
        std::vector<Vec3> &path = cut.traced_paths[seam_count + d];
        if (path.size() < 2)
            throw InputError("Dart " + std::to_string(d) +
                             " could not be traced on the region's surface");
        input.darts.push_back({std::move(path)});
    }
    return unwrap_pattern(input, log, flattenings);
}

} // namespace gw
