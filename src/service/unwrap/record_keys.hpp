#pragma once
/// The answer keys of the engine's counter records: the camelCase names under which answers
/// and log lines show them ("keptFaces", "cutEdges", "pairedEdgeCount", ...). The engine names
/// the members of its records after themselves (`gw::record_fields`); this is the one place
/// that renames them.

#include "core/counter_records.hpp"
#include "core/fields.hpp"

#include <optional>
#include <string_view>

namespace gw::service {

/// A record as answers write it: `gw::record_fields` in its order, under the answer keys.
gw::Fields answer_fields(const gw::ComponentCleanup &record);
gw::Fields answer_fields(const gw::MeshCutRecord &record);
gw::Fields answer_fields(const gw::DartOpeningSummary &record);

/// The values of an engine log line under the answer keys of the record it carries: the
/// stages "surface.primary_component" (a component cleanup), "mesh.subdivided_for_cuts" and
/// "overlay_cut.result" (a mesh cut) and "dart.opening" (a dart opening summary) log one.
/// Empty for any other stage, whose values are logged as they come.
std::optional<gw::Fields> answer_keyed_log_values(std::string_view stage, const gw::Fields &values);

} // namespace gw::service
