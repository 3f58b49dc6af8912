/*
 * Computes the heat map on a welded, consistently oriented copy of the region, then carries the
 * ranked risk back to the caller's vertices through the weld's index map. The summary figures come
 * from the welded mesh and from the same signals, before and after ranking.
 */
#include "analysis/pattern_risk.hpp"

#include "analysis/analysis_mesh.hpp"
#include "analysis/risk_signals.hpp"
#include "analysis/signal_scaling.hpp"
#include "mesh/bfs_orient.hpp"

#include <algorithm>

namespace gw {

PatternRisk pattern_risk(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                         const LogSink &log, const RiskSignalsSource &signals_source) {
    const AnalysisMesh mesh = weld_analysis_mesh(vertices, faces, projected);
    // Only the face list is replaced; the signals still index the welded vertices, which the
    // mapping below relies on.
    const OrientedFaces oriented = bfs_orient(mesh.faces);
    const std::shared_ptr<const RiskSignals> computed =
        signals_source ? signals_source(mesh.vertices, oriented.faces, mesh.projected)
                       : std::make_shared<const RiskSignals>(balanced_risk_signals(
                             mesh.vertices, oriented.faces, mesh.projected, log));
    const RiskSignals &signals = *computed;
    const std::vector<double> display = display_contrast_signal(signals.balanced);

    PatternRisk out;
    out.values.resize(mesh.display_to_welded.size());
    // `display` has one entry per welded vertex and `values` one per input vertex, so input
    // vertices that were welded together get the same value.
    for (std::size_t i = 0; i < out.values.size(); ++i)
        out.values[i] = display[static_cast<std::size_t>(mesh.display_to_welded[i])];
    out.analysis_vertex_count = mesh.vertices.rows();
    out.face_count = mesh.faces.rows();
    out.orientation_components = oriented.patch_count;
    // The weld keeps at least one face, so every signal has at least three entries.
    out.maximum_strain = *std::max_element(signals.strain.begin(), signals.strain.end());
    out.maximum_curvature = *std::max_element(signals.curvature.begin(), signals.curvature.end());
    // Taken from the signal before ranking, since the ranked values no longer show how large the
    // risk was.
    const auto [raw_lo, raw_hi] =
        std::minmax_element(signals.balanced.begin(), signals.balanced.end());
    out.raw_balanced_range = {*raw_lo, *raw_hi};
    const auto [lo, hi] = std::minmax_element(display.begin(), display.end());
    out.display_range = {*lo, *hi};
    out.strain_weight = kBalancedStrainWeight;
    out.curvature_weight = kBalancedCurvatureWeight;
    return out;
}

} // namespace gw
