#include "analysis/dart_suggestion.hpp"

#include "analysis/analysis_mesh.hpp"
#include "analysis/dart_path.hpp"
#include "analysis/risk_signals.hpp"
#include "analysis/signal_scaling.hpp"
#include "core/errors.hpp"
#include "core/side_work.hpp"
#include "core/span.hpp"
#include "core/stop_request.hpp"
#include "mesh/components.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gw {

namespace {

constexpr double kDepthQuantile = 0.9;
constexpr double kNarrowDepth = 1e-9;
constexpr double kBoundaryBand = 0.08;
constexpr double kPolylineBand = 0.075;
constexpr double kSpanFloor = 1e-9;
constexpr double kBaseWeight = 0.3;
constexpr double kDepthWeight = 0.7;

const std::vector<double> &risk_of(const RiskSignals &signals, DartStrategy strategy) {
    switch (strategy) {
    case DartStrategy::strain:
        return signals.strain;
    case DartStrategy::curvature:
        return signals.curvature;
    case DartStrategy::balanced:
        break;
    }
    return signals.balanced;
}

} // namespace

std::string_view dart_strategy_name(DartStrategy strategy) {
    switch (strategy) {
    case DartStrategy::strain:
        return "strain";
    case DartStrategy::curvature:
        return "curvature";
    case DartStrategy::balanced:
        break;
    }
    return "balanced";
}

DartGround dart_ground(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                       const LogSink &log, std::string_view flattening_label,
                       const RiskSignalsSource &signals_source) {
    const AnalysisMesh welded = weld_analysis_mesh(vertices, faces, projected);
    DartGround ground;
    ground.mesh =
        retain_primary_mesh_component(welded.vertices, welded.faces, welded.projected, log);
    const PrimaryComponent &mesh = ground.mesh;
    // The boundary, its distance field and the normals need no flattening: they are worked out
    // on a thread of their own while the signals flatten the mesh (the adjacency, which the
    // signals also build, is built again there rather than waited for).
    struct Beside {
        std::vector<Index> boundary;
        BoundaryDistanceField field;
        Vertices normals;
    };
    auto beside = run_beside([&mesh] {
        Beside out;
        out.boundary = boundary_vertices(mesh.faces);
        if (out.boundary.size() >= 2)
            out.field =
                boundary_distance_field(vertex_adjacency(mesh.vertices, mesh.faces), out.boundary);
        out.normals = vertex_normals_for_dart(mesh.vertices, mesh.faces);
        return out;
    });
    ground.signals = signals_source
                         ? signals_source(mesh.vertices, mesh.faces, mesh.projected)
                         : std::make_shared<const RiskSignals>(balanced_risk_signals(
                               mesh.vertices, mesh.faces, mesh.projected, log, flattening_label));

    Beside side = beside.get();
    ground.boundary = std::move(side.boundary);
    if (ground.boundary.size() < 2)
        throw InputError("Automatic darts require an open pattern boundary");

    ground.field = std::move(side.field);
    std::vector<double> finite;
    finite.reserve(ground.field.distances.size());
    for (double d : ground.field.distances)
        if (std::isfinite(d))
            finite.push_back(d);
    ground.maximum_depth = linear_percentile(std::move(finite), kDepthQuantile);
    if (ground.maximum_depth <= kNarrowDepth)
        throw InputError("Pattern is too narrow for an automatic dart");

    ground.normals = std::move(side.normals);
    return ground;
}

DartSuggestion suggest_dart(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                            DartStrategy strategy, const DrawnPolylines &polylines,
                            const LogSink &log, std::string_view flattening_label,
                            const RiskSignalsSource &signals_source) {
    return suggest_dart_on(
        dart_ground(vertices, faces, projected, log, flattening_label, signals_source), strategy,
        polylines);
}

DartSuggestion suggest_dart_on(const DartGround &ground, DartStrategy strategy,
                               const DrawnPolylines &polylines) {
    const PrimaryComponent &mesh = ground.mesh;
    const RiskSignals &signals = *ground.signals;
    const BoundaryDistanceField &field = ground.field;
    const double maximum_depth = ground.maximum_depth;

    const auto n = static_cast<std::size_t>(mesh.vertices.rows());
    std::vector<char> is_boundary(n, 0);
    for (Index b : ground.boundary)
        is_boundary[static_cast<std::size_t>(b)] = 1;

    const std::vector<double> &risk = risk_of(signals, strategy);
    constexpr double kExcluded = -std::numeric_limits<double>::infinity();
    std::vector<double> scores(n);
    for (std::size_t v = 0; v < n; ++v) {
        const double distance = field.distances[v];
        if (is_boundary[v] || distance < kBoundaryBand * maximum_depth) {
            scores[v] = kExcluded;
            continue;
        }
        const double depth =
            std::isfinite(distance) ? std::clamp(distance / maximum_depth, 0.0, 1.0) : 1.0;
        scores[v] = risk[v] * (kBaseWeight + kDepthWeight * depth);
    }

    // The caller read the polylines with the rest of the request; one it could not read fails
    // the request only here, after the checks above, as the order of checks says.
    if (polylines.unreadable)
        throw *polylines.unreadable;
    const double radius = kPolylineBand * std::max(bounding_diagonal(mesh.vertices), kSpanFloor);
    for (const Vertices &line : polylines.lines) {
        for (Index s = 0; s + 1 < line.rows(); ++s) {
            throw_if_stopped(); // each segment is measured against every vertex
            const Vec3 a = line.row(s).transpose();
            const Vec3 b = line.row(s + 1).transpose();
            for (std::size_t v = 0; v < n; ++v)
                if (scores[v] != kExcluded &&
                    distance_to_segment(mesh.vertices.row(static_cast<Index>(v)).transpose(), a,
                                        b) < radius)
                    scores[v] = kExcluded;
        }
    }

    Index apex = -1;
    double best = kExcluded;
    for (std::size_t v = 0; v < n; ++v)
        if (scores[v] > best) {
            best = scores[v];
            apex = static_cast<Index>(v);
        }
    if (apex < 0)
        throw InputError("No suitable automatic dart location was found");

    std::vector<Index> path{apex};
    std::vector<char> on_path(n, 0);
    on_path[static_cast<std::size_t>(apex)] = 1;
    while (!is_boundary[static_cast<std::size_t>(path.back())]) {
        const Index next = field.predecessors[static_cast<std::size_t>(path.back())];
        if (next < 0 || on_path[static_cast<std::size_t>(next)])
            throw InputError("Could not trace the suggested dart to the boundary");
        on_path[static_cast<std::size_t>(next)] = 1;
        path.push_back(next);
    }
    std::reverse(path.begin(), path.end());

    std::vector<Vec3> path_points;
    path_points.reserve(path.size());
    for (Index v : path)
        path_points.push_back(mesh.vertices.row(v).transpose());
    const Vertices &normals = ground.normals;

    DartSuggestion out;
    for (std::size_t k : simplify_dart_path(path_points)) {
        out.points.push_back(path_points[k]);
        out.normals.push_back(normals.row(path[k]).transpose());
    }
    const auto a = static_cast<std::size_t>(apex);
    out.score = best;
    out.apex_vertex = apex;
    out.geodesic_length = field.distances[a];
    out.curvature_score = signals.curvature[a];
    out.strain_score = signals.strain[a];
    out.mesh_cleanup = mesh.cleanup;
    return out;
}

} // namespace gw
