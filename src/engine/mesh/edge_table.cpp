#include "mesh/edge_table.hpp"

#include <algorithm>

namespace gw {

// For faces (0, 1, 2) and (2, 1, 3), occurrences 1 and 3 are the same edge (1, 2). The first
// occurrences come out as 0, 1, 2, 1, 4, 5 and the edge ids as 0, 1, 2, 1, 3, 4; edge 1 has count
// 2, first occurrence 1 and second 3.
FaceEdgeTable face_edge_table(const Faces &faces) {
    // Bucket every occurrence by the smaller vertex of its edge (a counting sort), group equal
    // edges inside each bucket, then walk the occurrences in order to number the edges by first
    // appearance. Unlike a hash map this touches memory mostly in vertex order, which is also
    // roughly face order in real meshes.
    FaceEdgeTable table;
    const auto face_count = static_cast<std::size_t>(faces.rows());
    const std::size_t occurrence_count = face_count * 3;
    table.edge_of_occurrence.resize(occurrence_count);
    // Returns before maxCoeff, which needs a non-empty matrix.
    if (occurrence_count == 0)
        return table;

    const Index *corners = faces.data(); // row-major: corner k of face f at 3f + k
    const auto bucket_count = static_cast<std::size_t>(faces.maxCoeff()) + 1;

    // Counts go one place up so that the running sum turns them into start offsets. In the example
    // above, 0, 2, 3, 1, 0 becomes 0, 2, 5, 6, 6, and bucket b spans bucket_start[b] to
    // bucket_start[b + 1].
    std::vector<std::uint32_t> bucket_start(bucket_count + 1, 0);
    for (std::size_t f = 0; f < face_count; ++f) {
        const Index *c = corners + 3 * f;
        ++bucket_start[static_cast<std::size_t>(std::min(c[0], c[1])) + 1];
        ++bucket_start[static_cast<std::size_t>(std::min(c[1], c[2])) + 1];
        ++bucket_start[static_cast<std::size_t>(std::min(c[2], c[0])) + 1];
    }
    for (std::size_t b = 1; b <= bucket_count; ++b)
        bucket_start[b] += bucket_start[b - 1];

    // Entries (larger vertex, occurrence), filled in ascending occurrence order per bucket.
    struct Entry {
        std::uint32_t other;
        std::uint32_t occurrence;
    };
    std::vector<Entry> entries(occurrence_count);
    {
        // A separate write cursor per bucket, since bucket_start is needed intact for the grouping
        // pass.
        std::vector<std::uint32_t> fill(bucket_start.begin(), bucket_start.end() - 1);
        for (std::size_t f = 0; f < face_count; ++f) {
            const Index *c = corners + 3 * f;
            for (std::size_t k = 0; k < 3; ++k) {
                const Index u = c[k];
                const Index v = c[k == 2 ? 0 : k + 1];
                const auto a = static_cast<std::size_t>(std::min(u, v));
                entries[fill[a]++] = {static_cast<std::uint32_t>(std::max(u, v)),
                                      static_cast<std::uint32_t>(3 * f + k)};
            }
        }
    }

    // first[o] = the first occurrence of o's edge.
    std::vector<std::uint32_t> first(occurrence_count);
    for (std::size_t b = 0; b < bucket_count; ++b) {
        Entry *begin = entries.data() + bucket_start[b];
        Entry *end = entries.data() + bucket_start[b + 1];
        if (end - begin > 1) {
            // Stable: occurrences of one edge stay in ascending order.
            const auto by_other = [](const Entry &x, const Entry &y) { return x.other < y.other; };
            // Short buckets use an insertion sort in place; it swaps only on a strict less-than,
            // so it is stable too.
            if (end - begin <= 16) {
                for (Entry *i = begin + 1; i < end; ++i)
                    for (Entry *j = i; j > begin && by_other(*j, *(j - 1)); --j)
                        std::swap(*j, *(j - 1));
            } else {
                std::stable_sort(begin, end, by_other);
            }
        }
        // Each run of equal larger vertices is one edge, and its first entry holds the lowest
        // occurrence, which relies on the stable order.
        for (Entry *i = begin; i < end;) {
            Entry *j = i;
            while (j < end && j->other == i->other)
                first[j++->occurrence] = i->occurrence;
            i = j;
        }
    }

    // A closed mesh has one edge per two occurrences. This only reserves space, so a mesh with
    // more edges still works.
    const std::size_t expected_edges = occurrence_count / 2 + 16;
    table.keys.reserve(expected_edges);
    table.counts.reserve(expected_edges);
    table.first_occurrence.reserve(expected_edges);
    table.second_occurrence.reserve(expected_edges);
    for (std::size_t o = 0; o < occurrence_count; ++o) {
        const std::uint32_t f = first[o];
        // An occurrence that is its own first one opens a new edge. For the others first[o] is
        // smaller than o, so the id read below has already been written.
        if (f == o) {
            const std::size_t k = o % 3;
            const Index u = corners[o];
            const Index v = corners[k == 2 ? o - 2 : o + 1];
            table.edge_of_occurrence[o] = static_cast<Index>(table.keys.size());
            table.keys.push_back(EdgeKey::of(u, v));
            table.counts.push_back(1);
            table.first_occurrence.push_back(static_cast<Index>(o));
            table.second_occurrence.push_back(-1);
            continue;
        }
        const Index id = table.edge_of_occurrence[f];
        table.edge_of_occurrence[o] = id;
        const auto uid = static_cast<std::size_t>(id);
        // Third and later occurrences raise the count but leave the second occurrence as it was.
        if (++table.counts[uid] == 2)
            table.second_occurrence[uid] = static_cast<Index>(o);
    }
    return table;
}

} // namespace gw
