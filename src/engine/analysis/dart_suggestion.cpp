/*
 * Proposes a dart in two stages. The first welds the region, keeps its primary component and
 * gathers what depends neither on the strategy nor on the drawn lines: risk signals, boundary,
 * distance field, depth scale and normals. The second only reads that ground: it scores the
 * vertices, rules out those near the outline or a drawn line, takes the best one as apex and
 * follows the distance field's predecessors to the outline. Vertex indices throughout are those of
 * the welded component, not of the caller's mesh. Input that allows no dart ends in an InputError.
 */
#include "analysis/dart_suggestion.hpp"

#include "analysis/analysis_mesh.hpp"
#include "analysis/dart_path.hpp"
#include "analysis/risk_signals.hpp"
#include "analysis/signal_scaling.hpp"
#include "core/errors.hpp"
#include "core/side_work.hpp"
#include "core/span.hpp"
#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "mesh/components.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace gw {

namespace {

// A high percentile rather than the maximum, so that a few unusually deep vertices do not set the
// scale; vertices beyond it are clamped to depth 1.
constexpr double kDepthQuantile = 0.9;
// A fraction of the maximum depth: with a depth of 50, vertices closer than 4 to the outline are
// ruled out.
constexpr double kBoundaryBand = 0.08;
// A fraction of the bounding diagonal: with a diagonal of 200, the band round a drawn line is 15
// wide on each side.
constexpr double kPolylineBand = 0.075;
// The base and depth weights add up to 1, so a non-negative risk is scaled down by depth and never
// up.
constexpr double kBaseWeight = 0.3;
constexpr double kDepthWeight = 0.7;

// The result refers into `signals`, which must outlive it. `balanced` leaves the switch for the
// last return, so every path returns a signal.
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

// The views point at string literals, so they stay valid for the whole run.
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
                       const LogSink &log, const RiskSignalsSource &signals_source) {
    const AnalysisMesh welded = weld_analysis_mesh(vertices, faces, projected);
    DartGround ground;
    ground.mesh =
        retain_primary_mesh_component(welded.vertices, welded.faces, welded.projected, log);
    // This reference points into the local `ground`, and the task below reads through it, so
    // `ground.mesh` must not change until the task has finished.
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
        // With fewer than two boundary vertices the field stays empty; the check after the wait
        // throws before anything reads it.
        if (out.boundary.size() >= 2)
            out.field =
                boundary_distance_field(vertex_adjacency(mesh.vertices, mesh.faces), out.boundary);
        out.normals = vertex_normals_for_dart(mesh.vertices, mesh.faces);
        return out;
    });
    // This runs on the calling thread, so an error thrown by the signals surfaces before the
    // boundary check below.
    ground.signals = signals_source ? signals_source(mesh.vertices, mesh.faces, mesh.projected)
                                    : std::make_shared<const RiskSignals>(balanced_risk_signals(
                                          mesh.vertices, mesh.faces, mesh.projected, log));

    Beside side = beside.get();
    ground.boundary = std::move(side.boundary);
    if (ground.boundary.size() < 2)
        throw InputError("Automatic darts require an open pattern boundary");

    // Unreachable vertices hold +infinity and are left out of the percentile. The boundary
    // vertices contribute zeros, so the list has at least two entries.
    ground.field = std::move(side.field);
    std::vector<double> finite;
    finite.reserve(ground.field.distances.size());
    for (double d : ground.field.distances)
        if (std::isfinite(d))
            finite.push_back(d);
    ground.maximum_depth = linear_percentile(std::move(finite), kDepthQuantile);
    // The scoring divides by this depth, so it has to be positive. A strip whose vertices all lie
    // on the outline has only zero distances and stops here.
    if (ground.maximum_depth <= kNarrowDartDepth)
        throw InputError("Pattern is too narrow for an automatic dart");

    ground.normals = std::move(side.normals);
    return ground;
}

