/*
 * Maps one mesh piece to the plane by a conformal solve with two pins, then puts the result
 * through a chain of tests and hands back the reference projection when one fails. The boundary
 * loop supplies the pins and the solver supplies `uv`. The area rescale has to come before the
 * span and coverage tests, because these judge the coordinates that would be returned.
 * `triangle_local_uv` stands apart and shares no state with the solve.
 */
#include "flatten/flatten_component.hpp"

#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "flatten/boundary_loop.hpp"
#include "flatten/farthest_pair.hpp"
#include "flatten/lscm.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace gw {

namespace {

// A flattening whose triangles cover at most this share of its bounding box has collapsed.
constexpr double kLowAreaRatio = 0.0001;

double area_3d_sum(const Vertices &vertices, const Faces &faces) {
    double total = 0.0;
    for (Index f = 0; f < faces.rows(); ++f)
        total += triangle_area_3d(vertices.row(faces(f, 0)).transpose(),
                                  vertices.row(faces(f, 1)).transpose(),
                                  vertices.row(faces(f, 2)).transpose());
    return total;
}

double area_2d_sum(const Points2 &uv, const Faces &faces) {
    double total = 0.0;
    for (Index f = 0; f < faces.rows(); ++f)
        total += triangle_area_2d(uv.row(faces(f, 0)).transpose(), uv.row(faces(f, 1)).transpose(),
                                  uv.row(faces(f, 2)).transpose());
    return total;
}

// Runs before any other work because the area sums index rows by these face indices and the pins
// index `projected` by mesh vertex. A mismatch throws instead of ending in the logged fallback.
void check_preconditions(const Vertices &vertices, const Faces &faces, const Points2 &projected) {
    if (projected.rows() != vertices.rows())
        throw std::invalid_argument("flatten_component_lscm: projected has " +
                                    std::to_string(projected.rows()) + " rows for " +
                                    std::to_string(vertices.rows()) + " vertices");
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (faces(f, k) < 0 || faces(f, k) >= vertices.rows())
                throw std::invalid_argument("flatten_component_lscm: face index out of range");
}

} // namespace

Points2 flatten_component_lscm(const Vertices &vertices, const Faces &faces,
                               const Points2 &projected, const LogSink &log) {
    return flatten_component_lscm(vertices, faces, FaceEdgesOnDemand(faces), projected, log);
}

Points2 flatten_component_lscm(const Vertices &vertices, const Faces &faces,
                               const FaceEdgesOnDemand &edges, const Points2 &projected,
                               const LogSink &log) {
    check_preconditions(vertices, faces, projected);
    const auto vertex_count = static_cast<std::int64_t>(vertices.rows());
    const auto face_count = static_cast<std::int64_t>(faces.rows());
    // Ends each unusable case: logs one record and returns a copy of `projected`. `extra_before`
    // goes between the reason and the counts, `extra_after` behind them, which keeps the
    // documented key order.
    auto fallback = [&](const char *reason, Fields extra_before, Fields extra_after) {
        Fields fields{{"reason", reason}};
        for (auto &f : extra_before)
            fields.push_back(std::move(f));
        fields.push_back({"vertices", vertex_count});
        fields.push_back({"faces", face_count});
        for (auto &f : extra_after)
            fields.push_back(std::move(f));
        emit(log, "component.projected_fallback", fields);
        return Points2(projected);
    };

    // 1. The boundary to pin on.
    const std::vector<Index> loop = boundary_loop(faces, edges.table());
    if (loop.size() < 2)
        return fallback("boundary-too-small", {}, {});

    // 2. The farthest pair of loop vertices in the reference plane.
    const auto [i, j] = farthest_loop_pair(loop, projected);
    // Two pinned vertices fix the shift, turn and scale that the conformal energy leaves open.
    // When all distances are zero, both pins name the same vertex, and the solver throws if the
    // piece has a usable face.
    std::vector<LscmPin> pins{{loop[i], projected.row(loop[i]).transpose()},
                              {loop[j], projected.row(loop[j]).transpose()}};

    // 3. The solve. Vertices no face uses stay at their reference point; the solver holds every
    // vertex that no usable face touches at its `rest` row.
    Points2 uv;
    try {
        uv = solve_lscm(vertices, faces, pins, projected);
    } catch (const WorkStopped &) {
        // Caught ahead of the general handler, so that a stop reaches the caller and is not logged
        // as a fallback.
        throw; // called off, not a failed solve
    } catch (const std::exception &error) {
        return fallback("lscm-exception", {{"error", error.what()}}, {});
    }

    // 4. A solve that broke down without reporting it.
    if (!uv.allFinite())
        return fallback("lscm-nonfinite", {}, {});

    // 5. Match the 3-D surface area.
    const double area_3d = area_3d_sum(vertices, faces);
    const double area_2d = area_2d_sum(uv, faces);
    // Area grows with the square of length, hence the root: 3-D area 4 over flat area 1 doubles
    // every coordinate. If either area is too small, the map goes on unscaled to the tests below.
    if (area_3d > kNoArea && area_2d > kNoArea)
        uv *= std::sqrt(area_3d / area_2d);

    // 6. A result squeezed onto a line.
    const double span_x = uv.rows() > 0 ? uv.col(0).maxCoeff() - uv.col(0).minCoeff() : 0.0;
    const double span_y = uv.rows() > 0 ? uv.col(1).maxCoeff() - uv.col(1).minCoeff() : 0.0;
    const double smaller = std::min(span_x, span_y);
    const double larger = std::max(span_x, span_y);
    // The limit grows with the piece: a larger span of 100 needs a smaller one above 0.1.
    if (smaller <= kNearlyOneDimensional.of(larger))
        return fallback("lscm-nearly-1d", {}, {{"span_x", span_x}, {"span_y", span_y}});

    // 7. A result that covers almost none of its box.
    const double post_area = area_2d_sum(uv, faces);
    // A 100 by 100 box holding flat area 1 gives the ratio 0.0001, which still counts as
    // collapsed.
    const double box = std::max(span_x * span_y, kNoArea);
    if (post_area / box <= kLowAreaRatio)
        return fallback("lscm-low-area", {}, {{"area_ratio", post_area / box}});

    emit(log, "component.lscm_ok",
         {{"algorithm", std::string(kLscmLogName)},
          {"vertices", vertex_count},
          {"faces", face_count},
          {"boundary", static_cast<std::int64_t>(loop.size())},
          {"area_3d", area_3d},
          {"area_2d", post_area},
          {"span_x", span_x},
          {"span_y", span_y}});
    return uv;
}

Eigen::Matrix<double, 3, 2, Eigen::RowMajor> triangle_local_uv(const Vec3 &a, const Vec3 &b,
                                                               const Vec3 &c) {
    Eigen::Matrix<double, 3, 2, Eigen::RowMajor> flat = Eigen::Matrix<double, 3, 2>::Zero();
    const double ab = (b - a).norm();
    const double ac = (c - a).norm();
    const double bc = (c - b).norm();
    if (ab <= kShortestLocalEdge)
        return flat;
    // Law of cosines for the foot of c on the line through a and b: ab = 3, ac = 4, bc = 5 give x
    // = (16 + 9 − 25) / 6 = 0, and then y = 4.
    const double x = (ac * ac + ab * ab - bc * bc) / (2.0 * ab);
    // With nearly collinear corners rounding can push the difference below zero; the clamp keeps
    // the root from being NaN.
    const double y = std::sqrt(std::max(ac * ac - x * x, 0.0));
    flat(1, 0) = ab;
    flat(2, 0) = x;
    flat(2, 1) = y;
    return flat;
}

} // namespace gw
