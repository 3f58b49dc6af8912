#pragma once
/// The pieces of one unwrap answer: its outline edges chained into rings, and the rings
/// grouped into polygons (outer rings with the holes they contain).

#include "pattern/flat_point_index.hpp"
#include "pattern/pattern_sheet.hpp"
#include "planar/geos.hpp"

#include <vector>

namespace gw {

/// The pieces of `answer`, in the order of their rings' first edges.
struct PiecePolygons {
    std::vector<FlatPolygon> polygons; ///< outer rings counter-clockwise, holes clockwise
    /// The outline did not chain into rings (a point on more or fewer than two outline edges),
    /// so the pieces are the union of the answer's triangles.
    bool unioned = false;
    /// Polygons that GEOS found invalid and repaired with make-valid.
    int repaired_count = 0;
};

/// Chains the outline `edges` of `answer` into closed rings: when every point is on two
/// edges, whatever their directions (clipped triangles may be wound either way); else, where
/// pieces touch at a point, by the edges' directions, each edge going on along the outgoing
/// edge that closes the smallest wedge of material with it. Nests the rings by containment
/// (a ring inside an even number of others is an outer ring, else a hole of the ring just
/// around it) and builds one polygon per outer ring. A polygon GEOS finds invalid is
/// repaired (make-valid) and may become several. When the outline does not chain (edges
/// repeated, or directions that do not balance at a point), the pieces are the union of the
/// answer's triangles (about 1 s for 200,000 triangles, against milliseconds for chaining).
/// Rings of (near) zero area are dropped; no edges and no triangles give none. Never throws
/// for geometry.
PiecePolygons piece_polygons(const PatternAnswer &answer);

/// The polygons of a GEOS geometry as flat polygons: outer rings counter-clockwise, holes
/// clockwise, without closing points; rings of zero area are left out.
std::vector<FlatPolygon> polygons_of(const Geometry &geometry);

/// Signed area of a ring (positive when counter-clockwise).
double ring_signed_area(const std::vector<Vec2> &ring);

/// Whether `p` lies inside `ring` (crossing number; a point on the ring counts either way).
bool ring_contains(const std::vector<Vec2> &ring, const Vec2 &p);

} // namespace gw
