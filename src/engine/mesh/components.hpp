#pragma once
/// Edge-connected components of a face list, the primary component of a request's mesh and
/// the outline edges of a face list.

#include "core/counter_records.hpp"
#include "core/fields.hpp"
#include "core/mesh.hpp"
#include "mesh/edge_table.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace gw {

/// The edge-connected components of `faces` (#F×3) whose links never cross a cut edge.
/// Two faces are linked through an edge that exactly two face entries hold and that is not in
/// `cut_edge_keys` (outline, non-manifold and cut edges link nothing; a face that meets one
/// edge twice links to itself only). Links are made walking edges in first-appearance order
/// (faces ascending, corner pairs (0,1), (1,2), (2,0)), which fixes each face's neighbour
/// order. Components are found by depth-first search with an explicit stack from each unseen
/// face in ascending order, so the list is ordered by smallest face index; faces inside a
/// component come in stack-pop order.
std::vector<std::vector<Index>> component_faces(const Faces &faces,
                                                const EdgeKeySet &cut_edge_keys = {});

/// The same, with the edge table of `faces` already built.
std::vector<std::vector<Index>> component_faces(const FaceEdgeTable &table,
                                                const EdgeKeySet &cut_edge_keys = {});

/// The kept part of a request's mesh.
struct PrimaryComponent {
    Vertices vertices;        ///< #V'×3
    Faces faces;              ///< #F'×3 into `vertices`, consistently oriented
    Points2 projected;        ///< #V'×2, row i belonging to vertex i
    ComponentCleanup cleanup; ///< see `retain_primary_mesh_component`
};

/// Keeps the component of largest 3-D area (ties: more faces, then the earlier component) of
/// `faces` (#F×3, #F ≥ 1) over `vertices` (#V×3), with `projected` (#V×2) carried along.
///
/// With at most one component, vertices and `projected` come back unchanged (unused vertices
/// included), the faces oriented by `bfs_orient`, and the record counts the components, all #F
/// faces as kept, nothing dropped, and no kept area. Otherwise the primary component's faces (in
/// component order) are re-indexed onto the vertices they use (ascending old index), oriented,
/// `projected` rows follow their vertices, and the record counts the faces dropped (input −
/// kept), the components dropped (components − 1) and the kept area; it is also logged to
/// `log` as stage "surface.primary_component".
PrimaryComponent retain_primary_mesh_component(const Vertices &vertices, const Faces &faces,
                                               const Points2 &projected, const LogSink &log);

/// The primary component with the edge table of its faces, for a caller that goes on to use it.
struct PrimaryComponentEdges {
    PrimaryComponent component;
    /// `face_edge_table(component.faces)` when orienting reversed no face (the table built to
    /// orient them then serves); none otherwise.
    std::optional<FaceEdgeTable> edge_table;
};

/// `retain_primary_mesh_component`, same result and log, with the edge table handed on.
PrimaryComponentEdges retain_primary_component_and_edges(const Vertices &vertices,
                                                         const Faces &faces,
                                                         const Points2 &projected,
                                                         const LogSink &log);

/// The outline edges of `faces` (#F×3) as directed pairs, in first-appearance order of their
/// edges: every edge met exactly once over all faces, and every edge in `cut_edge_keys`
/// (however often it is met), each in the direction of its first occurrence (the corner order
/// of the first face that has it).
std::vector<std::pair<Index, Index>> boundary_edges(const Faces &faces,
                                                    const EdgeKeySet &cut_edge_keys = {});

/// The same, with the edge table of `faces` already built.
std::vector<std::pair<Index, Index>> boundary_edges(const Faces &faces, const FaceEdgeTable &table,
                                                    const EdgeKeySet &cut_edge_keys);

} // namespace gw
