#include "mesh/bfs_orient.hpp"

#include "mesh/edge_table.hpp"

#include <array>

namespace gw {

namespace {

// Whether the row `face` runs from u to v along one of its corner pairs.
bool runs_from_to(const Faces &faces, Index f, Index u, Index v) {
    for (int k = 0; k < 3; ++k)
        if (faces(f, k) == u && faces(f, (k + 1) % 3) == v)
            return true;
    return false;
}

} // namespace

OrientedFaces bfs_orient(const Faces &faces) {
    OrientedFaces out;
    out.faces = faces;
    const Index face_count = faces.rows();
    out.patch_ids.assign(static_cast<std::size_t>(face_count), -1);
    if (face_count == 0)
        return out;

    const FaceEdgeTable table = face_edge_table(faces);
    // Neighbour across each corner pair, −1 when that edge joins nothing.
    std::vector<std::array<Index, 3>> across(static_cast<std::size_t>(face_count),
                                             std::array<Index, 3>{-1, -1, -1});
    for (std::size_t e = 0; e < table.edge_count(); ++e) {
        if (table.counts[e] != 2)
            continue;
        const Index first = table.first_occurrence[e];
        const Index second = table.second_occurrence[e];
        const Index f = first / 3;
        const Index g = second / 3;
        if (f == g)
            continue;
        across[static_cast<std::size_t>(f)][static_cast<std::size_t>(first % 3)] = g;
        across[static_cast<std::size_t>(g)][static_cast<std::size_t>(second % 3)] = f;
    }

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
            // Corner pairs refer to the input row, whose corner pairs are the same edges
            // whatever orientation the output row has now.
            for (int k = 0; k < 3; ++k) {
                const Index g = across[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)];
                if (g < 0 || out.patch_ids[static_cast<std::size_t>(g)] != -1)
                    continue;
                out.patch_ids[static_cast<std::size_t>(g)] = patch;
                const Index u = faces(f, k);
                const Index v = faces(f, (k + 1) % 3);
                // f (as oriented now) runs u→v or v→u; g must run the other way.
                const bool f_runs_u_to_v = runs_from_to(out.faces, f, u, v);
                const bool g_runs_u_to_v = runs_from_to(out.faces, g, u, v);
                if (f_runs_u_to_v == g_runs_u_to_v)
                    std::swap(out.faces(g, 0), out.faces(g, 2));
                queue.push_back(g);
            }
        }
    }
    return out;
}

} // namespace gw
