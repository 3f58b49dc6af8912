/*
 * Compacts a mesh through one table that first marks the vertices in use and then holds each one's
 * new index, which the faces are rewritten with.
 */
#include "mesh/remove_unreferenced.hpp"

#include "core/errors.hpp"

namespace gw {

Unreferenced remove_unreferenced(const Vertices &vertices, const Faces &faces) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    const Index vertex_count = vertices.rows();
    std::vector<Index> old_to_new(static_cast<std::size_t>(vertex_count), -1);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            old_to_new[static_cast<std::size_t>(faces(f, k))] = 0;

    Unreferenced out;
    for (Index v = 0; v < vertex_count; ++v) {
        if (old_to_new[static_cast<std::size_t>(v)] < 0)
            continue;
        // Replaces the mark by the number of vertices kept so far. With vertices 1 and 3 of four
        // in use, the table ends as -1, 0, -1, 1.
        old_to_new[static_cast<std::size_t>(v)] = static_cast<Index>(out.new_to_old.size());
        out.new_to_old.push_back(v);
    }
    out.vertices.resize(static_cast<Eigen::Index>(out.new_to_old.size()), 3);
    for (std::size_t i = 0; i < out.new_to_old.size(); ++i)
        out.vertices.row(static_cast<Eigen::Index>(i)) = vertices.row(out.new_to_old[i]);
    out.faces.resize(faces.rows(), 3);
    for (Index f = 0; f < faces.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            out.faces(f, k) = old_to_new[static_cast<std::size_t>(faces(f, k))];
    return out;
}

} // namespace gw
