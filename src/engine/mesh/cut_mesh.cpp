#include "mesh/cut_mesh.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace gw {

namespace {

// Union-find over face corners (corner id = 3 · face + corner).
struct CornerSets {
    std::vector<Index> parent;

    explicit CornerSets(Index count) : parent(static_cast<std::size_t>(count)) {
        std::iota(parent.begin(), parent.end(), Index{0});
    }
    Index find(Index x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            Index &up = parent[static_cast<std::size_t>(x)];
            up = parent[static_cast<std::size_t>(up)];
            x = up;
        }
        return x;
    }
    void join(Index a, Index b) {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
};

void check_shapes(const Vertices &vertices, const Faces &faces, const FaceEdgeFlags &cut_flags) {
    if (cut_flags.rows() != faces.rows())
        throw std::runtime_error("cut_mesh: " + std::to_string(cut_flags.rows()) +
                                 " flag rows for " + std::to_string(faces.rows()) + " faces");
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (faces(f, k) < 0 || faces(f, k) >= vertices.rows())
                throw std::runtime_error("cut_mesh: face " + std::to_string(f) +
                                         " refers to vertex " + std::to_string(faces(f, k)) +
                                         " of " + std::to_string(vertices.rows()));
}

} // namespace

OpenedMesh cut_mesh(const Vertices &vertices, const Faces &faces, const FaceEdgeFlags &cut_flags) {
    check_shapes(vertices, faces, cut_flags);
    const Index vertex_count = vertices.rows();
    const Index face_count = faces.rows();
    const auto at = [](Index i) { return static_cast<std::size_t>(i); };

    // The corners of each vertex, grouped by vertex (counting sort).
    std::vector<Index> start(at(vertex_count) + 1, 0);
    for (Index f = 0; f < face_count; ++f)
        for (int k = 0; k < 3; ++k)
            ++start[at(faces(f, k)) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Index> corners(at(3 * face_count));
    {
        std::vector<Index> cursor(start.begin(), start.end() - 1);
        for (Index f = 0; f < face_count; ++f)
            for (int k = 0; k < 3; ++k)
                corners[at(cursor[at(faces(f, k))]++)] = 3 * f + k;
    }

    // Around each vertex v, join the corners of faces that share an uncut edge (v, u). The
    // per-neighbour scratch is reset after each vertex, so the pass stays linear.
    CornerSets sets(3 * face_count);
    std::vector<Index> first_corner(at(vertex_count), -1);
    std::vector<char> cut_towards(at(vertex_count), 0);
    for (Index v = 0; v < vertex_count; ++v) {
        const auto begin = corners.begin() + start[at(v)];
        const auto end = corners.begin() + start[at(v) + 1];
        for (auto c = begin; c != end; ++c) {
            const Index f = *c / 3;
            const int k = static_cast<int>(*c % 3);
            if (cut_flags(f, k)) // edge k runs from corner k to corner k + 1
                cut_towards[at(faces(f, (k + 1) % 3))] = 1;
            if (cut_flags(f, (k + 2) % 3)) // edge k + 2 runs from corner k + 2 to corner k
                cut_towards[at(faces(f, (k + 2) % 3))] = 1;
        }
        for (auto c = begin; c != end; ++c) {
            const Index f = *c / 3;
            const int k = static_cast<int>(*c % 3);
            for (const int other : {(k + 1) % 3, (k + 2) % 3}) {
                const Index u = faces(f, other);
                if (u == v) { // one face, one piece: a repeated corner is the same copy
                    sets.join(*c, 3 * f + other);
                    continue;
                }
                if (cut_towards[at(u)])
                    continue;
                Index &first = first_corner[at(u)];
                if (first < 0)
                    first = *c;
                else
                    sets.join(*c, first);
            }
        }
        for (auto c = begin; c != end; ++c) {
            const Index f = *c / 3;
            for (int k = 0; k < 3; ++k) {
                first_corner[at(faces(f, k))] = -1;
                cut_towards[at(faces(f, k))] = 0;
            }
        }
    }

    OpenedMesh out;
    out.faces.resize(face_count, 3);
    out.source_vertices.resize(at(vertex_count));
    std::iota(out.source_vertices.begin(), out.source_vertices.end(), Index{0});
    std::vector<Index> copy_of_set(at(3 * face_count), -1);
    std::vector<char> original_taken(at(vertex_count), 0);
    for (Index f = 0; f < face_count; ++f) {
        for (int k = 0; k < 3; ++k) {
            const Index v = faces(f, k);
            Index &copy = copy_of_set[at(sets.find(3 * f + k))];
            if (copy < 0) {
                if (!original_taken[at(v)]) {
                    original_taken[at(v)] = 1;
                    copy = v;
                } else {
                    copy = static_cast<Index>(out.source_vertices.size());
                    out.source_vertices.push_back(v);
                }
            }
            out.faces(f, k) = copy;
        }
    }
    out.vertices.resize(static_cast<Index>(out.source_vertices.size()), 3);
    for (std::size_t i = 0; i < out.source_vertices.size(); ++i)
        out.vertices.row(static_cast<Index>(i)) = vertices.row(out.source_vertices[i]);
    return out;
}

} // namespace gw
