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
///
/// With `pieces`, the answer ends with "pieces" after "debug": one entry per piece, in layout
/// order, {"darts", "edgeKinds", "figures", "flattening", "warnings"}. A dart is {"dart" (its index
/// in the request's "darts"), "tip" [x, y], "mouth" [[x, y], [x, y]], "legs" (per leg, its outline
/// edges from the tip to the mouth, as indices into "edges"), "legLengths", "length3d"}; an edge
/// kind
/// {"edge" (index into "edges"), "kind" ("rim", "seam" or "dart")}, a seam edge with "sources"
/// (the 3-D points its ends came from, in the edge's direction); "figures" {"areaRatio",
/// "stretchP50", "stretchP95", "stretchMax", "flippedCount", "flippedArea", "overlapArea",
/// "outlineLength", "outlineLength3d", "overlapRegions" (the places it covers twice, as rings of
/// [x, y] points in the answer's frame)} of its flat map before any notch (the overlap of the
/// piece as cut); "flattening" the one
/// used ("lscm" or "arap"); a warning {"kind", "message"}. A piece that overlaps itself or
/// stretches beyond "stretchLimit" ends with "proposedSeam" {"points": [[x, y, z], ...]}: a
/// seam from rim to rim through its worst place that would relieve it. When the request had
/// "matchSeams", "seams" follows: per seam between two pieces (or two edges of one), {"pieces"
/// [a, b], "lengths" [la, lb] (its flat length on each), "length3d"}.
std::string unwrap_response_json(const gw::UnwrapResult &result,
                                 const std::optional<std::string> &dump_path,
                                 std::string_view method = kFlatteningMethod, bool pieces = false);

/// The same answer in compact form, for the service's own client: every pattern point is
/// written once, in a table, and referred to by its index. Keys in this order: "answerForm"
/// ("compact"), "points" (x0, y0, x1, y1, ... in model units), "triangles" (three point indices
/// per triangle, flat), "edges" and "cutEdges" (from and to point index per edge, flat),
/// "outlines", "outline", "scalePxPerUnit", "units", "algorithm" as in the full answer,
/// "vertexMap" {"sourceRuns", "flatRuns", "addedSources"}, then "debug" as in the full answer.
///
/// Vertex map entry k has the 3-D position named by source index k and the pattern point flat
/// index k. Both index lists are written as runs of consecutive integers: [first, count, ...],
/// a run standing for first, first + 1, ..., first + count − 1. A source index s below N (the
/// rows of `request_vertices`, the vertices as the request sent them) names request vertex s,
/// the first whose three coordinates are bit for bit that position; N + j names row j of
/// "addedSources" (x, y, z flat), a position the request did not hold (one made by cutting).
/// Replacing every index by what it names gives the values of the full answer exactly.
std::string unwrap_response_compact_json(const gw::UnwrapResult &result,
                                         const gw::Vertices &request_vertices,
                                         const std::optional<std::string> &dump_path,
                                         std::string_view method = kFlatteningMethod,
                                         bool pieces = false);

} // namespace gw::service