namespace {

// The vertices filed by the cells of a grid as wide as the band round a drawn line: a segment
// is measured only against the vertices of the cells its box, grown by the band, overlaps, the
// only ones that can be within the band (the same vertices as measuring all of them).
class VertexCells {
public:
    // Files the vertices by a counting sort: count per cell, running sum, then placement. An empty
    // mesh, a non-finite coordinate or an unusable band leaves the grid unbuilt, and queries then
    // return every vertex.
    VertexCells(const Vertices &vertices, double band) : count_(vertices.rows()) {
        if (count_ == 0 || !vertices.allFinite() || !(band > 0.0) || !std::isfinite(band))
            return;
        lo_ = vertices.colwise().minCoeff().transpose();
        const Vec3 extent = vertices.colwise().maxCoeff().transpose() - lo_;
        constexpr double kMaxCellsPerAxis = 64.0;
        // A cell is never narrower than the band, and widens on a large mesh to limit the table:
        // an extent of 1000 with a band of 10 gives cells of 15.625, hence 65 along that axis. The
        // extra one takes the vertices on the far edge and gives a flat axis its single cell.
        cell_ = std::max({band, extent.maxCoeff() / kMaxCellsPerAxis});
        for (int k = 0; k < 3; ++k)
            dims_[k] = static_cast<long>(extent(k) / cell_) + 1;
        offsets_.assign(static_cast<std::size_t>(dims_[0] * dims_[1] * dims_[2]) + 1, 0);
        std::vector<std::size_t> cell_of(static_cast<std::size_t>(count_));
        for (Index v = 0; v < count_; ++v) {
            cell_of[static_cast<std::size_t>(v)] = cell_index(vertices.row(v).transpose());
            // Counting one slot ahead makes the running sum yield the start of each cell: counts
            // 2, 0, 3 become offsets 0, 2, 2, 5, so cell c spans offsets c to c + 1.
            ++offsets_[cell_of[static_cast<std::size_t>(v)] + 1];
        }
        for (std::size_t c = 0; c + 1 < offsets_.size(); ++c)
            offsets_[c + 1] += offsets_[c];
        filed_.resize(static_cast<std::size_t>(count_));
        // The write positions advance as vertices are placed, so they are a copy; the offsets must
        // keep the cell starts for the queries.
        std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t v = 0; v < cell_of.size(); ++v)
            filed_[fill[cell_of[v]]++] = v;
        gridded_ = true;
    }

    /// The vertices that can be within `band` of the segment (a, b): all of them without a grid.
    void near_segment(const Vec3 &a, const Vec3 &b, double band,
                      std::vector<std::size_t> &out) const {
        out.clear();
        if (!gridded_ || !a.allFinite() || !b.allFinite()) {
            for (Index v = 0; v < count_; ++v)
                out.push_back(static_cast<std::size_t>(v));
            return;
        }
        // Rounding in the distances never decides which vertices are looked at: this slack.
        const double grow = band * (1.0 + 1e-9) +
                            1e-9 * (a.cwiseAbs().maxCoeff() + b.cwiseAbs().maxCoeff() + cell_);
        std::array<long, 3> from{}, to{};
        for (int k = 0; k < 3; ++k) {
            // Bounds beyond the grid are clamped to its outer cells. A segment lying outside may
            // thus bring in extra vertices, which the exact distance test discards, but it misses
            // none.
            from[k] = axis_cell(std::min(a(k), b(k)) - grow, k);
            to[k] = axis_cell(std::max(a(k), b(k)) + grow, k);
        }
        for (long z = from[2]; z <= to[2]; ++z)
            for (long y = from[1]; y <= to[1]; ++y)
                for (long x = from[0]; x <= to[0]; ++x) {
                    // x runs fastest, then y, then z; this has to match `cell_index`, or the query
                    // would read other cells than the vertices were filed in.
                    const auto c = static_cast<std::size_t>((z * dims_[1] + y) * dims_[0] + x);
                    out.insert(out.end(), filed_.begin() + static_cast<std::ptrdiff_t>(offsets_[c]),
                               filed_.begin() + static_cast<std::ptrdiff_t>(offsets_[c + 1]));
                }
    }

private:
    long axis_cell(double value, int k) const {
        // The clamp is applied to the double, before the cast, because converting a value outside
        // the range of long is undefined.
        const double at = std::floor((value - lo_(k)) / cell_);
        return static_cast<long>(std::clamp(at, 0.0, static_cast<double>(dims_[k] - 1)));
    }
    std::size_t cell_index(const Vec3 &p) const {
        return static_cast<std::size_t>((axis_cell(p.z(), 2) * dims_[1] + axis_cell(p.y(), 1)) *
                                            dims_[0] +
                                        axis_cell(p.x(), 0));
    }

    Index count_ = 0;
    bool gridded_ = false;
    Vec3 lo_ = Vec3::Zero();
    double cell_ = 1.0;
    std::array<long, 3> dims_{1, 1, 1};
    std::vector<std::size_t> offsets_; ///< per cell, into `filed_`
    std::vector<std::size_t> filed_;   ///< vertex indices, cell by cell
};

} // namespace

