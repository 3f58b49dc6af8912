#pragma once
/// The cut and dart steps of the unwrap pipeline: cut preparation (once per request), the dart
/// treatment of one flattened island, the emission of an island with a dart wedge, and the
/// dart-opening summary.
///
/// All polylines of a request together form one dart polyline: their segments in request
/// order, from the first point of the first (the dart's mouth) to the last point of the last
/// (its tip).

#include "core/counter_records.hpp"
#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "cuts/surface_cut.hpp"
#include "darts/dart_geometry.hpp"
#include "darts/wedge_clipping.hpp"
#include "mesh/edge_table.hpp"
#include "planar/primitives.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace gw {

/// A cut polyline as the client drew it: points on the model and, when the client sent them,
/// the same points in the plane frame of its vertex plane points. Consecutive points make the
/// polyline's 3-D cut segments.
struct CutPolyline {
    std::vector<Vec3> points;                      ///< in drawing order
    std::optional<std::vector<Vec2>> plane_points; ///< one per point, or none
};

/// The cut part of an unwrap request, read by the caller.
struct CutInput {
    /// The drawn polylines in request order; together they form one dart polyline, from the
    /// first point of the first (the dart's mouth) to the last point of the last (its tip).
    std::vector<CutPolyline> polylines;
    /// The vertex pairs of a precut request, in request order. Pairs that repeat a vertex or
    /// leave the vertex range are passed over; the others need not be edges of the mesh.
    std::vector<std::array<Index, 2>> precut_edges;
    /// How the polylines were cut. A surface-mode request reaches the pipeline already cut, as a
    /// precut one whose polylines are the traced paths; "cuts.input" then names the mode.
    CutMode mode = CutMode::plane;
};

/// The segments of the drawn polylines, concatenated in request order.
struct PolylineSegments {
    std::vector<std::pair<Vec3, Vec3>> segments_3d;
    std::vector<Segment2> segments_2d; ///< one per 3-D segment, in the frame of `projected`
};

/// The 3-D and planar segments of `cuts.polylines`: the plane points of the polylines when
/// every segment has them, else every segment projected into the best-fit plane of `vertices`.
PolylineSegments polyline_segments(const CutInput &cuts, const Vertices &vertices);

/// Logs "cuts.input" {cut_segments, cut_segments_2d} for `segments`, with "mode" "surface" last
/// when `mode` is the surface's.
void log_cut_input(const PolylineSegments &segments, CutMode mode, const LogSink &log);

/// What cut preparation hands to the island split.
struct CutPreparation {
    Vertices vertices;
    Faces faces;
    Points2 projected;
    EdgeKeySet cut_edge_keys;
    std::vector<Segment2> cut_segments_2d;
    Index cut_segment_count = 0; ///< number of 3-D cut segments read from the polylines
    MeshCutRecord mesh_cut;      ///< with the seam repair and the component cleanup
    /// The edge table given with the faces, when cutting left them as they were; else none.
    std::optional<FaceEdgeTable> edge_table;
};

/// Cut preparation. Turns the polylines into segments (`polyline_segments`) and logs
/// "cuts.input" (`log_cut_input`). A precut request takes its cut edges from `cuts.precut_edges`
/// (the mesh is kept) and gets the precut record; any other request has its mesh split and opened
/// along the planar segments (`subdivide_mesh_by_cut_segments`, whose record it takes). Then the
/// dart seam vertices that still join both banks are duplicated (`repair_dart_seam_vertices`); the
/// record takes the repair's count and `cleanup`, and is logged as "mesh.subdivided_for_cuts".
/// `edge_table`, the edge table of `faces` when the caller has it, is handed on when the faces
/// come through unchanged (a precut mesh or no segments, and no seam vertex duplicated).
CutPreparation prepare_cuts(const CutInput &cuts, bool precut, Vertices vertices, Faces faces,
                            Points2 projected, const ComponentCleanup &cleanup, const LogSink &log,
                            std::optional<FaceEdgeTable> edge_table = std::nullopt);

/// What the dart treatment of one island returns.
struct IslandDarts {
    Points2 uv;                     ///< the island's `uv`, possibly widened
    std::optional<DartWedge> wedge; ///< the wedge to clip, if any
    std::vector<double> gaps;       ///< the island's paired-edge gaps
};

/// Dart treatment of one flattened island (`uv` and `projected` #V×2 with local indices,
/// `faces` local, `island_cut_keys` local). Without island cut keys it returns `uv` unchanged,
/// no wedge and no gaps. Otherwise it measures the dart's natural mouth gap (the mean gap
/// within 0.15 of the mouth by progress), opens the dart (`apply_dart_opening_to_uv`, logged
/// under `method_label`) when that gap plus max(3 % of the target, 1e-4) falls short of the
/// target mouth width and the island holds both banks of the cut (its opening profile is not
/// empty), else logs "dart.opening_preserved"; then builds the wedge and the
/// paired-edge gaps from the resulting `uv`.
IslandDarts treat_island_darts(const Points2 &uv, const Faces &faces, const Points2 &projected,
                               const EdgeKeySet &island_cut_keys, const MeasuredDart &line,
                               std::string_view method_label, const LogSink &log);

/// The pattern output of a request: a table of pattern points and the triangles, outline
/// edges and cut edges as indices into it, so that a point shared by several triangles is
/// stored (and written) once. Several entries may hold equal points.
struct PatternOutput {
    std::vector<Vec2> points;
    std::vector<std::array<Index, 3>> triangles; ///< corners in order
    std::vector<std::array<Index, 2>> edges;     ///< outline edges (from, to)
    std::vector<std::array<Index, 2>> cut_edges; ///< the outline edges that lie on cuts

    /// Appends a point; returns its index.
    Index add_point(const Vec2 &p) {
        points.push_back(p);
        return static_cast<Index>(points.size()) - 1;
    }
    /// Appends a triangle of three new points.
    void add_triangle(const Vec2 &a, const Vec2 &b, const Vec2 &c) {
        triangles.push_back({add_point(a), add_point(b), add_point(c)});
    }
    /// Appends an edge of two new points; returns it (for listing it as a cut edge too).
    std::array<Index, 2> add_edge(const Vec2 &from, const Vec2 &to) {
        edges.push_back({add_point(from), add_point(to)});
        return edges.back();
    }
};

/// Appends the triangles of an island clipped against its notches (`faces` local, its points
/// from `first_point` in `output.points`): a triangle the clip left alone refers to the island's
/// own points, a piece of a clipped face gets points of its own. With `orientation` (the sign of
/// the island's flat area, 0 for none) those pieces are turned to match it.
void append_clipped_triangles(const WedgeClip &clip, const Faces &faces, Index first_point,
                              double orientation, PatternOutput &output);

/// Emission of an island that has a wedge, after the layout translation: clips the wedge out
/// of the island's triangles (`triangle_soup_minus_dart_wedge`), appends what remains and its
/// outline edges to `output` (a triangle the wedge left unchanged refers to the island's
/// points, which `output.points` holds from `first_point` on, one per `uv` row; the others
/// and the edges get points of their own), lists the outline edges whose midpoint lies on one of
/// the wedge's two sides as cut edges too, and logs "dart.wedge_clipped". An unusable wedge leaves
/// the triangles unclipped and adds no edges.
void emit_island_with_wedge(const Points2 &uv, const Faces &faces, const DartWedge &wedge,
                            Index island_index, Index first_point, double diagonal,
                            PatternOutput &output, const LogSink &log);

/// The dart-opening summary over all islands' gaps.
DartOpeningSummary dart_opening_summary(const std::vector<double> &gaps);

} // namespace gw
