/*
 * Translates the member names of engine records into answer keys by means of constant tables, one
 * per record type. The answer_fields overloads flatten a record with gw::record_fields and pass it
 * through with_answer_keys, which descends into nested records. Log lines take the same path,
 * except that their table is picked by stage name. Values and their order are left as they are;
 * only names change.
 */
#include "service/unwrap/record_keys.hpp"

#include <span>
#include <utility>

namespace gw::service {

namespace {

// One member of a record: its engine name, its answer key and, for a nested record, the keys
// of that record's members.
struct AnswerKey {
    // Both names are views, so they have to point at text that lives as long as the tables, as the
    // literals below do.
    std::string_view engine;
    std::string_view answer;
    // Left empty for plain values; a nested record under an entry without keys is copied with its
    // engine names.
    std::span<const AnswerKey> nested = {};
};

constexpr AnswerKey kCleanupKeys[] = {
    {"input_component_count", "inputComponents"},
    {"kept_face_count", "keptFaces"},
    {"dropped_face_count", "droppedFaces"},
    {"dropped_component_count", "droppedComponents"},
    {"kept_area", "keptArea"},
    {"orientation_component_count", "orientationComponents"},
    {"precut", "precut"},
};

constexpr AnswerKey kSeamRepairKeys[] = {
    {"duplicated_vertex_count", "duplicatedVertices"},
};

// Has to stand after the two tables it refers to for its nested records.
constexpr AnswerKey kMeshCutKeys[] = {
    {"mode", "mode"},
    {"input_vertex_count", "inputVertices"},
    {"input_face_count", "inputFaces"},
    {"subdivided_vertex_count", "subdividedVertices"},
    {"subdivided_face_count", "subdividedFaces"},
    {"output_vertex_count", "outputVertices"},
    {"output_face_count", "outputFaces"},
    {"split_face_count", "splitFaces"},
    {"cut_edge_count", "cutEdges"},
    {"cut_mesh_duplicated_vertex_count", "cutMeshDuplicatedVertices"},
    {"reused_precut_mesh", "reusedPrecutMesh"},
    {"seam_repair", "dartSeamRepair", kSeamRepairKeys},
    {"component_cleanup", "componentCleanup", kCleanupKeys},
};

constexpr AnswerKey kDartOpeningKeys[] = {
    {"paired_edge_count", "pairedEdgeCount"},
    {"min_gap", "minGap"},
    {"mean_gap", "meanGap"},
    {"max_gap", "maxGap"},
};

// The engine stages whose values are a record.
constexpr std::pair<std::string_view, std::span<const AnswerKey>> kRecordStages[] = {
    {"surface.primary_component", kCleanupKeys},
    {"mesh.subdivided_for_cuts", kMeshCutKeys},
    {"overlay_cut.result", kMeshCutKeys},
    {"dart.opening", kDartOpeningKeys},
};

// `values` in their order, each member under its answer key; a name the keys do not list
// keeps its own.
gw::Fields with_answer_keys(const gw::Fields &values, std::span<const AnswerKey> keys) {
    // The result follows the order of the values, not of the table, so table entries can be
    // rearranged without changing an answer.
    gw::Fields out;
    out.reserve(values.size());
    for (const gw::Field &field : values) {
        const AnswerKey *key = nullptr;
        for (const AnswerKey &k : keys)
            if (k.engine == field.name)
                key = &k;
        // A member added to an engine record but not to its table still appears, under its engine
        // name.
        if (key == nullptr) {
            out.push_back(field);
            continue;
        }
        // Recursion needs both a nested record in the value and keys for it in the table. A
        // seam_repair record holding duplicated_vertex_count thus becomes dartSeamRepair holding
        // duplicatedVertices.
        const auto *nested = std::get_if<gw::Fields>(&field.value.data);
        out.push_back({std::string(key->answer), nested && !key->nested.empty()
                                                     ? with_answer_keys(*nested, key->nested)
                                                     : field.value});
    }
    return out;
}

} // namespace

gw::Fields answer_fields(const gw::ComponentCleanup &record) {
    return with_answer_keys(gw::record_fields(record), kCleanupKeys);
}

gw::Fields answer_fields(const gw::MeshCutRecord &record) {
    return with_answer_keys(gw::record_fields(record), kMeshCutKeys);
}

gw::Fields answer_fields(const gw::DartOpeningSummary &record) {
    return with_answer_keys(gw::record_fields(record), kDartOpeningKeys);
}

// Stage names are compared exactly. An empty optional means the stage carries no known record,
// which differs from a known stage with no values: that one gives an empty list.
std::optional<gw::Fields> answer_keyed_log_values(std::string_view stage,
                                                  const gw::Fields &values) {
    for (const auto &[record_stage, keys] : kRecordStages)
        if (record_stage == stage)
            return with_answer_keys(values, keys);
    return std::nullopt;
}

} // namespace gw::service
