#pragma once
/// Least-squares conformal maps (LSCM) with pinned vertices, solved exactly by sparse Cholesky.
///
/// Method: B. Lévy, S. Petitjean, N. Ray, J. Maillot, "Least squares conformal maps for
/// automatic texture atlas generation", SIGGRAPH 2002, in the energy form of P. Mullen,
/// Y. Tong, P. Alliez, M. Desbrun, "Spectral conformal parameterization", SGP 2008: the
/// conformal energy of a piecewise-linear map (u, v) of a triangle mesh is
///
///     E(u, v) = ½ ∫ |∇u|² + |∇v|² dA − Area(u, v),
///
/// the Dirichlet energy minus the signed area of the image. Per face the integrand is
/// ½·|J|² − det J ≥ 0 for the map's 2×2 Jacobian J in a frame of the face, zero exactly when the
/// map is a similarity that keeps the face's orientation. So a face whose corners (i, j, k) run
/// counter-clockwise seen from the side its normal (j − i) × (k − i) points to lands
/// counter-clockwise in the (u, v) plane: a flat piece in the x-y plane wound counter-clockwise
/// seen from +z, pinned at two of its own points, comes back as itself, not mirrored.
///
/// Discretely ∫ |∇u|² = uᵀ K u with K the cotangent stiffness matrix (K_ij = −(cot α + cot β)/2
/// over the angles opposite edge ij, K_ii = −Σ_j K_ij), and by the shoelace formula
/// Area(u, v) = ½ Σ (u_i v_j − u_j v_i) over the directed edges i → j of every face; the terms
/// of an interior edge of a consistently oriented mesh cancel, so only boundary edges (edges one
/// face uses) remain, each in its face's direction. With z = u + i·v this is E = ½ z^H H z with
/// the Hermitian H = K + i·Y, where Y is real antisymmetric with Y_ij = ½, Y_ji = −½ for each
/// boundary edge i → j. Fixing the pinned vertices leaves H_ff z_f = −H_fp z_p on the free ones,
/// factored with CHOLMOD (supernodal, complex, AMD ordering). lscm.cpp keeps the assembly of
/// that system apart from its solve; the process settings the solver runs under (allocator,
/// BLAS and OpenMP threads) are made once at start by `prepare_solver_runtime`.

#include "core/mesh.hpp"

#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace gw {

/// A vertex held at a given point of the (u, v) plane.
struct LscmPin {
    Index vertex = 0;
    Vec2 target = Vec2::Zero();
};

/// The solve could not be made: bad indices, a piece of the mesh with fewer than two pinned
/// vertices (the minimiser is then not unique), a matrix the factorisation reports as not
/// positive definite, or a CHOLMOD failure such as running out of memory. The message says which.
struct LscmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Called after each stage of `solve_lscm` with "assemble", "analyse", "factorise" and "solve"
/// (the last three only when there are free vertices), so a benchmark can time them.
using LscmStageHook = std::function<void(std::string_view stage)>;

/// The LSCM map of `vertices` (#V×3) and `faces` (#F×3, indices in [0, #V)) with `pins` held at
/// their targets: the unique minimiser of the conformal energy above. Returns #V×2, row i the
/// (u, v) of vertex i; pinned rows are exactly their targets.
///
/// Degenerate input: a face whose doubled area |(j − i) × (k − i)| is 0 or not finite (collinear
/// or repeated corners) has no defined gradient and is left out of both energy terms; its edges
/// then count for the boundary term only through the faces that remain. Vertices that no
/// remaining face touches and that are not pinned stay at their row of `rest` (#V×2), or at the
/// origin when `rest` is empty; they take no part in the solve. The same vertex pinned twice
/// to the same target counts once.
///
/// Throws LscmError when a vertex is pinned to two different targets, an index is out of
/// range, `rest` has the wrong shape, an edge-connected piece of the remaining faces has fewer
/// than two distinct pinned vertices, or CHOLMOD reports a failure (not positive definite, out
/// of memory). Non-finite coordinates are not rejected; they give non-finite results.
Points2 solve_lscm(const Vertices &vertices, const Faces &faces, const std::vector<LscmPin> &pins,
                   const Points2 &rest = Points2(), const LscmStageHook &on_stage = {});

} // namespace gw
