/*
 * Merges points that share a grid cell and rebuilds the faces over the result. The step must be
 * known first because each key depends on it. One pass over the points then fills the
 * old-to-welded map that re-indexes the faces.
 */
#include "mesh/weld_vertices.hpp"

#include "core/errors.hpp"

#include <algorithm>

namespace gw {

double weld_step(double span, double largest, const WeldGrid &grid) {
    const double step = std::max(grid.step.of(span), largest * grid.magnitude_fraction);
    // A NaN step fails this test too and becomes 1, so `grid_keys` never divides by it.
    return step > 0.0 ? step : 1.0;
}

void PointWelder::keep_first(const double *p) {
    // `add` raises the count only after this call, so here it still equals the current point's
    // index.
    weld_.first_points.push_back(static_cast<Index>(point_count_));
    weld_.first_positions.insert(weld_.first_positions.end(), p, p + 3);
}

WeldedMesh weld_vertices(const Vertices &vertices, const Faces &faces, const Points2 *plane_points,
                         const WeldGrid &grid) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    ENGINE_ASSERT(plane_points == nullptr || plane_points->rows() == vertices.rows());
    WeldedMesh out;
    const auto n = static_cast<std::size_t>(vertices.rows());
    out.step = weld_step(bounding_diagonal(vertices), 0.0, grid);
    out.welded_of.resize(n);
    PointWelder welder(out.step, n, n);
    const double *coordinates = vertices.data();
    for (std::size_t i = 0; i < n; ++i)
        out.welded_of[i] = welder.add(coordinates + 3 * i);
    const PointWeld weld = welder.take();

    const auto welded_count = static_cast<Eigen::Index>(weld.first_points.size());
    out.vertices = Eigen::Map<const Vertices>(weld.first_positions.data(), welded_count, 3);
    out.plane_points.resize(plane_points ? welded_count : 0, 2);
    if (plane_points)
        for (Eigen::Index w = 0; w < welded_count; ++w)
            out.plane_points.row(w) =
                plane_points->row(weld.first_points[static_cast<std::size_t>(w)]);

    out.faces.resize(faces.rows(), 3);
    Eigen::Index kept = 0;
    for (Eigen::Index f = 0; f < faces.rows(); ++f) {
        Index corners[3];
        for (int k = 0; k < 3; ++k) {
            corners[k] = out.welded_of[static_cast<std::size_t>(faces(f, k))];
        }
        // If vertices 0 and 1 both weld to 0 and vertex 2 becomes 1, face (0, 1, 2) turns into (0,
        // 0, 1) and is dropped.
        if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])
            continue;
        out.faces.row(kept++) << corners[0], corners[1], corners[2];
    }
    // Unlike `resize`, this keeps the rows already written.
    out.faces.conservativeResize(kept, 3);
    return out;
}

} // namespace gw
