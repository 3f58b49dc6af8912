#pragma once
/// Building blocks of the automatic dart suggestion: the shortest edge-path distance from the
/// boundary, the distance to a drawn polyline segment, the thinning of a traced path, and the
/// vertex normals that go with its points.

#include "analysis/analysis_mesh.hpp"
#include "core/mesh.hpp"

#include <vector>

namespace gw {

/// Shortest distance along mesh edges from each vertex to the nearest boundary vertex.
struct BoundaryDistanceField {
    std::vector<double> distances;   ///< #V; 0 on the boundary, +infinity where unreachable
    std::vector<Index> predecessors; ///< #V; next vertex towards the boundary, −1 on the
                                     ///< boundary and where unreachable
};

/// Multi-source shortest paths (Dijkstra) from every vertex of `boundary_vertices` at once,
/// over the edges of `adjacency` weighted by their lengths.
///
/// The queue is a binary heap ordered by (distance, vertex index) with lazy deletion: stale
/// entries (distance more than 1e-12 above the vertex's current one) are skipped when they
/// come out. A path replaces the current one only when shorter by more than 1e-12. Because of
/// the total order, the result does not depend on the order of `boundary_vertices`, which may
/// hold duplicates. Cost O(E log E) for E adjacency entries.
BoundaryDistanceField boundary_distance_field(const VertexAdjacency &adjacency,
                                              const std::vector<Index> &boundary_vertices);

/// Distance in 3-D from `point` to the closed segment from `start` to `end`; the distance to
/// `start` when the segment's squared length is at most 1e-18.
double distance_to_segment(const Vec3 &point, const Vec3 &start, const Vec3 &end);

/// Picks at most `max_points` (≥ 2) evenly spaced entries of a path, by arc length.
///
/// Returns positions into `points`, ascending, always starting with 0 and ending with the
/// last position. A path of at most `max_points` entries is kept whole. Otherwise, with
/// cumulative lengths L and total T, the inner picks are for k = 1 … max_points − 2 the
/// smallest i with L(i) ≥ k · T / (max_points − 1); duplicates are merged. A path whose total
/// length is at most 1e-12 gives its two ends. Empty for an empty path.
std::vector<std::size_t> simplify_dart_path(const std::vector<Vec3> &points,
                                            std::size_t max_points = 7);

/// Area-weighted vertex normals: each face adds (b − a) × (c − a) to its three corners, and
/// each sum is normalised; a sum of length at most 1e-12 (including vertices no face uses)
/// gives (0, 0, 1).
///
/// Inputs: `vertices` #V×3, `faces` #F×3. Output: #V×3 unit vectors.
Vertices vertex_normals_for_dart(const Vertices &vertices, const Faces &faces);

} // namespace gw
