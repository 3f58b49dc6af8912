#pragma once
/// The automatic dart suggestion: the riskiest vertex well inside a pattern piece, and the
/// shortest edge path from it to the piece's outline.

#include "analysis/dart_path.hpp"
#include "analysis/risk_signals.hpp"
#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "mesh/components.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace gw {

/// Which per-vertex signal ranks the candidate apexes.
enum class DartStrategy { strain, balanced, curvature };

/// The strategy's name as the service reports it: "strain", "balanced" or "curvature".
std::string_view dart_strategy_name(DartStrategy strategy);

/// A proposed dart, from its mouth on the outline to its tip.
struct DartSuggestion {
    std::vector<Vec3> points;     ///< 2 to 7 points of the analysis mesh, boundary first, apex last
    std::vector<Vec3> normals;    ///< the unit vertex normal of each point
    double score = 0.0;           ///< the apex's score: risk · (0.3 + 0.7 · depth)
    Index apex_vertex = 0;        ///< the apex's index in the analysis mesh
    double geodesic_length = 0.0; ///< the apex's edge-path distance to the boundary
    double curvature_score = 0.0; ///< the apex's normalised curvature
    double strain_score = 0.0;    ///< the apex's normalised strain
    ComponentCleanup mesh_cleanup; ///< of the analysis mesh
};

/// The polylines already drawn on the model.
struct DrawnPolylines {
    std::vector<Vertices> lines; ///< each #K×3; a line of fewer than two points has no segment
};

/// Proposes a dart for the region `vertices` (#N×3) / `faces` (#M×3, indices in [0, N)) with
/// plane points `projected` (#N×2).
///
/// The region is welded (`weld_analysis_mesh`) and reduced to its primary component with
/// consistently oriented faces; on it the risk signals are computed (`balanced_risk_signals`,
/// logging the flattening to `log`) and the boundary distance field. Depth
/// is the distance divided by the 90th percentile of the finite distances, clamped to [0, 1] (1
/// where unreachable); score = risk · (0.3 + 0.7 · depth). Boundary vertices, vertices closer to
/// the boundary than 0.08 of that percentile, and vertices closer than 0.075 · the mesh's bounding
/// diagonal to a segment of one of the drawn polylines are excluded. The apex is the highest score
/// (lowest index on a tie); its predecessor chain to the boundary, thinned by `simplify_dart_path`,
/// is the answer.
///
/// Throws InputError with these messages, checked in this order: "Pattern mesh collapsed while
/// preparing surface analysis", "Automatic darts require an open pattern boundary" (fewer
/// than 2 boundary vertices), "Pattern is too narrow for an automatic dart" (percentile ≤
/// 1e-9), "No suitable automatic dart location was found" (every vertex excluded), "Could not
/// trace the suggested dart to the boundary" (the chain breaks off or loops). The first three
/// are `dart_ground`'s; the drawn polylines are first needed after them.
/// `signals`, when given, supplies the risk signals instead of `balanced_risk_signals` (then
/// `log` is its business).
DartSuggestion suggest_dart(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                            DartStrategy strategy, const DrawnPolylines &polylines,
                            const LogSink &log, const RiskSignalsSource &signals = {});

/// What a dart suggestion finds before it looks at the strategy and the drawn polylines: the
/// same for every strategy of one region, so the three suggestions of a region can share it.
struct DartGround {
    PrimaryComponent mesh;                      ///< the welded region's primary component
    std::shared_ptr<const RiskSignals> signals; ///< of `mesh`
    std::vector<Index> boundary;                ///< `boundary_vertices` of `mesh.faces`, ≥ 2
    BoundaryDistanceField field;                ///< from `boundary` over the vertex adjacency
    double maximum_depth = 0.0;                 ///< 90th percentile of the finite distances
    Vertices normals;                           ///< `vertex_normals_for_dart` of `mesh`, #V×3
};

/// The first part of `suggest_dart`: weld, primary component, risk signals, boundary, distance
/// field, depth percentile and normals, with the same log lines and the first three checks
/// (and messages) of `suggest_dart`, in its order.
DartGround dart_ground(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                       const LogSink &log, const RiskSignalsSource &signals = {});

/// The second part of `suggest_dart`: scores for `strategy`, the exclusions by `polylines`,
/// the apex and its traced path, with the remaining checks. `suggest_dart` is
/// `suggest_dart_on(dart_ground(...), strategy, polylines)`.
DartSuggestion suggest_dart_on(const DartGround &ground, DartStrategy strategy,
                               const DrawnPolylines &polylines);

} // namespace gw
