#pragma once
/// A flat map of a disc-shaped island whose outline keeps its lengths on the model: the
/// conformal map with the scale factor held at 1 on the boundary.
///
/// Method: R. Sawhney, K. Crane, "Boundary First Flattening", ACM Transactions on Graphics
/// 37(1), 2017, with the log scale u prescribed as 0 along the boundary. With A the cotangent
/// Laplacian of the model (positive semidefinite, w_ij = ½ (cot α + cot β)), Ω_i = 2π − Σ angles
/// at an interior vertex and k_b = π − Σ angles at a boundary one:
/// 1. the flat metric e^{2u} g has u = 0 on the boundary and A_II u_I = −Ω_I inside;
/// 2. its boundary turns by k̃_b = k_b − Σ_j w_bj u_j at each boundary vertex (Σ k̃ = 2π, the
///    curvature the inside gave up moves to the outline);
/// 3. the outline is the curve with the model's edge lengths ℓ and these turns, its lengths
///    changed as little as possible, Σ (ℓ* − ℓ)² / ℓ, for it to close;
/// 4. the inside is the harmonic extension of that curve, A_II x_I = −A_IB x_B.
/// One factor of A_II serves steps 1 and 4.
///
/// The outline runs with the surface on its left, so faces come out counter-clockwise.

#include "core/mesh.hpp"
#include "mesh/edge_table.hpp"

#include <string>

namespace gw {

struct BoundaryFirstMap {
    Points2 uv;                  ///< #V×2, row i for vertex i; empty unless status is "ok"
    std::string status = "ok";   ///< "ok", or why there is no map (see below)
    double closing_change = 0.0; ///< largest |ℓ* − ℓ| / ℓ over the outline edges
    Index outline_edges = 0;     ///< edges of the one boundary loop
};

/// Flattens the island `faces` (#F×3, indices in [0, #V), consistently oriented) of `vertices`
/// (#V×3) with its outline at its model lengths. Vertices on no face stay at (0, 0).
///
/// Status instead of a map: "not-a-disc" (not one boundary loop without repeated vertices, or
/// an Euler characteristic other than 1), "solver-failed: " and the reason, "nonfinite", or
/// "no-closure" (closing the outline would shorten an edge to nothing). Never throws for
/// geometry.
BoundaryFirstMap flatten_boundary_first(const Vertices &vertices, const Faces &faces);

/// The same, with the edge table of `faces` already built.
BoundaryFirstMap flatten_boundary_first(const Vertices &vertices, const Faces &faces,
                                        const FaceEdgeTable &table);

} // namespace gw
