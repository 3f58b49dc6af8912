#pragma once
/// The unwrap pipeline: a marked region of a model in, flat pattern islands out.
///
/// Prepares the surface (welding and the primary component, or only orientation for a precut
/// mesh), prepares cuts, splits the mesh into islands at cut edges, flattens each island, lays
/// the islands out left to right and collects their triangles, outline edges, cut edges and a
/// vertex map. Every stage is reported to the log sink. Takes plain arrays: reading, checking
/// and recording the request and writing the answer are the caller's.

#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "flatten/flatten_component.hpp"
#include "mesh/edge_table.hpp"
#include "pipeline/cut_stage.hpp"
#include "pipeline/piece_record.hpp"
#include "pipeline/sewn_dart_stage.hpp"

#include <optional>
#include <vector>

namespace gw {

/// How each island is flattened.
enum class Flattening {
    lscm, ///< the conformal map (keeps angles)
    arap, ///< the conformal map refined as rigidly as possible (keeps lengths), `refine_arap`
};

/// A valid unwrap request, read and checked by the caller.
struct UnwrapInput {
    Vertices vertices;             ///< #N×3, N ≥ 3, model units
    Faces faces;                   ///< #M×3, M ≥ 1, indices in [0, N)
    std::optional<Points2> params; ///< #N×2 plane points of the vertices, when the client sent
                                   ///< them; else the best-fit plane is used
    bool precut = false;           ///< the mesh is already cut: only orient it, take its cut edges
    CutInput cuts;                 ///< cut polylines and precut edges
    Flattening flattening = Flattening::lscm;
    /// The mesh was cut on the surface along seams and darts (a precut request): each dart of
    /// `darts` is sewn on the island that holds its tip (`plan_sewn_darts`), in place of the
    /// one-dart stage, and every island gets a piece record.
    bool sew_darts = false;
    std::vector<TracedDart> darts; ///< traced paths, mouth first, in request order
    /// Without `sew_darts`: a piece record for every island all the same
    /// (`one_dart_piece_record`).
    bool piece_records = false;
    /// How far the material may stretch, in per cent: a piece whose 95th-percentile stretch
    /// goes beyond it is warned of ("stretch").
    std::optional<double> stretch_limit;
    /// Every island with a seam is flattened with its outline at its lengths on the model
    /// (`flatten_boundary_first`, then with `Flattening::arap` a refinement that holds those
    /// lengths), so the two sides of a seam match each other and the model.
    bool match_seams = false;
    /// With piece records: the seams between them are measured (`seam_records`).
    bool seam_records = false;
};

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
    /// With `Flattening::arap`: the islands the refinement was kept for (the others keep
    /// their conformal map, and say so in their piece records).
    Index refined_islands = 0;
    MeshCutRecord mesh_cut;          ///< with the seam repair and the component cleanup
    DartOpeningSummary dart_opening; ///< over all islands
    /// With `sew_darts` or `piece_records`: one per placed island, in layout order. A dart no
    /// island holds is told in the first piece's warnings.
    std::vector<PieceRecord> pieces;
    /// With `seam_records`: each seam between the pieces, measured on both sides.
    std::optional<std::vector<SeamRecord>> seams;
};

/// The surface an unwrap cuts and flattens, and what preparing it did.
struct PreparedSurface {
    Vertices vertices;
    Faces faces;
    Points2 projected; ///< one plane point per vertex
    ComponentCleanup cleanup;
    /// The edge table of `faces`, when preparing them built it and left them as they were.
    std::optional<FaceEdgeTable> edge_table;
};

/// The surface preparation of `unwrap_pattern`, its first step. Without `precut`, vertices whose
/// coordinates, divided by the weld step `kUnwrapWeldStep` of their bounding diagonal and rounded
/// half to even, agree on all three axes become one vertex, which keeps the exact coordinates
/// (and params row) of the first of them; faces that lose a corner are dropped, the others keep
/// their order; "welded" is logged and the primary component kept
/// (`retain_primary_mesh_component`). With `precut` the mesh is only oriented, and
/// "mesh.precut_input" logged. `projected` is the params, or the best-fit plane of the (welded)
/// vertices. Throws InputError "Pattern unwrap mesh collapsed while welding overlay vertices"
/// when no face is left after welding.
PreparedSurface prepare_unwrap_surface(const UnwrapInput &input, const LogSink &log);

/// Runs the pipeline on `input`: surface preparation (`prepare_unwrap_surface`), cut
/// preparation (`prepare_cuts`), then the islands.
///
/// With `Flattening::arap` each island's conformal map is refined by `refine_arap` before its
/// dart treatment, and "component.arap" is logged (iterations, initial_energy, final_energy,
/// start_flips, refined_flips, new_flips, shortened_steps, halvings, final_flips, kept_start), or
/// "component.arap_skipped" {reason} when the refinement could not run. With `lscm` nothing of
/// this happens.
///
/// Throws InputError "Pattern unwrap mesh collapsed while welding overlay vertices" when no
/// face is left after welding. Any other exception is a failure of the pipeline.
///
/// `flattenings`, when given, supplies each island's conformal map instead of
/// `flatten_component_lscm` (then writing its log lines is its business).
UnwrapResult unwrap_pattern(const UnwrapInput &input, const LogSink &log,
                            const LscmFlatteningSource &flattenings = {});

} // namespace gw
