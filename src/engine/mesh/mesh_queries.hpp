#pragma once
/// Facts about a whole mesh that the model store records: watertightness and bounds.

#include "core/mesh.hpp"

namespace gw {

/// True when every undirected edge of `faces` belongs to exactly two triangles. An empty face
/// list is not watertight; neither is one with a negative index. A degenerate triangle's
/// collapsed edge (u, u) counts like any other.
bool is_watertight(const Faces &faces);

/// Axis-aligned bounds of the vertices that faces use.
struct MeshBounds {
    Vec3 min = Vec3::Zero();
    Vec3 max = Vec3::Zero();
};

/// Bounds over the vertices referenced by `mesh.faces` (indices in [0, #V)); all zero when
/// there are no faces.
MeshBounds used_vertex_bounds(const Mesh &mesh);

} // namespace gw
