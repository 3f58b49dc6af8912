/*
 * Answers two questions about a triangle mesh: whether each of its edges is met exactly twice, and
 * which axis-aligned box encloses the vertices its faces use. Both functions read the corner
 * indices as one flat row-major array and keep no state between calls.
 */
#include "mesh/mesh_queries.hpp"

#include "core/errors.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace gw {

// Only edge counts decide, so face orientation plays no part. A tetrahedron passes with 12 corner
// pairs on 6 edges. A face (a, a, b) on its own fails, since edge (a, a) is met once.
bool is_watertight(const Faces &faces) {
    const auto face_count = static_cast<std::size_t>(faces.rows());
    if (face_count == 0)
        return false;
    const Index *corners = faces.data();
    Index largest = 0;
    for (std::size_t i = 0; i < 3 * face_count; ++i) {
        // Rejected before any index is cast to an unsigned array position.
        if (corners[i] < 0)
            return false;
        largest = std::max(largest, corners[i]);
    }
    // Bucket every edge under its smaller end (a counting sort), then each bucket, a handful
    // of entries, must hold every larger end exactly twice.
    const auto vertex_count = static_cast<std::size_t>(largest) + 1;
    std::vector<std::uint32_t> start(vertex_count + 1, 0);
    auto edge = [corners](std::size_t f, int k) {
        const Index u = corners[3 * f + static_cast<std::size_t>(k)];
        const Index v = corners[3 * f + static_cast<std::size_t>((k + 1) % 3)];
        return std::pair<Index, Index>{std::min(u, v), std::max(u, v)};
    };
    for (std::size_t f = 0; f < face_count; ++f)
        for (int k = 0; k < 3; ++k)
            ++start[static_cast<std::size_t>(edge(f, k).first) + 1];
    for (std::size_t v = 0; v < vertex_count; ++v)
        start[v + 1] += start[v];
    std::vector<Index> others(3 * face_count);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t f = 0; f < face_count; ++f)
        for (int k = 0; k < 3; ++k) {
            const auto [a, b] = edge(f, k);
            others[fill[static_cast<std::size_t>(a)]++] = b;
        }
    for (std::size_t v = 0; v < vertex_count; ++v) {
        Index *first = others.data() + start[v];
        Index *last = others.data() + start[v + 1];
        // Sorting makes equal larger ends adjacent. A bucket 5, 2, 2 becomes 2, 2, 5; the run of 2
        // passes and the single 5 returns false.
        std::sort(first, last);
        for (Index *run = first; run != last;) {
            Index *end = run;
            while (end != last && *end == *run)
                ++end;
            if (end - run != 2)
                return false;
            run = end;
        }
    }
    return true;
}

// Vertices that no face refers to do not widen the box. Without faces the default MeshBounds is
// returned.
MeshBounds used_vertex_bounds(const Mesh &mesh) {
    ENGINE_ASSERT(indices_within(mesh.faces, mesh.vertices.rows()));
    MeshBounds bounds;
    if (mesh.faces.rows() == 0)
        return bounds;
    // An inverted infinite box, so the first corner sets both ends. Shared vertices are visited
    // repeatedly without changing the result.
    bounds.min = Vec3::Constant(std::numeric_limits<double>::infinity());
    bounds.max = -bounds.min;
    const Index *corners = mesh.faces.data();
    const auto corner_count = static_cast<std::size_t>(mesh.faces.size());
    for (std::size_t i = 0; i < corner_count; ++i) {
        const Vec3 p = mesh.vertices.row(corners[i]).transpose();
        bounds.min = bounds.min.cwiseMin(p);
        bounds.max = bounds.max.cwiseMax(p);
    }
    return bounds;
}

} // namespace gw
