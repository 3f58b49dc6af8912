#pragma once
/// Consistent orientation of the faces of each edge-connected patch.

#include "core/mesh.hpp"
#include "mesh/edge_table.hpp"

#include <vector>

namespace gw {

/// Faces with one orientation per patch, and the patch of every face.
struct OrientedFaces {
    Faces faces;                  ///< #F×3: the input rows, in order, each unchanged or reversed
    std::vector<Index> patch_ids; ///< #F: patch of each face, 0 .. patch_count − 1
    Index patch_count = 0;        ///< number of distinct patch ids
    Index reversed_count = 0;     ///< rows reversed; 0: `faces` equals the input, and so does
                                  ///< its edge table
};

/// Orients `faces` (#F×3) consistently within each patch. Patches are the components of the
/// faces joined through edges that exactly two distinct faces share (boundary, non-manifold
/// and degenerate edges join nothing). Each patch is walked breadth-first from its lowest face,
/// which keeps its orientation, and is numbered in order of that face; a face reached across
/// an edge is reversed when it runs along the shared edge in the same direction as the face it
/// was reached from. A reversed row (a, b, c) becomes (c, b, a). On a non-orientable patch some
/// pairs stay inconsistent; which ones follows from the deterministic walk (faces in ascending
/// order, neighbours in corner-pair order (0,1), (1,2), (2,0)).
OrientedFaces bfs_orient(const Faces &faces);

/// The same, with the edge table of `faces` already built.
OrientedFaces bfs_orient(const Faces &faces, const FaceEdgeTable &table);

} // namespace gw
