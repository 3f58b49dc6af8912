#pragma once
/// Constrained Delaunay triangulation of a small planar straight-line graph: the points and
/// segments of one face that a cut crosses. The only place that knows the geometry kernel
/// behind it; nothing of that kernel appears in this header.

#include "core/mesh.hpp"

#include <Eigen/Core>

#include <stdexcept>

namespace gw {

/// Pairs of point indices (#S×2).
using IndexPairs = Eigen::Matrix<Index, Eigen::Dynamic, 2, Eigen::RowMajor>;

/// A triangulation that the kernel could not build, or input it refuses.
struct TriangulationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The result of `constrained_triangulation`.
struct PlanarTriangulation {
    /// #P×2: the input points first, in input order, then the points added where two
    /// segments cross (in the kernel's vertex order).
    Points2 points;
    /// #T×3: indices into `points`, corners counter-clockwise.
    Faces triangles;
};

/// Triangulates `points` (#K×2, finite) so that every segment of `segments` (#S×2 indices into
/// `points`) is a union of triangle edges; crossing segments are split at an exactly computed
/// crossing point, which is the only kind of point added. Only triangles enclosed by segments
/// are kept: a triangle reachable from outside the convex hull without crossing a segment is
/// dropped, so with a closed outline of segments the result covers exactly its interior.
/// Segments with both ends on one point are ignored; a point given twice keeps its first index
/// and the second is left unused.
/// Predicates and constructions are exact; returned coordinates are rounded to doubles.
/// Throws `TriangulationError` for a non-finite point, a segment index outside the points, or
/// a failure inside the kernel.
PlanarTriangulation constrained_triangulation(const Points2 &points, const IndexPairs &segments);

} // namespace gw
