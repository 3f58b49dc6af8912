#pragma once
/// Opening a mesh along marked edges: each vertex is split into one copy per fan of faces
/// that stays connected around it without crossing a marked edge.

#include "core/mesh.hpp"

#include <Eigen/Core>

#include <vector>

namespace gw {

/// One flag per face edge (#F×3): flag j of face f marks the edge from corner j to corner
/// (j + 1) mod 3.
using FaceEdgeFlags = Eigen::Matrix<bool, Eigen::Dynamic, 3, Eigen::RowMajor>;

/// A mesh opened along its cut edges.
struct OpenedMesh {
    Vertices vertices; ///< #V'×3: the input vertices, then the added copies
    Faces faces;       ///< #F×3: the input faces in the same order, corners re-pointed to copies
    std::vector<Index> source_vertices; ///< #V': the input vertex each output vertex copies
};

/// Splits every vertex of `vertices` (#V×3) used by `faces` (#F×3, indices in 0 .. #V − 1)
/// into one copy per fan: the corners of a vertex are joined when two faces share an edge at
/// that vertex that no face marks in `cut_flags` (#F×3), or when one face uses the vertex
/// twice. An edge counts as cut when any face that has it flags it.
///
/// Numbering: the input vertices keep their rows; the fan met first (faces in order, corners
/// in order) keeps the original index, and each further fan gets a copy appended in the order
/// its first corner is met. Vertices that no face uses stay as they are. `source_vertices` is
/// the identity for the first #V rows.
///
/// Degenerate input: an edge shared by three or more faces joins all of them (nothing is cut
/// there unless flagged); a vertex where two fans touch only at that vertex (a pinch) gets one
/// copy per fan even without flags. Throws std::runtime_error when the shapes disagree or a
/// face index is out of range.
OpenedMesh cut_mesh(const Vertices &vertices, const Faces &faces, const FaceEdgeFlags &cut_flags);

} // namespace gw
