#pragma once
/// Reading an unwrap request body into the engine's request record.

#include "pipeline/unwrap_pipeline.hpp"
#include "service/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <vector>

namespace gw::service {

/// Reads the fields of an unwrap request body (a JSON object):
/// "vertices" and "faces" (falsy values read as empty arrays), "params" (when present and not
/// null), "algorithm" as text (text unchanged, other truthy values in their printed form, ""
/// when falsy), "precut" by truthiness, "cut_segments" (counted when it is an array; see
/// `read_cut_polylines`) and "cut_edges".
/// When "vertices", "faces" or "params" is not a rectangular array of numbers, the reason is
/// recorded in `unreadable_arrays` (the pipeline fails with it in its turn); cut points and
/// cut-edge elements that cannot be read are likewise only recorded. Never throws for content.
gw::UnwrapRequest read_unwrap_request(const nlohmann::ordered_json &body);

/// The same for a body read by `parse_json_body`, whose "vertices", "faces" and "params" may be
/// kept aside as number tables (`kUnwrapMatrixMembers`).
gw::UnwrapRequest read_unwrap_request(const JsonBody &body);

/// The members of an unwrap body worth keeping as number tables.
inline constexpr std::array<std::string_view, 3> kUnwrapMatrixMembers = {"vertices", "faces",
                                                                        "params"};

/// Reads a "cut_segments" value: each entry is an object {"points", "params"} or a plain array
/// of points; a falsy or non-array value has no entries.
std::vector<gw::CutPolyline> read_cut_polylines(const nlohmann::ordered_json &value);

/// The number of entries of a "cut_segments" value: its length when it is an array, else 0.
gw::Index raw_cut_segment_count(const nlohmann::ordered_json &value);

} // namespace gw::service
