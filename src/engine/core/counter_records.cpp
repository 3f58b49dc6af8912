/*
 * Flattens counter structs into ordered name–value lists for logging. Entries are appended in
 * output order, and a part that does not apply is omitted rather than written as null. The cut
 * record embeds the cleanup record by calling that overload, so a change to the cleanup form also
 * shows there.
 */
#include "core/counter_records.hpp"

namespace gw {

Fields record_fields(const ComponentCleanup &record) {
    Fields out = {{"input_component_count", record.input_component_count},
                  {"kept_face_count", record.kept_face_count},
                  {"dropped_face_count", record.dropped_face_count},
                  {"dropped_component_count", record.dropped_component_count}};
    // Tests presence, not value: an area of 0.0 is still logged.
    if (record.kept_area)
        out.push_back({"kept_area", *record.kept_area});
    out.push_back({"orientation_component_count", record.orientation_component_count});
    if (record.precut)
        out.push_back({"precut", true});
    return out;
}

Fields record_fields(const MeshCutRecord &record) {
    Fields out;
    if (record.surface_mode)
        out.push_back({"mode", "surface"});
    out.push_back({"input_vertex_count", record.input_vertex_count});
    out.push_back({"input_face_count", record.input_face_count});
    // Depends on the flag alone, so an opened mesh reports its subdivided counts even when they
    // are 0.
    if (record.opened) {
        out.push_back({"subdivided_vertex_count", record.subdivided_vertex_count});
        out.push_back({"subdivided_face_count", record.subdivided_face_count});
    }
    out.push_back({"output_vertex_count", record.output_vertex_count});
    out.push_back({"output_face_count", record.output_face_count});
    out.push_back({"split_face_count", record.split_face_count});
    out.push_back({"cut_edge_count", record.cut_edge_count});
    out.push_back({"cut_mesh_duplicated_vertex_count", record.cut_mesh_duplicated_vertex_count});
    if (record.reused_precut_mesh)
        out.push_back({"reused_precut_mesh", true});
    // A count of 0 still yields the nested record, which keeps a repair that duplicated nothing
    // distinct from one that never ran.
    if (record.seam_repair_duplicated_vertex_count)
        out.push_back({"seam_repair", Fields{{"duplicated_vertex_count",
                                              *record.seam_repair_duplicated_vertex_count}}});
    // Nested under its own key, so its `precut` stays apart from `reused_precut_mesh` above.
    if (record.component_cleanup)
        out.push_back({"component_cleanup", record_fields(*record.component_cleanup)});
    return out;
}

Fields record_fields(const DartOpeningSummary &record) {
    // All four entries are written even without pairs; a `paired_edge_count` of 0 tells such zero
    // gaps from measured ones.
    return {{"paired_edge_count", record.paired_edge_count},
            {"min_gap", record.min_gap},
            {"mean_gap", record.mean_gap},
            {"max_gap", record.max_gap}};
}

} // namespace gw
