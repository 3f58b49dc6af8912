#pragma once
/// Cutting a region open along drawn lines without flattening it: the welded region's primary
/// component, split so that every cut runs along mesh edges and opened there, ready to be sent
/// back as a precut unwrap request.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "pipeline/cut_stage.hpp"

#include <optional>
#include <vector>

namespace gw {

/// A region to cut: vertices #N×3 (N ≥ 3), faces #M×3 (M ≥ 1), optional plane points #N×2,
/// and the drawn polylines. Face indices are not checked by the caller.
struct CutMeshInput {
    Vertices vertices;
    Faces faces;
    std::optional<Points2> params;
    CutInput cuts;
};

/// The cut mesh and what the answer reports about it.
struct CutMeshResult {
    Vertices vertices;
    Faces faces;
    Points2 projected;              ///< one plane point per vertex
    std::vector<EdgeKey> cut_edges; ///< ascending
    Index raw_vertex_count = 0;
    Index raw_face_count = 0;
    Index cut_segment_count = 0; ///< 3-D cut segments read
    Fields mesh_cut;             ///< the mesh-cut record, "componentCleanup" last
};

/// Welds the region as an unwrap does, keeps its primary component, and splits and opens it
/// along the polylines (`subdivide_mesh_by_cut_segments`); logs "overlay_cut.start" and
/// "overlay_cut.result". No seam repair, no flattening.
/// Throws std::runtime_error for a face index outside the vertices (no message of the
/// client's own: the caller answers it as an unexpected failure) and for what the cut refuses.
CutMeshResult cut_pattern_mesh(const CutMeshInput &input, const LogSink &log);

} // namespace gw
