#pragma once
/// The unwrap pipeline: a marked region of a model in, flat pattern islands out.
///
/// Validates the request, lets the caller record it, prepares the surface (welding and the
/// primary component, or only orientation for a precut mesh), prepares cuts, splits the mesh
/// into islands at cut edges, flattens each island, lays the islands out left to right and
/// collects their triangles, outline edges, cut edges and a vertex map. Every stage is
/// reported to the log sink. Works on parsed arrays; reading and writing JSON is the caller's.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "pipeline/cut_stage.hpp"
#include "pipeline/shaped_array.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gw {

/// The flattening method every request is answered with.
inline constexpr const char *kUnwrapMethod = "libigl-lscm";

/// An unwrap request, read but not yet judged.
struct UnwrapRequest {
    DoubleArray vertices;                 ///< "vertices" (empty shape {0} when falsy)
    IndexArray faces;                     ///< "faces" (empty shape {0} when falsy)
    std::optional<DoubleArray> params;    ///< "params" when present and not null
    std::string requested_algorithm;      ///< the "algorithm" value as text; "" when falsy
    bool precut = false;                  ///< truthiness of "precut"
    Index raw_cut_segment_count = 0;      ///< entries of "cut_segments" (0 when not an array)
    CutRequest cuts;                      ///< "cut_segments" and "cut_edges"
    /// Why "vertices", "faces" or "params" could not be read as rectangular arrays of numbers
    /// (empty when they could); the pipeline fails with this text where it reads them.
    std::string unreadable_arrays;
};

/// Called once the request is valid, with the received vertices (#N×3), faces (#M×3) and the
/// well-formed params (#N×2) or nullptr; returns the path of the request's record, or none
/// when it could not be written. Must not throw.
using RecordRequest = std::function<std::optional<std::string>(
    const Vertices &vertices, const Faces &faces, const Points2 *params)>;

/// One entry of the vertex map: a vertex's 3-D position after surface and cut preparation
/// and its final pattern position (an index into the output's point table).
struct VertexMapEntry {
    Vec3 source;
    Index flat = 0;
};

/// The answer to an unwrap request.
struct UnwrapResult {
    /// Triangles, outline edges and cut edges of all islands, island by island; the points of
    /// an island without a wedge are its vertices, stored once each.
    PatternOutput output;
    std::vector<VertexMapEntry> vertex_map; ///< island by island, ascending vertex index

    Index raw_vertex_count = 0;  ///< N as received
    Index vertex_count = 0;      ///< after surface and cut preparation (unused ones included)
    Index face_count = 0;        ///< after surface and cut preparation
    Index cut_segment_count = 0; ///< 3-D cut segments read
    Index cut_edge_count = 0;    ///< size of the cut edge set
    Index island_count = 0;      ///< islands found, skipped ones included
    Fields mesh_cut;             ///< the mesh-cut record
    Fields dart_opening;         ///< the dart-opening summary
    std::optional<std::string> input_dump_path; ///< what `record` returned
};

/// Runs the pipeline on `request`.
///
/// Throws `InputError` with the client's message for: vertices not N×3 with N ≥ 3 ("Pattern
/// unwrap requires vertices as an N x 3 array"), faces not M×3 with M ≥ 1 ("Pattern unwrap
/// requires triangular faces as an M x 3 array"), a face index outside 0 … N − 1 ("Pattern
/// unwrap faces reference invalid vertices"), and no face left after welding ("Pattern unwrap
/// mesh collapsed while welding overlay vertices"); checked in this order. Params that are not
/// exactly N×2 are ignored. Unreadable arrays (`UnwrapRequest::unreadable_arrays`) fail with
/// std::runtime_error after the forced-method line. Any other exception is a failure of the
/// pipeline.
///
/// Welding (not precut): vertices whose coordinates, divided by max(diagonal · 1e-7, 1e-7) and
/// rounded half to even, agree on all three axes become one vertex, which keeps the exact
/// coordinates (and params row) of the first of them; faces that lose a corner are dropped,
/// the others keep their order.
UnwrapResult unwrap_pattern(const UnwrapRequest &request, const LogSink &log,
                            const RecordRequest &record = {});

} // namespace gw
