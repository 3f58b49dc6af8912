#pragma once
/// Per-vertex risk signals of an analysis mesh: how much an LSCM flattening distorts the
/// surface around each vertex (strain), how curved the surface is there (absolute Gaussian
/// curvature per unit area), and their balanced blend.

#include "analysis/analysis_mesh.hpp"
#include "core/fields.hpp"
#include "core/mesh.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace gw {

/// The weights of the balanced risk: curvature and strain.
inline constexpr double kBalancedCurvatureWeight = 0.45;
inline constexpr double kBalancedStrainWeight = 0.55;

/// The vertices of the edges that exactly one face uses, ascending and without repeats.
std::vector<Index> boundary_vertices(const Faces &faces);

/// The singular values (σ1 ≥ σ2 ≥ 0) of the 2×2 matrix [[a, b], [c, d]], in closed form.
std::pair<double, double> singular_values_2x2(double a, double b, double c, double d);

/// Raw flattening strain per vertex for a given flattening `uv` (#V×2), before smoothing.
///
/// For each face, D maps the flattened edge vectors onto the face's true-shape edge vectors
/// (`triangle_local_uv`); its singular values σ1 ≥ σ2 give the risk max(|ln σ1|, |ln σ2|):
/// 0 for an undistorted face, ln 2 for one stretched or shrunk by 2 in one direction, blind
/// to mirroring. Each vertex gets the area-weighted mean risk of its faces.
/// Degenerate faces are skipped: those whose flattening has |det| ≤ 1e-12, and those whose
/// smaller singular value is ≤ 1e-9. A vertex whose faces' total area is ≤ 1e-12 keeps its
/// raw sum (0 unless its faces are vanishingly small).
std::vector<double> flattening_strain(const Vertices &vertices, const Faces &faces,
                                      const Points2 &uv);

/// Flattening strain per vertex, smoothed with 2 passes.
///
/// Flattens the whole mesh with `flatten_component_lscm` (which logs its stages to `log` and
/// falls back to `projected` when it cannot flatten) and measures it with `flattening_strain`.
///
/// Inputs: `vertices` #V×3, `faces` #F×3, `projected` #V×2, `adjacency` of the same mesh.
std::vector<double> lscm_vertex_strain(const Vertices &vertices, const Faces &faces,
                                       const Points2 &projected, const VertexAdjacency &adjacency,
                                       const LogSink &log);

/// The strain of `uv` (#V×2, a flattening of the mesh) per vertex, smoothed as
/// `lscm_vertex_strain` smooths it.
std::vector<double> smoothed_vertex_strain(const Vertices &vertices, const Faces &faces,
                                           const Points2 &uv, const VertexAdjacency &adjacency);

/// Absolute angle deficit per unit vertex area (a third of each adjacent face's area),
/// smoothed with 3 passes. Before smoothing, vertices of `boundary` (ascending or not) and
/// vertices whose area is ≤ 1e-12 are 0; smoothing then spreads some of the neighbours'
/// values back onto them.
std::vector<double> curvature_vertex_signal(const Vertices &vertices, const Faces &faces,
                                            const VertexAdjacency &adjacency,
                                            const std::vector<Index> &boundary);

/// The three normalised signals of an analysis mesh and the adjacency they were built on.
struct RiskSignals {
    std::vector<double> curvature; ///< #V, in [0, 1]
    std::vector<double> strain;    ///< #V, in [0, 1]
    std::vector<double> balanced;  ///< #V, clamp(kBalancedCurvatureWeight · curvature +
                                   ///< kBalancedStrainWeight · strain, 0, 1)
    VertexAdjacency adjacency;
};

/// Curvature and strain, each scaled by `robust_unit_signal`, and their balanced blend.
/// The curvature side (adjacency, boundary, curvature) runs on a thread of its own beside the
/// flattening, whose lines are the only ones written to `log`.
///
/// Precondition: `faces` (#F×3 into `vertices` #V×3) are consistently oriented where the
/// surface allows; `projected` is #V×2.
RiskSignals balanced_risk_signals(const Vertices &vertices, const Faces &faces,
                                  const Points2 &projected, const LogSink &log);

/// Where a caller of the analysis gets the risk signals of an analysis mesh (vertices, faces,
/// projected as for `balanced_risk_signals`): that function's result, or the same values kept
/// from an earlier call with equal arrays. Empty: `balanced_risk_signals` is called.
using RiskSignalsSource = std::function<std::shared_ptr<const RiskSignals>(
    const Vertices &, const Faces &, const Points2 &)>;

} // namespace gw
