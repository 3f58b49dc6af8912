#pragma once
/// How faithful a flattened piece is, measured: what a maker must know before cutting fabric
/// from it.

#include "core/mesh.hpp"

#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace gw {

/// The figures of one piece (`uv` the flat map of `vertices` and `faces`).
struct FlatteningFigures {
    double area_ratio = 1.0;  ///< flat area over 3-D area
    double flat_area = 0.0;   ///< Σ |flat face area|
    double stretch_p50 = 1.0; ///< per face max(σ1, 1/σ2) of its map, over the faces
    double stretch_p95 = 1.0;
    double stretch_max = 1.0;
    Index flipped_count = 0;     ///< faces turned against the piece
    double flipped_area = 0.0;   ///< their flat area
    double overlap_area = 0.0;   ///< flat area the piece covers more than once
    double outline_length = 0.0; ///< the outline's flat length
    double outline_length_3d = 0.0;
    Index outline_loops = 0;        ///< closed loops of the outline; 0: a closed surface
    Index euler_characteristic = 0; ///< V − E + F of the piece: 1 a disc, 0 a tube or ring
    double orientation = 1.0;       ///< the sign of the piece's flat area
    Index worst_stretch_face = -1;  ///< the face of `stretch_max`
    /// Two faces that lie over each other at a flat point the piece covers more than once,
    /// when it does (else −1).
    std::array<Index, 2> overlap_faces{-1, -1};
    /// The flat places the piece covers more than once, each as a ring (closing point
    /// repeated), in the frame of `uv`.
    std::vector<std::vector<Vec2>> overlap_rings;
};

/// Stretch beyond this (p95) on a piece shaped like a tube says it was never cut open.
inline constexpr double kTubeStretch = 2.0;

/// Measures the piece. The overlap is exact: the outline's arrangement is found (its crossings
/// noded), and each face of it counts by how often the outline winds round it, less one.
FlatteningFigures flattening_figures(const Vertices &vertices, const Faces &faces,
                                     const Points2 &uv);

/// The same with the piece's outline given (`boundary_edges(faces, {})`), when the caller has
/// it already.
FlatteningFigures flattening_figures(const Vertices &vertices, const Faces &faces,
                                     const Points2 &uv,
                                     const std::vector<std::pair<Index, Index>> &outline_edges);

/// The flat area `triangles` (each turned as `orientation`, the sign of the piece's area) cover
/// more than once, measured as `flattening_figures` does on the outline of their union: corners
/// closer than a billionth of their span count as one.
/// With `rings`, the places covered more than once are put there as rings.
double overlap_area(const std::vector<std::array<Vec2, 3>> &triangles, double orientation,
                    std::vector<std::vector<Vec2>> *rings = nullptr);

} // namespace gw
