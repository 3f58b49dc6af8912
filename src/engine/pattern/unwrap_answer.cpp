/*
 * Replaces the point indices of an unwrap result with the coordinates they refer to, so the answer
 * can be read without the result's point list.
 */
#include "pattern/unwrap_answer.hpp"

namespace gw {

PatternAnswer pattern_answer_from(const UnwrapResult &result) {
    PatternAnswer a;
    const auto at = [&](Index i) { return result.output.points[static_cast<std::size_t>(i)]; };
    for (const auto &t : result.output.triangles)
        a.triangles.push_back({at(t[0]), at(t[1]), at(t[2])});
    for (const auto &e : result.output.edges)
        a.edges.push_back({at(e[0]), at(e[1])});
    for (const auto &e : result.output.cut_edges)
        a.cut_edges.push_back({at(e[0]), at(e[1])});
    // Both lists grow together: the same position in each pairs a source with its flat point.
    for (const VertexMapEntry &entry : result.vertex_map) {
        a.vertex_sources.push_back(entry.source);
        a.vertex_flats.push_back(at(entry.flat));
    }
    // One cut segment is enough to make all the answer's cut edges count as dart legs.
    a.dart_answer = result.cut_segment_count > 0;
    return a;
}

} // namespace gw
