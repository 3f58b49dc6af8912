#pragma once
/// Cutting a region open along drawn lines without flattening it: the welded region's primary
/// component, split so that every cut runs along mesh edges and opened there, ready to be sent
/// back as a precut unwrap request.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "cuts/surface_cut.hpp"
#include "mesh/components.hpp"
#include "mesh/weld_vertices.hpp"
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
    CutInput cuts;                                  ///< the lines of the plane mode
    CutMode mode = CutMode::plane;                  ///< how the lines become cut edges
    std::vector<SurfacePolyline> surface_polylines; ///< the lines of the surface mode, whose
                                                    ///< faces index `faces`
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
    MeshCutRecord mesh_cut;      ///< with the component cleanup
    /// Surface mode only: per line, the walked path as 3-D points.
    std::vector<std::vector<Vec3>> traced_paths;
    /// Surface mode only: the plane point of each point of `traced_paths`.
    std::vector<std::vector<Vec2>> traced_plane_points;
};

/// A region welded as an unwrap welds it, and its primary component.
struct WeldedCutRegion {
    WeldedMesh welded;
    /// Empty, with a cleanup record of zeros, when no face survived the weld (the welded
    /// arrays are then moved here).
    PrimaryComponent primary;
};

/// The first steps of `cut_pattern_mesh`, with their log lines: the face check, the weld and
/// the primary component. Throws as `cut_pattern_mesh` does for a face index outside the
/// vertices.
WeldedCutRegion weld_cut_region(const CutMeshInput &input, const LogSink &log);

/// Welds the region as an unwrap does (`weld_cut_region`), keeps its primary component, and
/// splits and opens it
/// along the polylines (`subdivide_mesh_by_cut_segments`); logs "overlay_cut.start" and
/// "overlay_cut.result". No seam repair, no flattening.
///
/// In surface mode the lines are walked over the primary component instead
/// (`cut_surface_along_polylines`; a face a point names is taken through the weld when it
/// survived it, else the point is placed by distance), the split mesh is opened along exactly
/// the edges the walk made (`cut_mesh`), and new vertices get plane points interpolated in the
/// face they were added in. Its record is that of an opened mesh in surface mode;
/// `cut_segment_count` counts the segments between consecutive points. Throws InputError for a
/// point the surface cut refuses. Throws std::runtime_error for a face index outside the vertices
/// (no message of the client's own: the caller answers it as an unexpected failure) and for what
/// the cut refuses.
CutMeshResult cut_pattern_mesh(const CutMeshInput &input, const LogSink &log);

} // namespace gw
