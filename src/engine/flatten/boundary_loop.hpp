#pragma once
/// Boundary loops of a triangle mesh as ordered vertex lists.

#include "core/mesh.hpp"
#include "mesh/edge_table.hpp"

#include <vector>

namespace gw {

/// Every boundary loop of `faces` (#F×3, non-negative vertex indices), in the order found.
///
/// A boundary edge is an undirected edge (u, v), u ≠ v, that exactly one face uses; its
/// direction is the one that face gives it. Loops are found by taking the first unused boundary
/// edge in face order (face index, then corner pairs (0,1), (1,2), (2,0)); the loop starts at
/// that edge's first vertex and runs in the direction of its face, so on a consistently
/// oriented mesh every loop keeps the surface on its left seen from the faces' front. From each
/// vertex the walk takes the first unused boundary edge that leaves it in face orientation, or,
/// when none does (faces oriented against each other), the first unused one that arrives at it,
/// walked backwards; it stops on coming back to the start vertex or when no unused boundary edge
/// touches the current vertex (an open chain, reported as found).
///
/// Each boundary edge is walked once, so the walk always ends. A vertex where several loops
/// touch (a non-manifold boundary vertex) can appear more than once in one loop: the walk goes
/// round the other loop before it carries on. Edges that two or more faces share and collapsed
/// edges (u, u) are never boundary. Empty for a closed mesh or an empty face list.
std::vector<std::vector<Index>> boundary_loops(const Faces &faces);

/// The same, with the edge table of `faces` already built.
std::vector<std::vector<Index>> boundary_loops(const Faces &faces, const FaceEdgeTable &table);

/// The longest of `boundary_loops` (the first found when several are equally long); empty for a
/// closed mesh.
std::vector<Index> boundary_loop(const Faces &faces);

/// The same, with the edge table of `faces` already built.
std::vector<Index> boundary_loop(const Faces &faces, const FaceEdgeTable &table);

} // namespace gw
