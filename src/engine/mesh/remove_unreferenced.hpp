#pragma once
/// Dropping vertices that no face uses.

#include "core/mesh.hpp"

#include <vector>

namespace gw {

/// A mesh without unused vertices and where its vertices came from.
struct Unreferenced {
    Vertices vertices;             ///< #V'×3: the referenced vertices, ascending old index
    Faces faces;                   ///< #F×3: the input faces re-indexed into `vertices`
    std::vector<Index> new_to_old; ///< #V': old index of each kept vertex (ascending)
};

/// Keeps the vertices of `vertices` (#V×3) that `faces` (#F×3, indices in 0 .. #V − 1)
/// reference, in ascending order of their old index, and re-indexes the faces. Face order and
/// corner order are unchanged.
Unreferenced remove_unreferenced(const Vertices &vertices, const Faces &faces);

} // namespace gw
