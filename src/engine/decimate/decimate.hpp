#pragma once
/// Quadric-error decimation of a triangle mesh to a target face count.

#include "core/mesh.hpp"

namespace gw {

/// The aggressiveness the service passes for reduce previews.
inline constexpr int kDefaultDecimationAggressiveness = 5;

/// A decimated mesh and what was asked of the decimation.
struct Decimation {
    Mesh mesh;                   ///< only the vertices the kept faces use, in their input order
    Index target_face_count = 0; ///< the target as given
    Index face_count = 0;        ///< faces reached; may differ from the target
    double relative_error = 0.0; ///< the simplifier's own error estimate, relative to the extent
};

/// Reduces `mesh` towards `target_face_count` triangles by quadric-error edge collapses
/// (Garland and Heckbert 1997, as implemented by the meshoptimizer simplifier). Edges collapse
/// onto one of their end points, so every output vertex is an input vertex with its exact
/// double coordinates; topology is preserved, open borders only shrink along themselves.
///
/// Aggressiveness a (1..10) sets the error bound at which the simplifier stops even if it has
/// not reached the target: the bound is 10^(a − 5) of the mesh extent (the largest side of the
/// bounding box). So a = 5 gives a bound of 1.0, i.e. the whole extent: the collapse sequence
/// is limited only by the target count and by topology, which is what "aim at the target" needs;
/// a = 3 would stop at 1 % of the extent, a = 1 at 0.01 %. Values outside 1..10 are clamped.
///
/// Inputs: vertices #V×3 (model units), faces #F×3 indices into them. The reached count can be
/// above the target when topology blocks further collapses (for example a closed tetrahedron,
/// or many small holes), and a little below it because one collapse removes two faces.
/// Two copies of one triangle facing opposite ways (a zero-volume fin that a collapse sequence
/// can fold out of a thin sliver) are both removed afterwards, so a closed input stays closed;
/// the reached count is counted after that. Copies of one triangle that turn the same way are
/// kept once. A vertex used by more than 8192 faces is split first, each further run of 8192
/// of its faces (in face order) getting a copy of it at the same position, so the output can
/// hold such a position in several rows (the copies follow the input's vertices); no real model
/// has such vertices, and the simplifier's work round one grows faster than its square.
/// Known limitation: the simplifier does not test the link condition of a collapse, so on
/// large or thin meshes a few edges (about 6 per million faces on a subdivided scan) can end up
/// shared by four triangles; such a result is reported as it is (not watertight).
/// A target at or above #F returns the mesh with unreferenced vertices dropped.
/// Degenerate input: no faces gives an empty mesh.
/// Throws std::invalid_argument when a face index is out of range, std::length_error when the
/// mesh has more vertices or indices than 32-bit indices can address.
Decimation decimate_mesh(const Mesh &mesh, Index target_face_count,
                         int aggressiveness = kDefaultDecimationAggressiveness);

} // namespace gw
