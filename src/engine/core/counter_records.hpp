#pragma once
/// The counter records that the surface, cut and dart steps return, as plain structs, and the
/// ordered form in which the engine logs them.

#include "core/fields.hpp"
#include "core/mesh.hpp"

#include <optional>

namespace gw {

/// What keeping the primary component of a mesh did (`retain_primary_mesh_component`), or what
/// orienting a precut mesh found.
struct ComponentCleanup {
    Index input_component_count = 0;       ///< edge-connected components of the input faces
    Index kept_face_count = 0;             ///< faces of the kept component
    Index dropped_face_count = 0;          ///< input faces left out
    Index dropped_component_count = 0;     ///< components left out
    std::optional<double> kept_area = {};  ///< 3-D area of the kept component, when one was
                                           ///< chosen among several
    Index orientation_component_count = 0; ///< patches `bfs_orient` oriented on their own
    bool precut = false;                   ///< a precut mesh: oriented, nothing dropped
};

/// What cutting a mesh open along its cut lines did (`subdivide_mesh_by_cut_segments`,
/// `cut_pattern_mesh`, `prepare_cuts`).
struct MeshCutRecord {
    bool surface_mode = false;    ///< cut along lines walked over the surface
    Index input_vertex_count = 0; ///< before the split
    Index input_face_count = 0;
    /// The split mesh was opened along its cut edges: the subdivided counts say what the split
    /// made before the opening.
    bool opened = false;
    Index subdivided_vertex_count = 0;
    Index subdivided_face_count = 0;
    Index output_vertex_count = 0;
    Index output_face_count = 0;
    Index split_face_count = 0; ///< faces a cut crossed
    Index cut_edge_count = 0;   ///< cut edges of the output
    /// Output minus subdivided vertices: the copies the opening made (negative when the
    /// cleanup dropped more than the opening added).
    Index cut_mesh_duplicated_vertex_count = 0;
    bool reused_precut_mesh = false; ///< a precut mesh, taken as it came
    /// The dart seam vertices `repair_dart_seam_vertices` duplicated, where it ran.
    std::optional<Index> seam_repair_duplicated_vertex_count = {};
    std::optional<ComponentCleanup> component_cleanup = {}; ///< of the mesh that was cut
};

/// The paired-edge gaps of the dart openings over all islands; each gap figure is 0.0 when
/// there is none.
struct DartOpeningSummary {
    Index paired_edge_count = 0;
    double min_gap = 0.0;
    double mean_gap = 0.0;
    double max_gap = 0.0;
};

/// The logged form of a record: its members under their own names in declaration order, those
/// that do not apply left out (an absent optional, a false `precut`, `surface_mode` or
/// `reused_precut_mesh`, the subdivided counts of a mesh not opened). `surface_mode` is logged
/// as "mode" "surface", the seam repair's count as "seam_repair" {"duplicated_vertex_count"}.
/// The names answers give them are the service's.
Fields record_fields(const ComponentCleanup &record);
Fields record_fields(const MeshCutRecord &record);
Fields record_fields(const DartOpeningSummary &record);

} // namespace gw
