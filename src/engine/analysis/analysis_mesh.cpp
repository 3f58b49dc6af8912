#include "analysis/analysis_mesh.hpp"

#include "core/errors.hpp"
#include "core/span.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace gw {

namespace {

constexpr double kAnalysisSpanFloor = 1e-9;
constexpr double kWeldFraction = 1e-7;
constexpr double kWeldFloor = 1e-8;
constexpr double kShortestEdge = 1e-12;

using Key3 = std::array<std::int64_t, 3>;

struct Key3Hash {
    std::size_t operator()(const Key3 &k) const noexcept {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (auto v : k) {
            h ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return static_cast<std::size_t>(h);
    }
};

} // namespace

AnalysisMesh weld_analysis_mesh(const Vertices &vertices, const Faces &faces,
                                const Points2 &projected) {
    const double span = std::max(bounding_diagonal(vertices), kAnalysisSpanFloor);
    const double step = std::max(span * kWeldFraction, kWeldFloor);

    const Index n = vertices.rows();
    AnalysisMesh out;
    out.display_to_welded.resize(static_cast<std::size_t>(n));
    std::vector<Index> first_of_welded;
    first_of_welded.reserve(static_cast<std::size_t>(n));
    std::unordered_map<Key3, Index, Key3Hash> index_of_key;
    index_of_key.reserve(static_cast<std::size_t>(n));
    for (Index i = 0; i < n; ++i) {
        const Key3 key{grid_key(vertices(i, 0), step), grid_key(vertices(i, 1), step),
                       grid_key(vertices(i, 2), step)};
        const auto [it, inserted] =
            index_of_key.try_emplace(key, static_cast<Index>(first_of_welded.size()));
        if (inserted)
            first_of_welded.push_back(i);
        out.display_to_welded[static_cast<std::size_t>(i)] = it->second;
    }

    const auto w = static_cast<Index>(first_of_welded.size());
    out.vertices.resize(w, 3);
    out.projected.resize(w, 2);
    for (Index j = 0; j < w; ++j) {
        out.vertices.row(j) = vertices.row(first_of_welded[static_cast<std::size_t>(j)]);
        out.projected.row(j) = projected.row(first_of_welded[static_cast<std::size_t>(j)]);
    }

    out.faces.resize(faces.rows(), 3);
    Index kept = 0;
    for (Index f = 0; f < faces.rows(); ++f) {
        const Index a = out.display_to_welded[static_cast<std::size_t>(faces(f, 0))];
        const Index b = out.display_to_welded[static_cast<std::size_t>(faces(f, 1))];
        const Index c = out.display_to_welded[static_cast<std::size_t>(faces(f, 2))];
        if (a == b || b == c || a == c)
            continue;
        out.faces.row(kept++) << a, b, c;
    }
    if (kept == 0)
        throw InputError("Pattern mesh collapsed while preparing surface analysis");
    out.faces.conservativeResize(kept, 3);
    return out;
}

VertexAdjacency vertex_adjacency(const Vertices &vertices, const Faces &faces) {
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
            if (!(length > kShortestEdge))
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
