/*
 * Geometry helpers for dart paths on a triangle mesh, independent of each other and without shared
 * state. One spreads shortest edge-walk distances inward from a set of boundary vertices and
 * records predecessors, so a path back to the boundary can be followed. The others measure
 * point-to-segment distance, thin a polyline to a few of its own points, and build unit vertex
 * normals.
 */
#include "analysis/dart_path.hpp"

#include "core/errors.hpp"
#include "core/stop_request.hpp"
#include "core/tolerance.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace gw {

namespace {} // namespace

// Dijkstra from all boundary vertices at once. Boundary vertices keep distance 0 and predecessor
// -1; unreachable ones keep infinity and -1. Boundary indices must lie in [0, n).
BoundaryDistanceField boundary_distance_field(const VertexAdjacency &adjacency,
                                              const std::vector<Index> &boundary_vertices) {
    const auto n = static_cast<std::size_t>(adjacency.vertex_count());
    BoundaryDistanceField field;
    field.distances.assign(n, std::numeric_limits<double>::infinity());
    field.predecessors.assign(n, -1);

    using Entry = std::pair<double, Index>;
    std::vector<Entry> storage;
    storage.reserve(n + boundary_vertices.size());
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue(std::greater<>{},
                                                                         std::move(storage));
    for (Index b : boundary_vertices) {
        field.distances[static_cast<std::size_t>(b)] = 0.0;
        queue.emplace(0.0, b);
    }
    std::size_t popped = 0;
    while (!queue.empty()) {
        if (++popped % 4096 == 0)
            throw_if_stopped();
        const auto [d, v] = queue.top();
        queue.pop();
        // An improved vertex is queued again rather than updated in place, so its older, longer
        // entries are dropped here.
        if (d > field.distances[static_cast<std::size_t>(v)] + kPathSlack)
            continue;
        for (const Neighbour &e : adjacency.neighbours(v)) {
            const double candidate = d + e.length;
            auto &current = field.distances[static_cast<std::size_t>(e.vertex)];
            // A gain within the slack does not count, so near-ties keep the first predecessor and
            // rounding noise cannot requeue vertices.
            if (candidate + kPathSlack >= current)
                continue;
            current = candidate;
            field.predecessors[static_cast<std::size_t>(e.vertex)] = v;
            queue.emplace(candidate, e.vertex);
        }
    }
    return field;
}

double distance_to_segment(const Vec3 &point, const Vec3 &start, const Vec3 &end) {
    const Vec3 e = end - start;
    const double length2 = e.squaredNorm();
    if (length2 <= kPathDegenerateSquaredLength)
        return (point - start).norm();
    // Clamping keeps the nearest point on the segment: for (0,0,0) to (4,0,0) and point (7,4,0), t
    // = 28/16 becomes 1 and the distance is 5.
    const double t = std::clamp((point - start).dot(e) / length2, 0.0, 1.0);
    return (point - (start + t * e)).norm();
}

std::vector<std::size_t> simplify_dart_path(const std::vector<Vec3> &points,
                                            std::size_t max_points) {
    const std::size_t n = points.size();
    std::vector<std::size_t> picks;
    if (n <= max_points) {
        picks.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            picks[i] = i;
        return picks;
    }
    std::vector<double> cumulative(n, 0.0);
    for (std::size_t i = 1; i < n; ++i)
        cumulative[i] = cumulative[i - 1] + (points[i] - points[i - 1]).norm();
    const double total = cumulative.back();
    if (total <= kPathZeroLength)
        return {0, n - 1};

    // At least one part, so a limit below 2 still yields both ends.
    const std::size_t parts = std::max<std::size_t>(max_points, 2) - 1;
    picks.push_back(0);
    for (std::size_t k = 1; k < parts; ++k) {
        const double target = static_cast<double>(k) * (total / static_cast<double>(parts));
        // Takes the first point at or beyond the target. With arc lengths 0, 1, 2, 9, 10 and four
        // points allowed, targets 3.33 and 6.67 both pick index 3, hence the duplicate removal
        // below.
        const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), target);
        picks.push_back(it == cumulative.end() ? n - 1
                                               : static_cast<std::size_t>(it - cumulative.begin()));
    }
    picks.push_back(n - 1);
    std::sort(picks.begin(), picks.end());
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    return picks;
}

Vertices vertex_normals_for_dart(const Vertices &vertices, const Faces &faces) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    Vertices normals = Vertices::Zero(vertices.rows(), 3);
    for (Index f = 0; f < faces.rows(); ++f) {
        const Vec3 a = vertices.row(faces(f, 0)).transpose();
        const Vec3 b = vertices.row(faces(f, 1)).transpose();
        const Vec3 c = vertices.row(faces(f, 2)).transpose();
        // Left unnormalised: its length is twice the face area, so larger faces weigh more.
        const Vec3 n = (b - a).cross(c - a);
        for (int k = 0; k < 3; ++k)
            normals.row(faces(f, k)) += n.transpose();
    }
    for (Index v = 0; v < normals.rows(); ++v) {
        const double length = normals.row(v).norm();
        // Vertices without faces, or whose normals cancel, get +z instead of a division by near
        // zero.
        if (length > kPathZeroLength)
            normals.row(v) /= length;
        else
            normals.row(v) << 0.0, 0.0, 1.0;
    }
    return normals;
}

} // namespace gw
