#pragma once
/// The JSON answer of the unwrap endpoint.

#include "pipeline/unwrap_pipeline.hpp"
#include "service/unwrap/region_request.hpp"

#include <optional>
#include <string>

namespace gw::service {

/// Pixels per model unit that the client draws patterns at (100 / 25.4).
inline constexpr double kScalePxPerUnit = 100.0 / 25.4;

/// The compact JSON text of the answer to an unwrap request, keys in this order: "triangles",
/// "edges", "cutEdges", "outlines" ([]), "outline" ([]), "scalePxPerUnit", "units" ("model"),
/// "algorithm" (`method`), "vertexMap", "debug" ("solver" (`method`), "rawVertexCount",
/// "vertexCount", "faceCount", "cutSegmentCount", "cutEdgeCount", "islandCount", "meshCut",
/// "dartOpening", "inputDumpPath"). Points are {"x", "y"}, edges {"from", "to"}, vertex map
/// entries {"source": [x, y, z], "flat": point}. "inputDumpPath" is `dump_path`, or null.
std::string unwrap_response_json(const gw::UnwrapResult &result,
                                 const std::optional<std::string> &dump_path,
                                 std::string_view method = kFlatteningMethod);

} // namespace gw::service
