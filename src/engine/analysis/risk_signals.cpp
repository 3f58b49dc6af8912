/*
 * Derives the per-vertex risk from two sources: how much a flattening stretches or shrinks the
 * faces round a vertex, and how strongly the surface curves there. Both are smoothed over the same
 * vertex adjacency and rescaled before they are blended. The curvature side needs no flattening,
 * so it runs beside the solve and also builds the adjacency, which the strain side needs
 * afterwards.
 */
#include "analysis/risk_signals.hpp"

#include "analysis/gaussian_curvature.hpp"
#include "analysis/signal_scaling.hpp"
#include "core/errors.hpp"
#include "core/side_work.hpp"
#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "flatten/flatten_component.hpp"
#include "mesh/components.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace gw {

namespace {

constexpr int kStrainPasses = 2;
constexpr int kCurvaturePasses = 3;

Vec3 corner(const Vertices &vertices, Index v) { return vertices.row(v).transpose(); }

} // namespace

// A vertex usually ends two boundary edges and is then collected twice; sorting and merging leave
// each one once, in ascending order.
std::vector<Index> boundary_vertices(const Faces &faces) {
    std::vector<Index> out;
    for (const auto &[a, b] : boundary_edges(faces)) {
        out.push_back(a);
        out.push_back(b);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Returns the larger value first, and both are non-negative. For [[3, 0], [0, 1]], E = 2, F = 1
// and G = H = 0, which gives 3 and 1. A mirroring matrix has q < r, hence the absolute difference.
std::pair<double, double> singular_values_2x2(double a, double b, double c, double d) {
    // M = [[a, b], [c, d]] splits into a similarity part (E, H) and an anti-similarity part
    // (F, G); the singular values are the sum and difference of their magnitudes.
    const double e = 0.5 * (a + d);
    const double f = 0.5 * (a - d);
    const double g = 0.5 * (c + b);
    const double h = 0.5 * (c - b);
    const double q = std::hypot(e, h);
    const double r = std::hypot(f, g);
    return {q + r, std::abs(q - r)};
}

// Gives each vertex the mean distortion of its faces, weighted by their true area. A face's
// distortion comes from the singular values of the map that takes its flattened shape back to its
// true shape.
std::vector<double> flattening_strain(const Vertices &vertices, const Faces &faces,
                                      const Points2 &uv) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()) && uv.rows() == vertices.rows());
    const auto n = static_cast<std::size_t>(vertices.rows());
    std::vector<double> sums(n, 0.0);
    std::vector<double> weights(n, 0.0);
    for (Index f = 0; f < faces.rows(); ++f) {
        if (f % 4096 == 0)
            throw_if_stopped();
        const Index i0 = faces(f, 0), i1 = faces(f, 1), i2 = faces(f, 2);
        const Vec3 a = corner(vertices, i0), b = corner(vertices, i1), c = corner(vertices, i2);
        const auto rest = triangle_local_uv(a, b, c);

        // R: flattened edge vectors as columns; S: true-shape edge vectors as columns.
        const double r00 = uv(i1, 0) - uv(i0, 0), r10 = uv(i1, 1) - uv(i0, 1);
        const double r01 = uv(i2, 0) - uv(i0, 0), r11 = uv(i2, 1) - uv(i0, 1);
        const double det = r00 * r11 - r01 * r10;
        // The inverse below divides by this determinant, so faces flattened to almost nothing are
        // left out. The negated comparison also rejects NaN. A skipped face adds neither risk nor
        // weight.
        if (!(std::abs(det) > kSingularFlatteningDeterminant))
            continue;
        const double s00 = rest(1, 0) - rest(0, 0), s10 = rest(1, 1) - rest(0, 1);
        const double s01 = rest(2, 0) - rest(0, 0), s11 = rest(2, 1) - rest(0, 1);
        // D = S · R⁻¹, with R⁻¹ = [[r11, −r01], [−r10, r00]] / det
        const double d00 = (s00 * r11 - s01 * r10) / det;
        const double d01 = (-s00 * r01 + s01 * r00) / det;
        const double d10 = (s10 * r11 - s11 * r10) / det;
        const double d11 = (-s10 * r01 + s11 * r00) / det;
        const auto [sigma1, sigma2] = singular_values_2x2(d00, d01, d10, d11);
        // This is the smaller of the two values, so the larger one passes the threshold as well
        // before the logarithms are taken.
        if (!(sigma2 > kNeedleSingularValue))
            continue;
        // The logarithm makes stretching and shrinking count alike: factors 2 and 0.5 both give
        // about 0.693, and an undistorted face gives 0.
        const double risk = std::max(std::abs(std::log(sigma1)), std::abs(std::log(sigma2)));
        const double area = triangle_area_3d(a, b, c);
        for (const Index v : {i0, i1, i2}) {
            // Faces of risk 0.2 and 0.6 with areas 1 and 3 sum to 2.0 over a weight of 4, so their
            // shared vertex ends at 0.5.
            sums[static_cast<std::size_t>(v)] += risk * area;
            weights[static_cast<std::size_t>(v)] += area;
        }
    }
    // A vertex whose faces were all skipped has a sum of 0 and keeps it, instead of dividing by a
    // vanishing weight.
    for (std::size_t v = 0; v < n; ++v)
        if (weights[v] > kNoStrainWeight)
            sums[v] /= weights[v];
    return sums;
}

