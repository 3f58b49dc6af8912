#include "mesh/bfs_orient.hpp"

#include <cstdint>

namespace gw {

OrientedFaces bfs_orient(const Faces &faces) { return bfs_orient(faces, face_edge_table(faces)); }

OrientedFaces bfs_orient(const Faces &faces, const FaceEdgeTable &table) {
    OrientedFaces out;
    out.faces = faces;
    const Index face_count = faces.rows();
    out.patch_ids.assign(static_cast<std::size_t>(face_count), -1);
    if (face_count == 0)
        return out;

    // For each corner pair (occurrence 3f + k), the occurrence of the same edge in the one
    // other face that shares it, or −1 when that edge joins nothing.
    std::vector<Index> across(static_cast<std::size_t>(face_count) * 3, -1);
    for (std::size_t e = 0; e < table.edge_count(); ++e) {
        if (table.counts[e] != 2)
            continue;
        const Index first = table.first_occurrence[e];
        const Index second = table.second_occurrence[e];
        if (first / 3 == second / 3)
            continue;
        across[static_cast<std::size_t>(first)] = second;
        across[static_cast<std::size_t>(second)] = first;
    }

    // A corner pair k of an input row runs from corner k to corner k + 1; a face that is
    // flipped runs each of its edges the other way.
    std::vector<std::uint8_t> flipped(static_cast<std::size_t>(face_count), 0);
    std::vector<Index> queue;
    queue.reserve(static_cast<std::size_t>(face_count));
    for (Index seed = 0; seed < face_count; ++seed) {
        if (out.patch_ids[static_cast<std::size_t>(seed)] != -1)
            continue;
        const Index patch = out.patch_count++;
        out.patch_ids[static_cast<std::size_t>(seed)] = patch;
        queue.clear();
        queue.push_back(seed);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const Index f = queue[head];
            for (Index k = 0; k < 3; ++k) {
                const Index other = across[static_cast<std::size_t>(3 * f + k)];
                if (other < 0)
                    continue;
                const Index g = other / 3;
                if (out.patch_ids[static_cast<std::size_t>(g)] != -1)
                    continue;
                out.patch_ids[static_cast<std::size_t>(g)] = patch;
                // Same start vertex on both input rows: the rows run the edge the same way.
                const bool same_way_as_input = faces(f, k) == faces(g, other % 3);
                const bool f_flipped = flipped[static_cast<std::size_t>(f)] != 0;
                // g must run the edge opposite to f as f now stands.
                flipped[static_cast<std::size_t>(g)] = same_way_as_input != f_flipped;
                queue.push_back(g);
            }
        }
    }
    for (Index f = 0; f < face_count; ++f)
        if (flipped[static_cast<std::size_t>(f)]) {
            std::swap(out.faces(f, 0), out.faces(f, 2));
            ++out.reversed_count;
        }
    return out;
}

} // namespace gw
