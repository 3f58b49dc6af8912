/*
 * Pins the names and order of the fields that cleanup, mesh cut and dart opening records turn
 * into. Variants are made by copying a base record and switching on what sets them apart, then a
 * table compares the names each one yields with a literal list. Afterwards a few values are read
 * back, including some from records nested inside others. Renaming, adding or moving a field means
 * changing the literal lists too.
 */
#include "core/counter_records.hpp"

#include "logged_stages.hpp"

#include <gtest/gtest.h>

namespace gw {
namespace {

using test::names;

// Each variant of a record reports its members in one fixed order, leaving out what does not
// apply to it.
TEST(RecordFields, KeysComeInTheirOrderWithoutWhatDoesNotApply) {
    // kept_area stays empty and precut stays false, so neither key may show up. The dropped counts
    // are not set either, yet their keys are expected: a plain count is reported even when nothing
    // was dropped.
    const ComponentCleanup single{.input_component_count = 1, .kept_face_count = 4};
    ComponentCleanup chosen = single;
    chosen.kept_area = 2.5;
    ComponentCleanup precut = single;
    precut.precut = true;
    const MeshCutRecord unchanged{.input_vertex_count = 3, .output_vertex_count = 3};
    // surface_mode and opened together bring in the mode key at the front and the two subdivided
    // counts after the input counts; the cleanup adds one nested record at the end.
    MeshCutRecord surface = unchanged;
    surface.surface_mode = true;
    surface.opened = true;
    surface.component_cleanup = single;
    MeshCutRecord reused = unchanged;
    reused.reused_precut_mesh = true;
    // This count comes out as a nested record of its own, dartSeamRepair, with duplicatedVertices
    // as its single field.
    reused.seam_repair_duplicated_vertex_count = 2;
    reused.component_cleanup = precut;

    const std::vector<std::string> cleanup_keys = {"inputComponents", "keptFaces", "droppedFaces",
                                                   "droppedComponents", "orientationComponents"};
    const std::vector<std::string> cut_keys = {
        "inputVertices", "inputFaces", "outputVertices",           "outputFaces",
        "splitFaces",    "cutEdges",   "cutMeshDuplicatedVertices"};
    struct Case {
        const char *name;
        Fields fields;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"one component", record_fields(single), cleanup_keys},
        {"chosen component",
         record_fields(chosen),
         {"inputComponents", "keptFaces", "droppedFaces", "droppedComponents", "keptArea",
          "orientationComponents"}},
        {"precut cleanup",
         record_fields(precut),
         {"inputComponents", "keptFaces", "droppedFaces", "droppedComponents",
          "orientationComponents", "precut"}},
        {"nothing cut", record_fields(unchanged), cut_keys},
        {"cut on the surface",
         record_fields(surface),
         {"mode", "inputVertices", "inputFaces", "subdividedVertices", "subdividedFaces",
          "outputVertices", "outputFaces", "splitFaces", "cutEdges", "cutMeshDuplicatedVertices",
          "componentCleanup"}},
        {"precut mesh",
         record_fields(reused),
         {"inputVertices", "inputFaces", "outputVertices", "outputFaces", "splitFaces", "cutEdges",
          "cutMeshDuplicatedVertices", "reusedPrecutMesh", "dartSeamRepair", "componentCleanup"}},
        {"dart opening",
         record_fields(DartOpeningSummary{}),
         {"pairedEdgeCount", "minGap", "meanGap", "maxGap"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(c.fields), c.keys) << c.name;

    // Nested records keep their own order and values.
    const Fields reused_fields = record_fields(reused);
    EXPECT_EQ(std::get<Fields>(find_field(reused_fields, "dartSeamRepair")->data).size(), 1u);
    EXPECT_EQ(test::int_field(std::get<Fields>(find_field(reused_fields, "dartSeamRepair")->data),
                              "duplicatedVertices"),
              2);
    // Comparing with the precut variant shows that its extra key survives the nesting.
    EXPECT_EQ(names(std::get<Fields>(find_field(reused_fields, "componentCleanup")->data)),
              names(record_fields(precut)));
    EXPECT_EQ(test::double_field(record_fields(chosen), "keptArea"), 2.5);
    EXPECT_EQ(std::get<std::string>(find_field(record_fields(surface), "mode")->data), "surface");
}

} // namespace
} // namespace gw