// Flattening and smoothing are separate steps so that `balanced_risk_signals` can flatten while
// the adjacency is still being built.
std::vector<double> lscm_vertex_strain(const Vertices &vertices, const Faces &faces,
                                       const Points2 &projected, const VertexAdjacency &adjacency,
                                       const LogSink &log) {
    const Points2 uv = flatten_component_lscm(vertices, faces, projected, log);
    return smoothed_vertex_strain(vertices, faces, uv, adjacency);
}

std::vector<double> smoothed_vertex_strain(const Vertices &vertices, const Faces &faces,
                                           const Points2 &uv, const VertexAdjacency &adjacency) {
    return smooth_vertex_signal(flattening_strain(vertices, faces, uv), adjacency, kStrainPasses);
}

std::vector<double> curvature_vertex_signal(const Vertices &vertices, const Faces &faces,
                                            const VertexAdjacency &adjacency,
                                            const std::vector<Index> &boundary) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    std::vector<double> signal = gaussian_curvature(vertices, faces);
    std::vector<double> areas(signal.size(), 0.0);
    for (Index f = 0; f < faces.rows(); ++f) {
        // Each corner takes a third of its face, so the vertex areas add up to the surface area.
        const double third =
            triangle_area_3d(corner(vertices, faces(f, 0)), corner(vertices, faces(f, 1)),
                             corner(vertices, faces(f, 2))) /
            3.0;
        for (int k = 0; k < 3; ++k)
            areas[static_cast<std::size_t>(faces(f, k))] += third;
    }
    // Dividing by the area turns the deficit into a density; the absolute value makes saddles
    // count like domes. A deficit of −0.2 on an area of 0.5 gives 0.4. A vertex no face uses has a
    // deficit of 2π but no area, and gets 0.
    for (std::size_t v = 0; v < signal.size(); ++v)
        signal[v] = areas[v] > kNoVertexArea ? std::abs(signal[v]) / areas[v] : 0.0;
    // The angle deficit at a boundary vertex measures the outline's turning, not curvature.
    for (const Index b : boundary)
        signal[static_cast<std::size_t>(b)] = 0.0;
    // Smoothing comes after the boundary is zeroed; otherwise the outline's turning would spread
    // to the vertices inside.
    return smooth_vertex_signal(signal, adjacency, kCurvaturePasses);
}

RiskSignals balanced_risk_signals(const Vertices &vertices, const Faces &faces,
                                  const Points2 &projected, const LogSink &log) {
    RiskSignals out;
    // The curvature side needs no flattening, and the solve is single-threaded and most of the
    // time: they run side by side. The curvature side writes no log lines.
    auto curvature_side = run_beside([&] {
        // The adjacency is returned with the curvature, so the strain side can reuse it instead of
        // building it again.
        VertexAdjacency adjacency = vertex_adjacency(vertices, faces);
        std::vector<double> curvature = robust_unit_signal(
            curvature_vertex_signal(vertices, faces, adjacency, boundary_vertices(faces)));
        return std::make_pair(std::move(adjacency), std::move(curvature));
    });
    const Points2 uv = flatten_component_lscm(vertices, faces, projected, log);
    // This waits for the other side and has to come before the strain, whose smoothing reads
    // `out.adjacency`.
    std::tie(out.adjacency, out.curvature) = curvature_side.get();
    out.strain = robust_unit_signal(smoothed_vertex_strain(vertices, faces, uv, out.adjacency));
    // With weights 0.45 and 0.55, a curvature of 0.6 and a strain of 0.2 give 0.27 + 0.11 = 0.38.
    out.balanced.resize(out.curvature.size());
    for (std::size_t v = 0; v < out.balanced.size(); ++v)
        out.balanced[v] = std::clamp(kBalancedCurvatureWeight * out.curvature[v] +
                                         kBalancedStrainWeight * out.strain[v],
                                     0.0, 1.0);
    return out;
}

} // namespace gw
