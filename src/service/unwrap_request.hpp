#pragma once
/// Reading an unwrap request body into the engine's request record.

#include "pipeline/unwrap_pipeline.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace gw::service {

/// Reads the fields of an unwrap request body (a JSON object):
/// "vertices" and "faces" (falsy values read as empty arrays), "params" (when present and not
/// null), "algorithm" as text (text unchanged, other truthy values in their printed form, ""
/// when falsy), "precut" by truthiness, "cut_segments" (counted when it is an array; see
/// `read_cut_polylines`) and "cut_edges".
/// Throws `JsonArrayError` when "vertices", "faces" or "params" is not a rectangular array of
/// numbers; cut points and cut-edge elements that cannot be read are only recorded as such.
gw::UnwrapRequest read_unwrap_request(const nlohmann::ordered_json &body);

/// Reads a "cut_segments" value: each entry is an object {"points", "params"} or a plain array
/// of points; a falsy or non-array value has no entries.
std::vector<gw::CutPolyline> read_cut_polylines(const nlohmann::ordered_json &value);

/// The number of entries of a "cut_segments" value: its length when it is an array, else 0.
gw::Index raw_cut_segment_count(const nlohmann::ordered_json &value);

} // namespace gw::service
