#include "mesh/cut_mesh.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace gw {

namespace {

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

// Union-find over the few corners around one vertex, by their position in its corner list.
Index find_root(std::vector<Index> &parent, Index x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
        Index &up = parent[static_cast<std::size_t>(x)];
        up = parent[static_cast<std::size_t>(up)];
        x = up;
    }
    return x;
}

void join(std::vector<Index> &parent, Index a, Index b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a != b) // the smaller position (the earlier corner) stays the root
        parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
}

// A fan after the first one around its vertex: it becomes a copy.
struct ExtraFan {
    Index first_corner; // 3 · face + corner of its earliest corner
    Index vertex;
};

} // namespace

OpenedMesh cut_mesh(const Vertices &vertices, const Faces &faces, const FaceEdgeFlags &cut_flags) {
    check_shapes(vertices, faces, cut_flags);
    const Index vertex_count = vertices.rows();
    const Index face_count = faces.rows();
    const auto at = [](Index i) { return static_cast<std::size_t>(i); };

    // The corners (3 · face + corner) of each vertex, ascending, grouped by vertex.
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

    // Around each vertex v, corners of faces that share an uncut edge (v, u) form one fan. The
    // per-neighbour scratch is reset after each vertex, so the whole pass stays linear.
    std::vector<Index> first_at_neighbour(at(vertex_count), -1);
    std::vector<char> cut_towards(at(vertex_count), 0);
    std::vector<Index> parent;
    std::vector<ExtraFan> extra_fans;
    std::vector<std::pair<Index, Index>> extra_corners; // (corner, extra fan number)
    std::vector<Index> fan_of_root;
    for (Index v = 0; v < vertex_count; ++v) {
        const Index begin = start[at(v)];
        const Index degree = start[at(v) + 1] - begin;
        if (degree < 2)
            continue;
        const auto corner = [&](Index i) { return corners[at(begin + i)]; };
        for (Index i = 0; i < degree; ++i) {
            const Index f = corner(i) / 3;
            const int k = static_cast<int>(corner(i) % 3);
            if (cut_flags(f, k)) // edge k runs from corner k to corner k + 1
                cut_towards[at(faces(f, (k + 1) % 3))] = 1;
            if (cut_flags(f, (k + 2) % 3)) // edge k + 2 runs from corner k + 2 to corner k
                cut_towards[at(faces(f, (k + 2) % 3))] = 1;
        }
        parent.resize(at(degree));
        std::iota(parent.begin(), parent.end(), Index{0});
        for (Index i = 0; i < degree; ++i) {
            const Index f = corner(i) / 3;
            const int k = static_cast<int>(corner(i) % 3);
            for (const int other : {(k + 1) % 3, (k + 2) % 3}) {
                const Index u = faces(f, other);
                if (u == v) {
                    // One face is one piece: join its repeated corner, which sits at most two
                    // entries away in the ascending list.
                    const Index twin = 3 * f + other;
                    for (Index j = std::max<Index>(0, i - 2); j <= std::min(degree - 1, i + 2); ++j)
                        if (corner(j) == twin)
                            join(parent, i, j);
                    continue;
                }
                if (cut_towards[at(u)])
                    continue;
                Index &first = first_at_neighbour[at(u)];
                if (first < 0)
                    first = i;
                else
                    join(parent, i, first);
            }
        }
        for (Index i = 0; i < degree; ++i) {
            const Index f = corner(i) / 3;
            for (int k = 0; k < 3; ++k) {
                first_at_neighbour[at(faces(f, k))] = -1;
                cut_towards[at(faces(f, k))] = 0;
            }
        }
        // Corners are ascending, so the fan of corner 0 is the first one met; each other root
        // starts a fan at its own (earliest) corner.
        fan_of_root.assign(at(degree), -1);
        for (Index i = 1; i < degree; ++i) {
            const Index root = find_root(parent, i);
            if (root == 0)
                continue;
            Index &fan = fan_of_root[at(root)];
            if (fan < 0) {
                fan = static_cast<Index>(extra_fans.size());
                extra_fans.push_back({corner(i), v});
            }
            extra_corners.emplace_back(corner(i), fan);
        }
    }

    // Copies are appended in the order their first corner is met (faces in order).
    std::vector<Index> order(extra_fans.size());
    std::iota(order.begin(), order.end(), Index{0});
    std::sort(order.begin(), order.end(), [&](Index a, Index b) {
        return extra_fans[at(a)].first_corner < extra_fans[at(b)].first_corner;
    });
    std::vector<Index> copy_of_fan(extra_fans.size());
    OpenedMesh out;
    out.source_vertices.resize(at(vertex_count));
    std::iota(out.source_vertices.begin(), out.source_vertices.end(), Index{0});
    for (const Index fan : order) {
        copy_of_fan[at(fan)] = static_cast<Index>(out.source_vertices.size());
        out.source_vertices.push_back(extra_fans[at(fan)].vertex);
    }
    out.faces = faces;
    for (const auto &[c, fan] : extra_corners)
        out.faces(c / 3, c % 3) = copy_of_fan[at(fan)];
    out.vertices.resize(static_cast<Index>(out.source_vertices.size()), 3);
    out.vertices.topRows(vertex_count) = vertices;
    for (std::size_t i = at(vertex_count); i < out.source_vertices.size(); ++i)
        out.vertices.row(static_cast<Index>(i)) = vertices.row(out.source_vertices[i]);
    return out;
}

} // namespace gw
