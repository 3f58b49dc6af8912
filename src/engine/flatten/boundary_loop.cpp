#include "flatten/boundary_loop.hpp"

#include <algorithm>

namespace gw {

namespace {

/// Boundary edges grouped by vertex in compressed rows: for each vertex the edges that leave it
/// (in face orientation) and those that arrive at it, each list in face order.
struct BoundaryIncidence {
    std::vector<Index> from; // per boundary edge: first vertex in face orientation
    std::vector<Index> to;   // per boundary edge: second vertex
    std::vector<std::size_t> out_start, out_edges;
    std::vector<std::size_t> in_start, in_edges;
};

void fill_rows(const std::vector<Index> &ends, std::size_t vertex_count,
               std::vector<std::size_t> &start, std::vector<std::size_t> &edges) {
    start.assign(vertex_count + 1, 0);
    for (Index v : ends)
        ++start[static_cast<std::size_t>(v) + 1];
    for (std::size_t v = 0; v < vertex_count; ++v)
        start[v + 1] += start[v];
    edges.resize(ends.size());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    // Edge ids ascend, so each row stays in face order.
    for (std::size_t e = 0; e < ends.size(); ++e)
        edges[fill[static_cast<std::size_t>(ends[e])]++] = e;
}

BoundaryIncidence boundary_incidence(const Faces &faces, const FaceEdgeTable &table) {
    BoundaryIncidence inc;
    std::vector<Index> occurrences;
    for (std::size_t e = 0; e < table.edge_count(); ++e) {
        const EdgeKey key = table.keys[e];
        if (table.counts[e] == 1 && key.a != key.b && key.a >= 0)
            occurrences.push_back(table.first_occurrence[e]);
    }
    // Edge ids follow first appearance, which for edges seen once is face order already;
    // sorting keeps that promise independent of the table's numbering.
    std::sort(occurrences.begin(), occurrences.end());
    Index max_vertex = -1;
    for (Index occ : occurrences) {
        const Index f = occ / 3;
        const Index k = occ % 3;
        const Index u = faces(f, k);
        const Index v = faces(f, (k + 1) % 3);
        inc.from.push_back(u);
        inc.to.push_back(v);
        max_vertex = std::max({max_vertex, u, v});
    }
    const auto vertex_count = static_cast<std::size_t>(max_vertex + 1);
    fill_rows(inc.from, vertex_count, inc.out_start, inc.out_edges);
    fill_rows(inc.to, vertex_count, inc.in_start, inc.in_edges);
    return inc;
}

} // namespace

std::vector<std::vector<Index>> boundary_loops(const Faces &faces) {
    return boundary_loops(faces, face_edge_table(faces));
}

std::vector<std::vector<Index>> boundary_loops(const Faces &faces, const FaceEdgeTable &table) {
    std::vector<std::vector<Index>> loops;
    const BoundaryIncidence inc = boundary_incidence(faces, table);
    const std::size_t edge_count = inc.from.size();
    std::vector<char> used(edge_count, 0);
    // Per-vertex cursors skip edges already walked, so every row is scanned once overall.
    std::vector<std::size_t> out_cursor(inc.out_start.begin(), inc.out_start.end() - 1);
    std::vector<std::size_t> in_cursor(inc.in_start.begin(), inc.in_start.end() - 1);

    auto next_unused = [&](std::vector<std::size_t> &cursor, const std::vector<std::size_t> &start,
                           const std::vector<std::size_t> &edges, std::size_t v) -> std::size_t {
        std::size_t &c = cursor[v];
        while (c < start[v + 1] && used[edges[c]])
            ++c;
        return c < start[v + 1] ? edges[c] : edge_count;
    };

    for (std::size_t first = 0; first < edge_count; ++first) {
        if (used[first])
            continue;
        std::vector<Index> loop;
        const Index start_vertex = inc.from[first];
        loop.push_back(start_vertex);
        used[first] = 1;
        Index v = inc.to[first];
        while (v != start_vertex) {
            loop.push_back(v);
            const auto vi = static_cast<std::size_t>(v);
            std::size_t e = next_unused(out_cursor, inc.out_start, inc.out_edges, vi);
            if (e != edge_count) {
                used[e] = 1;
                v = inc.to[e];
                continue;
            }
            e = next_unused(in_cursor, inc.in_start, inc.in_edges, vi);
            if (e == edge_count)
                break; // open chain: nothing left to walk from here
            used[e] = 1;
            v = inc.from[e];
        }
        loops.push_back(std::move(loop));
    }
    return loops;
}

std::vector<Index> boundary_loop(const Faces &faces) {
    return boundary_loop(faces, face_edge_table(faces));
}

std::vector<Index> boundary_loop(const Faces &faces, const FaceEdgeTable &table) {
    std::vector<std::vector<Index>> loops = boundary_loops(faces, table);
    std::size_t best = loops.size();
    for (std::size_t i = 0; i < loops.size(); ++i)
        if (best == loops.size() || loops[i].size() > loops[best].size())
            best = i;
    return best == loops.size() ? std::vector<Index>{} : std::move(loops[best]);
}

} // namespace gw
