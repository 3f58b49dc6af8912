#include "core/counter_records.hpp"

namespace gw {

Fields record_fields(const ComponentCleanup &record) {
    Fields out = {{"inputComponents", record.input_component_count},
                  {"keptFaces", record.kept_face_count},
                  {"droppedFaces", record.dropped_face_count},
                  {"droppedComponents", record.dropped_component_count}};
    if (record.kept_area)
        out.push_back({"keptArea", *record.kept_area});
    out.push_back({"orientationComponents", record.orientation_component_count});
    if (record.precut)
        out.push_back({"precut", true});
    return out;
}

Fields record_fields(const MeshCutRecord &record) {
    Fields out;
    if (record.surface_mode)
        out.push_back({"mode", "surface"});
    out.push_back({"inputVertices", record.input_vertex_count});
    out.push_back({"inputFaces", record.input_face_count});
    if (record.opened) {
        out.push_back({"subdividedVertices", record.subdivided_vertex_count});
        out.push_back({"subdividedFaces", record.subdivided_face_count});
    }
    out.push_back({"outputVertices", record.output_vertex_count});
    out.push_back({"outputFaces", record.output_face_count});
    out.push_back({"splitFaces", record.split_face_count});
    out.push_back({"cutEdges", record.cut_edge_count});
    out.push_back({"cutMeshDuplicatedVertices", record.cut_mesh_duplicated_vertex_count});
    if (record.reused_precut_mesh)
        out.push_back({"reusedPrecutMesh", true});
    if (record.seam_repair_duplicated_vertex_count)
        out.push_back({"dartSeamRepair", Fields{{"duplicatedVertices",
                                                 *record.seam_repair_duplicated_vertex_count}}});
    if (record.component_cleanup)
        out.push_back({"componentCleanup", record_fields(*record.component_cleanup)});
    return out;
}

Fields record_fields(const DartOpeningSummary &record) {
    return {{"pairedEdgeCount", record.paired_edge_count},
            {"minGap", record.min_gap},
            {"meanGap", record.mean_gap},
            {"maxGap", record.max_gap}};
}

} // namespace gw
