#include "analysis/analysis_mesh.hpp"

#include "core/errors.hpp"
#include "core/tolerance.hpp"
#include "mesh/weld_vertices.hpp"

#include <algorithm>

namespace gw {

namespace {

// Display vertices closer than the analysis weld step become one analysis vertex.
constexpr WeldGrid kAnalysisWeldGrid{kAnalysisWeldStep};

} // namespace

AnalysisMesh weld_analysis_mesh(const Vertices &vertices, const Faces &faces,
                                const Points2 &projected) {
    WeldedMesh welded = weld_vertices(vertices, faces, &projected, kAnalysisWeldGrid);
    if (welded.faces.rows() == 0)
        throw InputError("Pattern mesh collapsed while preparing surface analysis");
    return {std::move(welded.vertices), std::move(welded.faces), std::move(welded.plane_points),
            std::move(welded.welded_of)};
}

VertexAdjacency vertex_adjacency(const Vertices &vertices, const Faces &faces) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    const auto n = static_cast<std::size_t>(vertices.rows());
    // Every face edge occurs in both directions; bucket the occurrences by their first end in
    // walking order (a counting sort), then keep each neighbour's first occurrence. Since both
    // directions of an edge share one occurrence number, the two neighbourhoods agree on
    // which occurrence is first, which keeps the result symmetric.
    std::vector<std::size_t> offsets(n + 1, 0);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int c = 0; c < 3; ++c) {
            offsets[static_cast<std::size_t>(faces(f, c)) + 1] += 1;
            offsets[static_cast<std::size_t>(faces(f, (c + 1) % 3)) + 1] += 1;
        }
    for (std::size_t v = 0; v < n; ++v)
        offsets[v + 1] += offsets[v];

    std::vector<Neighbour> occurrences(offsets[n]);
    std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int c = 0; c < 3; ++c) {
            const Index a = faces(f, c);
            const Index b = faces(f, (c + 1) % 3);
            const double length = (vertices.row(a) - vertices.row(b)).norm();
            if (!(length > kShortestAnalysisEdge))
                continue;
            occurrences[fill[static_cast<std::size_t>(a)]++] = {b, length};
            occurrences[fill[static_cast<std::size_t>(b)]++] = {a, length};
        }

    VertexAdjacency adjacency;
    adjacency.offsets.assign(n + 1, 0);
    adjacency.entries.reserve(occurrences.size() / 2 + 1);
    // stamp[w] == v + 1 once w is listed as a neighbour of v
    std::vector<std::size_t> stamp(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t k = offsets[v]; k < fill[v]; ++k) {
            const Neighbour &e = occurrences[k];
            auto &mark = stamp[static_cast<std::size_t>(e.vertex)];
            // Later occurrences of an edge carry the very same length (the difference vector
            // only changes sign), so the first one is kept as it is.
            if (mark == v + 1)
                continue;
            mark = v + 1;
            adjacency.entries.push_back(e);
        }
        adjacency.offsets[v + 1] = adjacency.entries.size();
    }
    return adjacency;
}

} // namespace gw
