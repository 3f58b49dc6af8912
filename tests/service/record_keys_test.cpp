/*
 * Checks how records are turned into named fields: which keys an answer shows, in what order, and
 * which are left out when they do not apply. The sample records build on one another, from a plain
 * component cleanup to a precut one to a mesh record that carries it, so changing the first shifts
 * what several tests expect. The last test starts from record_fields and expects renaming by stage
 * to give the same JSON text as answer_fields.
 */
#include "service/unwrap/record_keys.hpp"

#include "service/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw::service {
namespace {

// Reads the top level only: a nested record adds its own name, such as componentCleanup, but not
// the keys inside it.
std::vector<std::string> names(const Fields &fields) {
    std::vector<std::string> out;
    for (const Field &field : fields)
        out.push_back(field.name);
    return out;
}

// Members not named here keep their defaults, which is why its answer has no keptArea and shows
// droppedFaces as 0.
const ComponentCleanup kOneComponent{.input_component_count = 1, .kept_face_count = 4};

ComponentCleanup precut_cleanup() {
    ComponentCleanup precut = kOneComponent;
    precut.precut = true;
    return precut;
}

// Sets the parts that bring in optional keys: the flag appears as reusedPrecutMesh, the count of 2
// as duplicatedVertices inside dartSeamRepair, and the cleanup under componentCleanup.
MeshCutRecord reused_precut_mesh() {
    MeshCutRecord reused{.input_vertex_count = 3, .output_vertex_count = 3};
    reused.reused_precut_mesh = true;
    reused.seam_repair_duplicated_vertex_count = 2;
    reused.component_cleanup = precut_cleanup();
    return reused;
}

// Each variant of a record comes under its answer keys in one fixed order, without what does
// not apply to it.
TEST(AnswerFields, KeysComeInTheirOrderWithoutWhatDoesNotApply) {
    ComponentCleanup chosen = kOneComponent;
    // keptArea is expected between droppedComponents and orientationComponents, so an optional key
    // has a fixed place and is not simply appended.
    chosen.kept_area = 2.5;
    const MeshCutRecord unchanged{.input_vertex_count = 3, .output_vertex_count = 3};
    MeshCutRecord surface = unchanged;
    surface.surface_mode = true;
    surface.opened = true;
    surface.component_cleanup = kOneComponent;

    // Counts stay listed when they are zero: the unchanged record has no split faces or cut edges,
    // yet both keys are expected.
    const std::vector<std::string> cut_keys = {
        "inputVertices", "inputFaces", "outputVertices",           "outputFaces",
        "splitFaces",    "cutEdges",   "cutMeshDuplicatedVertices"};
    struct Case {
        const char *name;
        Fields fields;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"one component",
         answer_fields(kOneComponent),
         {"inputComponents", "keptFaces", "droppedFaces", "droppedComponents",
          "orientationComponents"}},
        {"chosen component",
         answer_fields(chosen),
         {"inputComponents", "keptFaces", "droppedFaces", "droppedComponents", "keptArea",
          "orientationComponents"}},
        {"precut cleanup",
         answer_fields(precut_cleanup()),
         {"inputComponents", "keptFaces", "droppedFaces", "droppedComponents",
          "orientationComponents", "precut"}},
        {"nothing cut", answer_fields(unchanged), cut_keys},
        {"cut on the surface",
         answer_fields(surface),
         {"mode", "inputVertices", "inputFaces", "subdividedVertices", "subdividedFaces",
          "outputVertices", "outputFaces", "splitFaces", "cutEdges", "cutMeshDuplicatedVertices",
          "componentCleanup"}},
        {"precut mesh",
         answer_fields(reused_precut_mesh()),
         {"inputVertices", "inputFaces", "outputVertices", "outputFaces", "splitFaces", "cutEdges",
          "cutMeshDuplicatedVertices", "reusedPrecutMesh", "dartSeamRepair", "componentCleanup"}},
        {"dart opening",
         answer_fields(DartOpeningSummary{}),
         {"pairedEdgeCount", "minGap", "meanGap", "maxGap"}},
    };
    // Whole lists are compared, so an extra, missing or swapped key fails, and the remaining cases
    // still run.
    for (const Case &c : cases)
        EXPECT_EQ(names(c.fields), c.keys) << c.name;

