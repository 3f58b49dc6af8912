#pragma once
/// Separating the banks of a dart that still share a seam vertex.
///
/// After a mesh is split along a dart (or arrives already cut), every seam point should exist
/// once per bank. A seam vertex that is still a single vertex with faces on both sides of the
/// line keeps the banks joined, and the flat piece would stay closed across the dart. This step
/// gives the faces on the right-hand side of the line (walking mouth to tip) a copy of each
/// such vertex.

#include "core/mesh.hpp"
#include "planar/primitives.hpp"

#include <vector>

namespace gw {

/// The repaired mesh and its cut edges.
struct SeamRepair {
    Vertices vertices;        ///< #V'×3: the input rows, then one copy per duplicated vertex
    Faces faces;              ///< #F×3: negative-side corners of a duplicated vertex use its copy
    Points2 projected;        ///< #V'×2: plane points, copies carry the plane point they copy
    EdgeKeySet cut_edge_keys; ///< rebuilt from the faces when anything was duplicated
    Index duplicated_vertex_count = 0; ///< the copies appended
};

/// Duplicates the dart seam vertices that still join the two banks.
///
/// Inputs: `vertices` #V×3 (model units), `faces` #F×3 with indices in [0, #V), `projected`
/// #V×2 plane points, `cut_edge_keys` over [0, #V), `cut_segments_2d` the dart polyline in the
/// frame of `projected`.
///
/// Seam vertices (those of the cut edges) are grouped by plane key (`seam_groups`, seam
/// tolerance of `projected`). A group of one vertex v whose progress is below
/// kDartTipProgress is classified by the faces around it: a face whose plane centroid has
/// `dart_signed_side` > tolerance is positive, < −tolerance negative, else neither. With both
/// positive and negative faces, v gets a copy (appended; same position and plane point) that
/// replaces it in every negative face. Copies are appended in ascending order of the vertex
/// they copy. Then the cut edges are rebuilt: every face edge (corner pairs 0→1, 1→2, 2→0)
/// that was a cut edge before the repair (through the vertices its ends copy) and whose plane
/// ends lie on the polyline by `edge_on_any_segment` with 16 × the seam tolerance. Cut edges
/// passed in that are not on the polyline are dropped.
///
/// Degenerate input: with no cut edges, no segments or nothing to duplicate the inputs come
/// back unchanged (the same cut-edge set) with the count 0. Never throws for geometry and
/// writes no log line: the caller reports the count. Throws std::invalid_argument only for
/// broken preconditions (`projected` not #V rows, a face index outside [0, #V)).
SeamRepair repair_dart_seam_vertices(const Vertices &vertices, const Faces &faces,
                                     const Points2 &projected, const EdgeKeySet &cut_edge_keys,
                                     const std::vector<Segment2> &cut_segments_2d);

} // namespace gw
