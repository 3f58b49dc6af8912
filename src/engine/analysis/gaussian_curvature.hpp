#pragma once
/// Discrete Gaussian curvature as the angle deficit at each vertex.

#include "core/mesh.hpp"

#include <vector>

namespace gw {

/// Angle deficit per vertex: 2π minus the sum of the vertex's corner angles over every face
/// that uses it.
///
/// Inputs: `vertices` #V×3, `faces` #F×3 with indices in [0, #V).
/// Output: #V doubles, in vertex order. A vertex that no face uses keeps 2π. The value of a
/// boundary vertex is computed the same way and does not measure curvature there.
/// Degenerate input: a corner whose two edges include one of zero length contributes angle 0;
/// cosines are clamped to [−1, 1] before the arc cosine, so the result is always finite for
/// finite coordinates.
std::vector<double> gaussian_curvature(const Vertices &vertices, const Faces &faces);

} // namespace gw
