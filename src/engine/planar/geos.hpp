#pragma once
/// Planar geometry through GEOS, behind small owning handles so that no GEOS type leaves
/// planar/geos.cpp.
///
/// Every call chain works in one `GeosContext` (the reentrant interface): make one per call
/// or per thread, never share one between threads. A `Geometry` belongs to the context that
/// made it and must not outlive it. Operations that GEOS reports as failed throw
/// `GeosError` with GEOS's message; callers that must degrade catch it.

#include "core/mesh.hpp"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gw {

/// A failure reported by GEOS (invalid input to an operation, topology exception, ...).
struct GeosError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// One GEOS context handle; it also records the last error message GEOS reported in it.
class GeosContext {
public:
    GeosContext();
    ~GeosContext();
    GeosContext(const GeosContext &) = delete;
    GeosContext &operator=(const GeosContext &) = delete;

    /// The opaque context handle, for planar/geos.cpp only.
    void *raw() const { return handle_; }
    /// The last error message GEOS reported in this context ("" when none).
    const std::string &last_error() const { return *last_error_; }

private:
    void *handle_ = nullptr;
    std::unique_ptr<std::string> last_error_; // stable address for the GEOS callback
};

/// The kinds of geometry GEOS distinguishes.
enum class GeometryKind {
    point,
    line_string,
    linear_ring,
    polygon,
    multi_point,
    multi_line_string,
    multi_polygon,
    collection,
};

/// An owned GEOS geometry. Move-only; an empty handle (`valid()` false) is only what a
/// moved-from value holds.
class Geometry {
public:
    Geometry() = default;
    Geometry(GeosContext &context, void *raw) : context_(&context), raw_(raw) {}
    ~Geometry();
    Geometry(Geometry &&other) noexcept;
    Geometry &operator=(Geometry &&other) noexcept;
    Geometry(const Geometry &) = delete;
    Geometry &operator=(const Geometry &) = delete;

    bool valid() const { return raw_ != nullptr; }
    void *raw() const { return raw_; }
    GeosContext &context() const { return *context_; }
    /// Gives up ownership (for building collections inside planar/geos.cpp).
    void *release();

    GeometryKind kind() const;
    bool is_empty() const;
    /// GEOS's validity test (a self-intersecting or collapsed polygon is not valid).
    bool is_valid() const;
    double area() const;
    double length() const;
    /// (min x, min y, max x, max y); all zeros for an empty geometry.
    std::array<double, 4> bounds() const;
    /// An owned copy of this geometry.
    Geometry clone() const;
    /// Number of members of a multi-geometry or collection; 1 for a single geometry.
    int member_count() const;
    /// An owned copy of member i (0 ≤ i < member_count()) of a multi-geometry or collection;
    /// for a single geometry, member 0 is a copy of itself.
    Geometry member(int i) const;
    /// The coordinates of a point, line string or linear ring, in order; for a polygon those
    /// of its exterior ring (closing point included). Empty for anything else.
    std::vector<Vec2> coordinates() const;

    Geometry intersection(const Geometry &other) const;
    Geometry difference(const Geometry &other) const;
    bool intersects(const Geometry &other) const;
    /// Whether this geometry covers `other` (no point of `other` lies outside it).
    bool covers(const Geometry &other) const;
    /// The buffer at `distance` with round joins and caps and `quadrant_segments` segments per
    /// quarter circle.
    Geometry buffer(double distance, int quadrant_segments = 16) const;
    /// The buffer at `distance` with mitred joins: a mitre longer than `mitre_limit` × the
    /// distance is cut off square at that length.
    Geometry buffer_mitre(double distance, double mitre_limit) const;
    /// A valid geometry covering the same points (GEOS make-valid); a valid one is copied.
    Geometry make_valid() const;
    /// The union of all members of this geometry (GEOS unary union).
    Geometry unary_union() const;
    /// The union of polygons that only share edges and corners exactly (GEOS coverage union):
    /// much faster than `unary_union`; for members that overlap the result may be invalid.
    Geometry coverage_union() const;
    /// A point guaranteed to lie on the geometry (GEOS point on surface).
    Geometry point_on_surface() const;
    /// The centre of the largest circle inside a polygonal geometry, found to within
    /// `tolerance` (GEOS maximum inscribed circle), as a point.
    Geometry inscribed_centre(double tolerance) const;
    /// The coordinates of each interior ring of a polygon (closing point included), in order;
    /// empty for anything else.
    std::vector<std::vector<Vec2>> interior_rings() const;
    /// The Delaunay triangulation of all vertices of this geometry, as a collection of
    /// triangle polygons in GEOS's order.
    Geometry delaunay_triangles(double tolerance = 0.0) const;
    /// This linework split at every crossing (GEOS node), so that no two pieces cross.
    Geometry noded() const;
    /// The polygons the noded linework of this geometry encloses (GEOS polygonize): the faces
    /// of its arrangement, as a collection.
    Geometry polygonized() const;

private:
    GeosContext *context_ = nullptr;
    void *raw_ = nullptr;
};

/// A point.
Geometry make_point(GeosContext &context, const Vec2 &p);
/// A line string through `points` (at least two).
Geometry make_line_string(GeosContext &context, const std::vector<Vec2> &points);
/// A polygon with the exterior ring through `ring` (closed automatically when the last point
/// differs from the first); at least three distinct points.
Geometry make_polygon(GeosContext &context, const std::vector<Vec2> &ring);
/// A polygon with the exterior ring `outer` and the interior rings `holes` (each closed
/// automatically), each of at least three distinct points.
Geometry make_polygon(GeosContext &context, const std::vector<Vec2> &outer,
                      const std::vector<std::vector<Vec2>> &holes);
/// A multi-point of `points`.
Geometry make_multi_point(GeosContext &context, const std::vector<Vec2> &points);
/// A multi-line string of the segments `from[i]`–`to[i]`.
Geometry make_multi_segment(GeosContext &context,
                            const std::vector<std::pair<Vec2, Vec2>> &segments);
/// A geometry collection that takes ownership of `members`, in order.
Geometry make_collection(GeosContext &context, std::vector<Geometry> members);

/// The genuine line pieces of `geometry`, typically the result of an intersection, in GEOS's
/// member order: an empty geometry gives none; a line string gives itself when longer than
/// 1e-9; a multi-line string its members longer than 1e-9; any other geometry with members
/// (collection, multi-point, multi-polygon) the concatenated pieces of its members by these
/// same rules; points and polygons give nothing.
std::vector<Geometry> line_parts(const Geometry &geometry);

/// The polygons of `geometry`, typically the result of a difference, in GEOS's member order:
/// an empty geometry gives none; a polygon gives itself; a multi-polygon or a collection the
/// concatenated polygons of its members, recursively; points and lines give nothing.
std::vector<Geometry> polygon_parts(const Geometry &geometry);

} // namespace gw
