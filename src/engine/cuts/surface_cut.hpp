#pragma once
/// Cutting a mesh along lines drawn on its surface: each line is walked face to face over the
/// surface itself, so it cuts only the layer it was drawn on, and the mesh is split so that the
/// walk runs along edges.

#include "core/mesh.hpp"

#include <string>
#include <vector>

namespace gw {

/// How the drawn cut lines of a request are made into cut edges.
enum class CutMode {
    plane,   ///< segments in one best-fit plane (`subdivide_mesh_by_cut_segments`)
    surface, ///< walked over the surface (`cut_surface_along_polylines`)
};

/// A line drawn on the surface: its points, and optionally the face each point was drawn on.
struct SurfacePolyline {
    std::vector<Vec3> points; ///< in drawing order, model units
    std::vector<Index> faces; ///< empty, or one per point: a face index, or −1 for none
    std::string name;         ///< what messages call the line; empty: "Cut line " and its index
};

/// The mesh split along the drawn lines (not yet opened).
struct SurfaceCut {
    Vertices vertices;        ///< #V'×3: the input vertices, then the vertices the cut added
    Faces faces;              ///< #F'×3: split faces keep their row and orientation, added after
    EdgeKeySet cut_edge_keys; ///< the edges made (or taken) for the walked paths
    /// #V': the input face a vertex was added in (its position lies on that face), −1 for an
    /// input vertex.
    std::vector<Index> vertex_source_faces;
    /// Per drawn line, the walked path as 3-D points (empty when the line had no two distinct
    /// points on the surface).
    std::vector<std::vector<Vec3>> traced_paths;
    /// The same paths as vertices of `vertices` (before any opening).
    std::vector<std::vector<Index>> traced_vertices;
    Index split_face_count = 0; ///< input faces that the cut split
};

/// Splits `faces` (#F×3 over `vertices` #V×3, indices in range) along `polylines`.
///
/// Each point is placed on the surface: on its named face when the point lies within the reach
/// (`kSurfaceCutReach` of the bounding diagonal of `vertices`) of it, else at the nearest point
/// of the mesh (a bounding-volume tree of the faces). Consecutive points are joined by the
/// section of the surface by the plane through both that holds the mean of their faces'
/// normals, walked from face to face across shared edges: a cheap stand-in for the geodesic that
/// stays on the layer it starts on and matches a drawn seam within a fraction of a face. Where
/// the walk crosses an edge closer to one of its ends than `kSurfaceCutSnapFraction` of the
/// edge's length it goes through that vertex, and where it runs along an edge it takes that
/// edge; a placed point likewise moves to a vertex or edge within that fraction.
///
/// Degenerate input: consecutive points that land on one vertex count once; a line that
/// crosses itself or another is cut as drawn; a walk that reaches the rim of the mesh before
/// its next point ends its line there. A walk that gets lost (longer than
/// `kSurfaceWalkLengthFactor` times the straight line between its points, or more steps than
/// twice the mesh's faces: the section runs round the model the other way) is undone and
/// tried setting out the other way; when that gets lost or reaches the rim too, it is undone
/// and the line ends at its last point reached. Faces such a walk split stay split.
///
/// Throws InputError naming the line and the point (both counted from 0) when a point lies
/// farther than the reach from the surface, or names a face the mesh does not have; calls
/// `throw_if_stopped` as it walks.
SurfaceCut cut_surface_along_polylines(const Vertices &vertices, const Faces &faces,
                                       const std::vector<SurfacePolyline> &polylines);

} // namespace gw
