#pragma once
/// The risk heat map: for every vertex of a region, how likely flattening is to distort the
/// surface there, as an evenly spread display value in [0, 1].

#include "analysis/risk_signals.hpp"
#include "core/fields.hpp"
#include "core/mesh.hpp"

#include <array>
#include <vector>

namespace gw {

/// What the heat map reports.
struct PatternRisk {
    std::vector<double> values;       ///< #N display values, one per input vertex, in order
    Index analysis_vertex_count = 0;  ///< vertices after the analysis weld
    Index face_count = 0;             ///< faces after the analysis weld
    Index orientation_components = 0; ///< orientation patches found by `bfs_orient`
    double maximum_strain = 0.0;      ///< largest normalised strain
    double maximum_curvature = 0.0;   ///< largest normalised curvature
    std::array<double, 2> raw_balanced_range{}; ///< [min, max] balanced risk before ranking
    std::array<double, 2> display_range{};      ///< [min, max] display value
    double strain_weight = 0.0;                 ///< the strain's weight in the balanced risk
    double curvature_weight = 0.0;              ///< the curvature's weight in it
};

/// Welds the region (`weld_analysis_mesh`), orients its faces, computes the balanced risk
/// (`balanced_risk_signals`, 0.45 curvature + 0.55 strain) and replaces it by its rank
/// (`display_contrast_signal`). Each input vertex gets the value of the vertex it welded into.
///
/// Inputs: `vertices` #N×3, `faces` #M×3 with indices in [0, N), `projected` #N×2. The
/// flattening logs its stages to `log`.
/// `signals`, when given, supplies the risk signals instead of `balanced_risk_signals` (then
/// `log` is its business).
/// Throws InputError "Pattern mesh collapsed while preparing surface analysis" when every
/// face collapses in the weld.
PatternRisk pattern_risk(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                         const LogSink &log, const RiskSignalsSource &signals = {});

} // namespace gw
