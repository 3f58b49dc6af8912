#pragma once
/// Making drawn cut lines run along mesh edges, then opening the mesh along them.

#include "core/counter_records.hpp"
#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "planar/primitives.hpp"

#include <vector>

namespace gw {

/// The mesh after subdivision along the cuts and opening along its cut edges.
struct SubdividedMesh {
    Vertices vertices;        ///< #V'×3, model units
    Faces faces;              ///< #F'×3
    Points2 projected;        ///< #V'×2: the planar point of each output vertex
    EdgeKeySet cut_edge_keys; ///< output edges that lie on a cut (no order)
    MeshCutRecord mesh_cut;   ///< see below
};

/// Splits the faces of a mesh that the planar cut segments cross, so that every cut becomes a
/// chain of edges, and cuts the mesh open along those edges.
///
/// Inputs: `vertices` (#V×3), `faces` (#F×3, indices in 0 .. #V − 1), `projected` (#V×2, one
/// planar point per vertex, the plane of the cuts) and `cut_segments_2d` (ordered planar
/// segments in the same plane).
///
/// Tolerances come from the span s of `projected` (bounding-box diagonal) and the diagonal d of
/// `vertices`: tolerance = max(1e-7·s, 1e-7), planar key step max(1e-8·s, 1e-8), 3-D key step
/// max(1e-8·d, 1e-8), area floor max(1e-14·s², 1e-12), containment buffer
/// max(10·tolerance, 1e-7).
///
/// Per face in input order: a face whose planar area is at most the area floor, or that no
/// segment longer than the tolerance meets in a line piece, is kept whole. Otherwise ("split")
/// its corners and the clipped cut pieces' ends (points within the tolerance merge, and points
/// on the face's sides within 8·tolerance, so a cut near a corner passes through it; a piece no
/// longer than the tolerance merges its ends into the one nearer a side; a face left without a
/// piece stays whole), its sides split at the points on them (within the tolerance) and its cut
/// pieces split at every point within 8·tolerance form a planar graph, which a constrained
/// Delaunay triangulation fills (crossing cuts add their crossing point; a self-crossing
/// polyline works). If that triangulation fails,
/// the stage "mesh.constrained_triangulation_failed" {error} is logged and a Delaunay
/// triangulation of the face, the pieces and the points is used instead (cuts then need not be
/// edges). New triangles no larger than the area floor or whose point on surface lies outside
/// the face grown by the buffer are dropped; the others turn the same way as the face they
/// replace, with 3-D points lifted through the face's barycentric weights. A face none of
/// whose triangles survives is kept whole.
///
/// Output vertices are numbered in order of first use (faces in order, corners in order) and
/// keyed by their 3-D and planar positions rounded to the key steps (halves to even): points
/// with equal keys are one vertex, so a cut point shared by two faces is one vertex before
/// opening. Faces whose corners merge are dropped; input vertices no face uses disappear once
/// anything was subdivided. The cut edges are the triangle sides made along the pieces of
/// segments longer than 16·tolerance, known as the faces are made (never every edge that lies
/// near a segment: a line of vertices beside a parallel seam is not cut); only the faces of the
/// fallback triangulation take the edges whose ends and midpoint lie within 16·tolerance of one
/// segment. The mesh is opened there (each vertex gets one copy per fan of faces around it not
/// separated by a cut edge, see `cut_mesh`), unused vertices are dropped and the copies of cut
/// edges are the cut edges of the opened mesh. A copy keeps the planar point of its vertex.
///
/// `mesh_cut` (never in surface mode, never a reused precut mesh, no seam repair or cleanup):
/// - no segments, or no face left: the output counts equal the input's (#V, #F), no split
///   faces, no cut edges, no duplicated vertices; the input comes back unchanged with no cut
///   edges;
/// - subdivided but no edge on a cut: the same with the subdivided counts as the output's and
///   the faces that a cut crossed as split faces;
/// - opening failed (logged as "mesh_cut.failed" {error, cut_edges}): as the row above with the
///   edges found on cuts as cut edges; the subdivided mesh comes back with them marked;
/// - opened: `opened`, the subdivided and the output counts, the split faces, the cut edges of
///   the output and the output minus subdivided vertices as duplicated (negative when the
///   cleanup dropped more than the opening added).
///
/// Throws std::runtime_error (the whole operation fails) when, with at least one segment,
/// `projected` does not have one row per vertex or a face index is out of range; InputError (a
/// runtime_error too) when a coordinate of the vertices, planar points or segments is not
/// finite, the extent of the points is not finite, or a position is too far from the origin for
/// its key step (the rounded quotient leaves the signed 64-bit range). Errors of the
/// planar-geometry library propagate.
SubdividedMesh subdivide_mesh_by_cut_segments(const Vertices &vertices, const Faces &faces,
                                              const Points2 &projected,
                                              const std::vector<Segment2> &cut_segments_2d,
                                              const LogSink &log);

} // namespace gw