    // Nested records come under their own answer keys, and values are kept.
    EXPECT_EQ(json_safe(answer_fields(reused_precut_mesh())).dump(),
              R"({"inputVertices":3,"inputFaces":0,"outputVertices":3,"outputFaces":0,)"
              R"("splitFaces":0,"cutEdges":0,"cutMeshDuplicatedVertices":0,)"
              R"("reusedPrecutMesh":true,"dartSeamRepair":{"duplicatedVertices":2},)"
              R"("componentCleanup":{"inputComponents":1,"keptFaces":4,"droppedFaces":0,)"
              R"("droppedComponents":0,"orientationComponents":0,"precut":true}})");
    EXPECT_EQ(json_safe(answer_fields(chosen))["keptArea"], 2.5);
    EXPECT_EQ(json_safe(answer_fields(surface))["mode"], "surface");
}

// Every member a record can log has an answer key: none keeps its engine name.
TEST(AnswerFields, EveryMemberIsRenamed) {
    MeshCutRecord everything = reused_precut_mesh();
    everything.surface_mode = true;
    everything.opened = true;
    // The arrow needs component_cleanup to hold a value, which reused_precut_mesh has already
    // given it.
    everything.component_cleanup->kept_area = 1.0;
    // A lambda cannot name itself, so it is handed in as self. The written return type is needed
    // because the body calls self before a type could be deduced.
    const auto expect_renamed = [](const Fields &fields, const auto &self) -> void {
        for (const Field &field : fields) {
            // An underscore marks an engine name, as in cut_edges against cutEdges. Single words
            // such as precut read the same in both forms.
            EXPECT_EQ(field.name.find('_'), std::string::npos) << field.name;
            if (const auto *nested = std::get_if<Fields>(&field.value.data))
                self(*nested, self);
        }
    };
    expect_renamed(answer_fields(everything), expect_renamed);
    expect_renamed(answer_fields(DartOpeningSummary{}), expect_renamed);
}

// Log lines carrying a record show it as the answers do; other stages are left alone.
TEST(AnswerKeyedLogValues, RenamesOnlyTheStagesThatCarryARecord) {
    const MeshCutRecord reused = reused_precut_mesh();
    // Paired by index with expected below: a new stage needs an entry at the same place in both,
    // since the loop bound comes from this array alone.
    const std::pair<const char *, Fields> record_stages[] = {
        {"surface.primary_component", record_fields(kOneComponent)},
        {"mesh.subdivided_for_cuts", record_fields(reused)},
        {"overlay_cut.result", record_fields(reused)},
        {"dart.opening", record_fields(DartOpeningSummary{})},
    };
    const Fields expected[] = {answer_fields(kOneComponent), answer_fields(reused),
                               answer_fields(reused), answer_fields(DartOpeningSummary{})};
    for (std::size_t i = 0; i < std::size(record_stages); ++i) {
        const auto &[stage, values] = record_stages[i];
        const std::optional<Fields> renamed = answer_keyed_log_values(stage, values);
        // Ends the test on an empty result, before the next line dereferences it.
        ASSERT_TRUE(renamed) << stage;
        EXPECT_EQ(json_safe(*renamed).dump(), json_safe(expected[i]).dump()) << stage;
    }
    // The stage name decides, not the field: cut_edges looks like a record member, but this stage
    // yields no renamed fields.
    EXPECT_FALSE(answer_keyed_log_values("cuts.detected", {{"cut_edges", 1}}));
}

} // namespace
} // namespace gw::service