DartSuggestion suggest_dart(const Vertices &vertices, const Faces &faces, const Points2 &projected,
                            DartStrategy strategy, const DrawnPolylines &polylines,
                            const LogSink &log, const RiskSignalsSource &signals_source) {
    return suggest_dart_on(dart_ground(vertices, faces, projected, log, signals_source), strategy,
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
    // Any finite score beats this marker, and it can be tested by plain equality because it is
    // assigned and never computed.
    constexpr double kExcluded = -std::numeric_limits<double>::infinity();
    std::vector<double> scores(n);
    for (std::size_t v = 0; v < n; ++v) {
        const double distance = field.distances[v];
        // An unreachable vertex has infinite distance, so it passes this test and counts as depth
        // 1; should it win, the trace below throws because it has no predecessor.
        if (is_boundary[v] || distance < kBoundaryBand * maximum_depth) {
            scores[v] = kExcluded;
            continue;
        }
        const double depth =
            std::isfinite(distance) ? std::clamp(distance / maximum_depth, 0.0, 1.0) : 1.0;
        // With a maximum depth of 50, a distance of 20 gives depth 0.4 and the factor 0.3 + 0.7 ·
        // 0.4 = 0.58, so a risk of 0.5 scores 0.29.
        scores[v] = risk[v] * (kBaseWeight + kDepthWeight * depth);
    }

    const double radius = kPolylineBand * std::max(bounding_diagonal(mesh.vertices), kSpanFloor);
    // Built once with the same radius that the queries use, and shared by all segments of all
    // lines.
    const VertexCells cells(mesh.vertices, radius);
    std::vector<std::size_t> nearby;
    for (const Vertices &line : polylines.lines) {
        for (Index s = 0; s + 1 < line.rows(); ++s) {
            // Polled once per segment, so a long drawing can be interrupted.
            throw_if_stopped();
            const Vec3 a = line.row(s).transpose();
            const Vec3 b = line.row(s + 1).transpose();
            cells.near_segment(a, b, radius, nearby);
            // The grid only narrows the candidates; the distance decides. Vertices already ruled
            // out skip the costlier measurement.
            for (const std::size_t v : nearby)
                if (scores[v] != kExcluded &&
                    distance_to_segment(mesh.vertices.row(static_cast<Index>(v)).transpose(), a,
                                        b) < radius)
                    scores[v] = kExcluded;
        }
    }

    Index apex = -1;
    double best = kExcluded;
    // The strict comparison keeps the lowest index on a tie and never picks an excluded vertex, so
    // the apex stays −1 when all are excluded.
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
    // The apex is not a boundary vertex, since those were excluded, so a completed path has at
    // least two vertices.
    while (!is_boundary[static_cast<std::size_t>(path.back())]) {
        const Index next = field.predecessors[static_cast<std::size_t>(path.back())];
        // The sign is tested first because −1 cannot index `on_path`. The marks bound the walk to
        // n steps even if the predecessors form a loop.
        if (next < 0 || on_path[static_cast<std::size_t>(next)])
            throw InputError("Could not trace the suggested dart to the boundary");
        on_path[static_cast<std::size_t>(next)] = 1;
        path.push_back(next);
    }
    // The walk ran from the apex outwards; the result is ordered from the outline to the apex.
    std::reverse(path.begin(), path.end());

    std::vector<Vec3> path_points;
    path_points.reserve(path.size());
    for (Index v : path)
        path_points.push_back(mesh.vertices.row(v).transpose());
    const Vertices &normals = ground.normals;

    DartSuggestion out;
    // Each k is a position along the path, valid for both `path_points` and `path`; the normals
    // are indexed by vertex, hence `path[k]`.
    for (std::size_t k : simplify_dart_path(path_points)) {
        out.points.push_back(path_points[k]);
        out.normals.push_back(normals.row(path[k]).transpose());
    }
    const auto a = static_cast<std::size_t>(apex);
    out.score = best;
    out.apex_vertex = apex;
    // This is the length along the full edge path, so the thinned points may span a shorter
    // polyline.
    out.geodesic_length = field.distances[a];
    out.curvature_score = signals.curvature[a];
    out.strain_score = signals.strain[a];
    out.mesh_cleanup = mesh.cleanup;
    return out;
}

} // namespace gw
