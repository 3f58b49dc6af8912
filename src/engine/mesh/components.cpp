/*
 * Splits a mesh into edge-connected face groups, keeps the group with the largest area and orients
 * it, and lists the outline edges of a face list. The work rests on the edge table, which numbers
 * each corner pair as 3 · face + pair, so dividing an occurrence by 3 gives its face. Overloads
 * that take no table build one and forward to those that do. When a primary component is chosen,
 * one table serves both the component search and the orientation, unless faces are dropped, which
 * calls for a second table.
 */
#include "mesh/components.hpp"

#include "core/errors.hpp"
#include "mesh/bfs_orient.hpp"
#include "mesh/edge_table.hpp"
#include "mesh/remove_unreferenced.hpp"
#include "planar/primitives.hpp"

#include <array>

namespace gw {

std::vector<std::vector<Index>> component_faces(const Faces &faces,
                                                const EdgeKeySet &cut_edge_keys) {
    return component_faces(face_edge_table(faces), cut_edge_keys);
}

std::vector<std::vector<Index>> component_faces(const FaceEdgeTable &table,
                                                const EdgeKeySet &cut_edge_keys) {
    // The table holds one entry per corner pair, three to a face, so the face count comes from it
    // alone.
    const std::size_t face_count = table.edge_of_occurrence.size() / 3;

    // Each face has three corner pairs and each links at most once, so at most three
    // neighbours (a face that meets one edge twice lists itself twice on that edge's link).
    std::vector<std::array<Index, 3>> neighbours(face_count);
    std::vector<std::uint8_t> neighbour_counts(face_count, 0);
    const bool has_cuts = !cut_edge_keys.empty();
    for (std::size_t e = 0; e < table.edge_count(); ++e) {
        if (table.counts[e] != 2)
            continue;
        if (has_cuts && cut_edge_keys.count(table.keys[e]))
            continue;
        const auto f = static_cast<std::size_t>(table.first_occurrence[e] / 3);
        const auto g = static_cast<std::size_t>(table.second_occurrence[e] / 3);
        // When one face holds both occurrences, f equals g and two entries are written for it. The
        // search then finds that face already seen, so the self-link has no effect.
        neighbours[f][neighbour_counts[f]++] = static_cast<Index>(g);
        neighbours[g][neighbour_counts[g]++] = static_cast<Index>(f);
    }

    std::vector<std::vector<Index>> components;
    std::vector<std::uint8_t> seen(face_count, 0);
    std::vector<Index> stack;
    for (std::size_t start = 0; start < face_count; ++start) {
        if (seen[start])
            continue;
        std::vector<Index> component;
        seen[start] = 1;
        stack.push_back(static_cast<Index>(start));
        while (!stack.empty()) {
            const auto f = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            component.push_back(static_cast<Index>(f));
            // The stack takes the last neighbour first: if face 0 links to 1 and then 2, face 2 is
            // popped before 1. This order becomes the row order of the kept faces.
            for (std::uint8_t i = 0; i < neighbour_counts[f]; ++i) {
                const auto g = static_cast<std::size_t>(neighbours[f][i]);
                if (!seen[g]) {
                    // Marking on push rather than on pop keeps a face reachable from two
                    // neighbours from entering the stack, and so the component, twice.
                    seen[g] = 1;
                    stack.push_back(static_cast<Index>(g));
                }
            }
        }
        components.push_back(std::move(component));
    }
    return components;
}

PrimaryComponent retain_primary_mesh_component(const Vertices &vertices, const Faces &faces,
                                               const Points2 &projected, const LogSink &log) {
    return retain_primary_component_and_edges(vertices, faces, projected, log).component;
}

PrimaryComponentEdges retain_primary_component_and_edges(const Vertices &vertices,
                                                         const Faces &faces,
                                                         const Points2 &projected,
                                                         const LogSink &log) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    FaceEdgeTable table = face_edge_table(faces);
    const auto components = component_faces(table);
    const auto component_count = static_cast<Index>(components.size());
    PrimaryComponentEdges result;
    PrimaryComponent &out = result.component;

