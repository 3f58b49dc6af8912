/*
 * Welds a region, keeps one component of it and splits that component along the drawn polylines,
 * returning the opened mesh with a plane point for each vertex. The cut is made in the plane, so
 * plane points must exist first: the caller's own, carried through the weld, or else a projection
 * into a best-fit plane. The segments are built after the component is chosen, because their
 * fallback plane is fitted to the vertices that remain.
 */
#include "pipeline/cut_pattern_mesh.hpp"

#include "core/tolerance.hpp"
#include "cuts/subdivide.hpp"
#include "mesh/components.hpp"
#include "mesh/weld_vertices.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <stdexcept>

namespace gw {

CutMeshResult cut_pattern_mesh(const CutMeshInput &input, const LogSink &log) {
    const Index n = input.vertices.rows();
    if (!indices_within(input.faces, n))
        throw std::runtime_error("a face refers to a vertex outside the vertex list");
    ENGINE_ASSERT(!input.params || input.params->rows() == n);

    CutMeshResult result;
    result.raw_vertex_count = n;
    result.raw_face_count = input.faces.rows();

    WeldedMesh welded =
        weld_vertices(input.vertices, input.faces, input.params ? &*input.params : nullptr,
                      WeldGrid{kUnwrapWeldStep});
    // The weld receives a null pointer when there are no params, so its plane points are used only
    // when they were sent.
    Points2 projected =
        input.params ? std::move(welded.plane_points) : local_projection(welded.vertices).projected;
    PrimaryComponent primary;
    if (welded.faces.rows() > 0) {
        primary = retain_primary_mesh_component(welded.vertices, welded.faces, projected, log);
    } else {
        // Nothing survived the weld: there is nothing to orient or cut.
        primary = {std::move(welded.vertices),
                   std::move(welded.faces),
                   std::move(projected),
                   {{"inputComponents", Index{0}},
                    {"keptFaces", Index{0}},
                    {"droppedFaces", Index{0}},
                    {"droppedComponents", Index{0}},
                    {"orientationComponents", Index{0}}}};
    }

    const PolylineSegments segments = polyline_segments(input.cuts, primary.vertices);
    result.cut_segment_count = static_cast<Index>(segments.segments_3d.size());
    emit(log, "overlay_cut.start",
         {{"raw_vertices", n},
          {"raw_faces", result.raw_face_count},
          {"welded_vertices", static_cast<Index>(primary.vertices.rows())},
          {"welded_faces", static_cast<Index>(primary.faces.rows())},
          {"cut_segments", result.cut_segment_count}});

    SubdividedMesh cut = subdivide_mesh_by_cut_segments(
        primary.vertices, primary.faces, primary.projected, segments.segments_2d, log);
    result.mesh_cut = std::move(cut.mesh_cut);
    // Appended before the log call, so the logged record and the returned one hold the same
    // fields.
    result.mesh_cut.push_back({"componentCleanup", std::move(primary.cleanup)});
    emit(log, "overlay_cut.result", result.mesh_cut);

    result.vertices = std::move(cut.vertices);
    result.faces = std::move(cut.faces);
    result.projected = std::move(cut.projected);
    result.cut_edges.assign(cut.cut_edge_keys.begin(), cut.cut_edge_keys.end());
    // Gives the ascending order the result promises, whatever order the key set iterates in.
    std::sort(result.cut_edges.begin(), result.cut_edges.end());
    return result;
}

} // namespace gw