    // This branch also covers an empty face list, which gives zero components. It returns before
    // the log call, so no record is emitted.
    if (components.size() <= 1) {
        OrientedFaces oriented = bfs_orient(faces, table);
        // Reversing (a, b, c) to (c, b, a) turns pair 0 from a–b into c–b, so the table's
        // occurrences would no longer match the faces.
        if (oriented.reversed_count == 0)
            result.edge_table = std::move(table);
        out.vertices = vertices;
        out.faces = std::move(oriented.faces);
        out.projected = projected;
        out.cleanup = {.input_component_count = component_count,
                       .kept_face_count = static_cast<Index>(faces.rows()),
                       .orientation_component_count = oriented.patch_count};
        return result;
    }

    std::size_t primary = 0;
    double primary_area = -1.0;
    for (std::size_t c = 0; c < components.size(); ++c) {
        double area = 0.0;
        for (const Index f : components[c])
            area += triangle_area_3d(vertices.row(faces(f, 0)).transpose(),
                                     vertices.row(faces(f, 1)).transpose(),
                                     vertices.row(faces(f, 2)).transpose());
        const bool larger = area > primary_area;
        const bool tie_more_faces =
            area == primary_area && components[c].size() > components[primary].size();
        // With areas 2, 5, 5 and face counts 10, 4, 6, the choice moves from component 0 to 1 on
        // area, then to 2 on the tie. With equal face counts as well, component 1 would stay.
        if (c == 0 || larger || tie_more_faces) {
            primary = c;
            primary_area = area;
        }
    }

    const auto &kept = components[primary];
    // Row 0 is the component's lowest input face, because the search started there. `bfs_orient`
    // seeds from row 0, so that face keeps its orientation.
    Faces kept_faces(static_cast<Eigen::Index>(kept.size()), 3);
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept_faces.row(static_cast<Eigen::Index>(i)) = faces.row(kept[i]);
    Unreferenced cleaned = remove_unreferenced(vertices, kept_faces);
    // The input's table cannot serve here, since faces and vertices are renumbered. An edge met
    // three times in the input may also be met only twice now, and then takes part in orienting.
    FaceEdgeTable cleaned_table = face_edge_table(cleaned.faces);
    OrientedFaces oriented = bfs_orient(cleaned.faces, cleaned_table);
    if (oriented.reversed_count == 0)
        result.edge_table = std::move(cleaned_table);

    out.vertices = std::move(cleaned.vertices);
    out.faces = std::move(oriented.faces);
    out.projected.resize(static_cast<Eigen::Index>(cleaned.new_to_old.size()), 2);
    // `new_to_old` gives the input row of each kept vertex, which keeps `projected` aligned with
    // `vertices`.
    for (std::size_t i = 0; i < cleaned.new_to_old.size(); ++i)
        out.projected.row(static_cast<Eigen::Index>(i)) = projected.row(cleaned.new_to_old[i]);

    const auto kept_count = static_cast<Index>(kept.size());
    out.cleanup = {.input_component_count = component_count,
                   .kept_face_count = kept_count,
                   .dropped_face_count = static_cast<Index>(faces.rows()) - kept_count,
                   .dropped_component_count = component_count - 1,
                   .kept_area = primary_area,
                   .orientation_component_count = oriented.patch_count};
    emit(log, "surface.primary_component", record_fields(out.cleanup));
    return result;
}

std::vector<std::pair<Index, Index>> boundary_edges(const Faces &faces,
                                                    const EdgeKeySet &cut_edge_keys) {
    return boundary_edges(faces, face_edge_table(faces), cut_edge_keys);
}

// `faces` must be the list `table` was built from, because occurrences are used to index its rows.
std::vector<std::pair<Index, Index>> boundary_edges(const Faces &faces, const FaceEdgeTable &table,
                                                    const EdgeKeySet &cut_edge_keys) {
    std::vector<std::pair<Index, Index>> out;
    const bool has_cuts = !cut_edge_keys.empty();
    for (std::size_t e = 0; e < table.edge_count(); ++e) {
        // A cut edge between two faces passes this test once, as the loop visits edges rather than
        // occurrences, so it is listed in one direction only.
        if (table.counts[e] != 1 && !(has_cuts && cut_edge_keys.count(table.keys[e])))
            continue;
        const Index occurrence = table.first_occurrence[e];
        const Index f = occurrence / 3;
        // Occurrence 14 is face 4, pair 2, which runs from corner 2 back to corner 0 through the
        // modulo below.
        const int k = static_cast<int>(occurrence % 3);
        out.emplace_back(faces(f, k), faces(f, (k + 1) % 3));
    }
    return out;
}

} // namespace gw
