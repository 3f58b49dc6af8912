/*
 * Carries out planar geometry by passing owned handles to GEOS's reentrant C functions and turning
 * their failure codes into exceptions. The context installs a handler that keeps the latest error
 * text, and fail() appends that text to what it throws. Operation results go through own(), which
 * either wraps the raw pointer in a Geometry or throws, and yes/no answers go through predicate().
 * Builders fill a coordinate sequence and hand it to GEOS, while the part collectors flatten
 * nested results into single lines or polygons. The macro must precede geos_c.h, which then
 * declares only functions that take a context handle.
 */
#define GEOS_USE_ONLY_R_API
#include "planar/geos.hpp"

#include "core/tolerance.hpp"

#include <geos_c.h>

#include <utility>

namespace gw {

namespace {

// The header exposes the handle as void*, so the cast back to the GEOS type is kept here. A const
// context still yields a usable handle, which lets const methods call GEOS.
GEOSContextHandle_t ctx(const GeosContext &context) {
    return static_cast<GEOSContextHandle_t>(context.raw());
}

GEOSGeometry *geom(const Geometry &g) { return static_cast<GEOSGeometry *>(g.raw()); }

// GEOS calls this with the string registered in the GeosContext constructor. The text is copied
// because the message buffer belongs to GEOS, and each new error replaces the one before.
void record_message(const char *message, void *user_data) {
    auto *target = static_cast<std::string *>(user_data);
    *target = message ? message : "";
}

// Dropping notices keeps last_error() to errors alone.
void ignore_notice(const char *, void *) {}

// Being noreturn, it can end a branch of a function that returns a value, as the default case of
// kind() does. A failed area query reads "GEOS area failed", followed by a colon and the recorded
// text if there is one.
[[noreturn]] void fail(const GeosContext &context, const char *operation) {
    std::string message = std::string("GEOS ") + operation + " failed";
    if (!context.last_error().empty())
        message += ": " + context.last_error();
    throw GeosError(message);
}

// Wraps a freshly made geometry, or throws when GEOS returned none.
Geometry own(GeosContext &context, GEOSGeometry *raw, const char *operation) {
    if (!raw)
        fail(context, operation);
    return Geometry(context, raw);
}

// GEOS predicates answer 0 for false, 1 for true and 2 for an exception. Converting the char
// straight to bool would turn a failure into true.
bool predicate(const GeosContext &context, char result, const char *operation) {
    if (result == 2)
        fail(context, operation);
    return result == 1;
}

// The caller owns the returned sequence until it passes it to a GEOS create function, which takes
// it over.
GEOSCoordSequence *coord_sequence(GeosContext &context, const std::vector<Vec2> &points,
                                  bool close) {
    // The comparison is exact, so a last point that differs from the first only by rounding still
    // gets a closing point. The ring (0,0), (1,0), (0,1) becomes four entries, with index 3
    // repeating (0,0); a ring that is already closed keeps its size.
    const bool add_closing = close && !points.empty() && points.front() != points.back();
    const auto size = static_cast<unsigned int>(points.size() + (add_closing ? 1 : 0));
    GEOSCoordSequence *seq = GEOSCoordSeq_create_r(ctx(context), size, 2);
    if (!seq)
        fail(context, "coordinate sequence");
    for (unsigned int i = 0; i < points.size(); ++i)
        GEOSCoordSeq_setXY_r(ctx(context), seq, i, points[i].x(), points[i].y());
    if (add_closing)
        GEOSCoordSeq_setXY_r(ctx(context), seq, size - 1, points.front().x(), points.front().y());
    return seq;
}

// The sequence is borrowed from its geometry and is only copied from here. A null sequence or a
// failed size query gives an empty list instead of an exception.
std::vector<Vec2> read_sequence(const GeosContext &context, const GEOSCoordSequence *seq) {
    std::vector<Vec2> out;
    unsigned int size = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(ctx(context), seq, &size))
        return out;
    out.reserve(size);
    for (unsigned int i = 0; i < size; ++i) {
        double x = 0.0, y = 0.0;
        GEOSCoordSeq_getXY_r(ctx(context), seq, i, &x, &y);
        out.emplace_back(x, y);
    }
    return out;
}

void collect_line_parts(const Geometry &g, std::vector<Geometry> &out) {
    if (g.is_empty())
        return;
    switch (g.kind()) {
    case GeometryKind::line_string:
        // The strict comparison drops the near-zero pieces that can arise where shapes barely
        // touch.
        if (g.length() > kShortestLinePart)
            out.push_back(g.clone());
        return;
    case GeometryKind::multi_line_string:
        // member() already returns an owned copy, so a piece that is long enough is moved into the
        // list instead of being cloned again.
        for (int i = 0; i < g.member_count(); ++i) {
            Geometry part = g.member(i);
            if (part.length() > kShortestLinePart)
                out.push_back(std::move(part));
        }
        return;
    case GeometryKind::multi_point:
    case GeometryKind::multi_polygon:
    case GeometryKind::collection:
        // Members are visited in order and depth first, so nested collections come out as one flat
        // list. Points and polygons met on the way reach the default case and add nothing.
        for (int i = 0; i < g.member_count(); ++i)
            collect_line_parts(g.member(i), out);
        return;
    default:
        return;
    }
}

void collect_polygon_parts(const Geometry &g, std::vector<Geometry> &out) {
    if (g.is_empty())
        return;
    switch (g.kind()) {
    case GeometryKind::polygon:
        out.push_back(g.clone());
        return;
    case GeometryKind::multi_polygon:
    case GeometryKind::collection:
        // Each member comes back as a temporary copy, and the polygon case clones it once more, so
        // the list never refers to a temporary that is about to be destroyed.
        for (int i = 0; i < g.member_count(); ++i)
            collect_polygon_parts(g.member(i), out);
        return;
    default:
        return;
    }
}

} // namespace

// The message string is created before the handle, so its address is ready when the handler is
// registered. If GEOS gives no handle, the exception leaves before construction completes, and the
// destructor does not run on a null handle.
GeosContext::GeosContext() : last_error_(std::make_unique<std::string>()) {
    GEOSContextHandle_t handle = GEOS_init_r();
    if (!handle)
        throw GeosError("GEOS context could not be created");
    GEOSContext_setErrorMessageHandler_r(handle, record_message, last_error_.get());
    GEOSContext_setNoticeMessageHandler_r(handle, ignore_notice, nullptr);
    handle_ = handle;
}

// The body runs before the members are destroyed, so the string that the error handler writes to
// still exists while GEOS shuts the context down.
GeosContext::~GeosContext() { GEOS_finish_r(static_cast<GEOSContextHandle_t>(handle_)); }

Geometry::~Geometry() {
    // The test also covers a default-constructed value, whose context pointer is null and must not
    // be dereferenced.
    if (raw_)
        GEOSGeom_destroy_r(ctx(*context_), geom(*this));
}

// Clearing the source pointer leaves one owner, so the geometry is destroyed once.
Geometry::Geometry(Geometry &&other) noexcept
    : context_(other.context_), raw_(std::exchange(other.raw_, nullptr)) {}

Geometry &Geometry::operator=(Geometry &&other) noexcept {
    // Without this test, a self-assignment would destroy the geometry and then keep the dangling
    // pointer.
    if (this != &other) {
        // The old geometry has to be destroyed before context_ changes, because it must be freed
        // in the context that made it.
        if (raw_)
            GEOSGeom_destroy_r(ctx(*context_), geom(*this));
        context_ = other.context_;
        raw_ = std::exchange(other.raw_, nullptr);
    }
    return *this;
}

// Afterwards the destructor does nothing, so the caller must pass the pointer to something that
// takes ownership, or the geometry leaks.
void *Geometry::release() { return std::exchange(raw_, nullptr); }

GeometryKind Geometry::kind() const {
    switch (GEOSGeomTypeId_r(ctx(*context_), geom(*this))) {
    case GEOS_POINT:
        return GeometryKind::point;
    case GEOS_LINESTRING:
        return GeometryKind::line_string;
    case GEOS_LINEARRING:
        return GeometryKind::linear_ring;
    case GEOS_POLYGON:
        return GeometryKind::polygon;
    case GEOS_MULTIPOINT:
        return GeometryKind::multi_point;
    case GEOS_MULTILINESTRING:
        return GeometryKind::multi_line_string;
    case GEOS_MULTIPOLYGON:
        return GeometryKind::multi_polygon;
    case GEOS_GEOMETRYCOLLECTION:
        return GeometryKind::collection;
    // A failed type query returns a negative id, which lands here together with any type that has
    // no GeometryKind.
    default:
        fail(*context_, "type query");
    }
}

bool Geometry::is_empty() const {
    return predicate(*context_, GEOSisEmpty_r(ctx(*context_), geom(*this)), "emptiness test");
}

bool Geometry::is_valid() const {
    return predicate(*context_, GEOSisValid_r(ctx(*context_), geom(*this)), "validity test");
}

double Geometry::area() const {
    double value = 0.0;
    // The return value is a status and the area arrives through the pointer. Zero therefore means
    // failure, while a line with area 0 succeeds.
    if (!GEOSArea_r(ctx(*context_), geom(*this), &value))
        fail(*context_, "area");
    return value;
}

double Geometry::length() const {
    double value = 0.0;
    if (!GEOSLength_r(ctx(*context_), geom(*this), &value))
        fail(*context_, "length");
    return value;
}

std::array<double, 4> Geometry::bounds() const {
    std::array<double, 4> b{};
    // An empty geometry has no extremes to ask for, so it is answered before the four queries.
    if (is_empty())
        return b;
    auto h = ctx(*context_);
    if (!GEOSGeom_getXMin_r(h, geom(*this), &b[0]) || !GEOSGeom_getYMin_r(h, geom(*this), &b[1]) ||
        !GEOSGeom_getXMax_r(h, geom(*this), &b[2]) || !GEOSGeom_getYMax_r(h, geom(*this), &b[3]))
        fail(*context_, "bounds");
    return b;
}

// GEOS reports failure here as a negative count, so 0 remains a proper answer, as for an empty
// collection.
int Geometry::member_count() const {
    const int n = GEOSGetNumGeometries_r(ctx(*context_), geom(*this));
    if (n < 0)
        fail(*context_, "member count");
    return n;
}

Geometry Geometry::clone() const {
    return own(*context_, GEOSGeom_clone_r(ctx(*context_), geom(*this)), "clone");
}

Geometry Geometry::member(int i) const {
    const GeometryKind k = kind();
    const bool is_collection = k == GeometryKind::multi_point ||
                               k == GeometryKind::multi_line_string ||
                               k == GeometryKind::multi_polygon || k == GeometryKind::collection;
    // A single geometry acts as a collection of one: index 0 gives a copy, and any other index
    // throws.
    if (!is_collection) {
        if (i != 0)
            fail(*context_, "member access");
        return clone();
    }
    // The returned part still belongs to the collection. It is cloned because wrapping it directly
    // would free it twice, once by the new handle and once by the collection.
    const GEOSGeometry *part = GEOSGetGeometryN_r(ctx(*context_), geom(*this), i);
    if (!part)
        fail(*context_, "member access");
    return own(*context_, GEOSGeom_clone_r(ctx(*context_), part), "clone");
}

std::vector<Vec2> Geometry::coordinates() const {
    auto h = ctx(*context_);
    switch (kind()) {
    case GeometryKind::point:
    case GeometryKind::line_string:
    case GeometryKind::linear_ring:
        // The coordinate sequence and the exterior ring below are borrowed from this geometry, so
        // they are read and not destroyed.
        return read_sequence(*context_, GEOSGeom_getCoordSeq_r(h, geom(*this)));
    case GeometryKind::polygon: {
        const GEOSGeometry *ring = GEOSGetExteriorRing_r(h, geom(*this));
        if (!ring)
            return {};
        return read_sequence(*context_, GEOSGeom_getCoordSeq_r(h, ring));
    }
    default:
        return {};
    }
}

Geometry Geometry::intersection(const Geometry &other) const {
    return own(*context_, GEOSIntersection_r(ctx(*context_), geom(*this), geom(other)),
               "intersection");
}

Geometry Geometry::difference(const Geometry &other) const {
    return own(*context_, GEOSDifference_r(ctx(*context_), geom(*this), geom(other)), "difference");
}

bool Geometry::intersects(const Geometry &other) const {
    return predicate(*context_, GEOSIntersects_r(ctx(*context_), geom(*this), geom(other)),
                     "intersects test");
}

bool Geometry::covers(const Geometry &other) const {
    return predicate(*context_, GEOSCovers_r(ctx(*context_), geom(*this), geom(other)),
                     "covers test");
}

// The final 5.0 is a mitre limit, which round joins do not use. With 16 segments per quarter
// circle, a buffered point becomes a polygon of 64 edges.
Geometry Geometry::buffer(double distance, int quadrant_segments) const {
    return own(*context_,
               GEOSBufferWithStyle_r(ctx(*context_), geom(*this), distance, quadrant_segments,
                                     GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5.0),
               "buffer");
}

// At a right-angled corner the mitre reaches about 1.41 times the distance, so a limit of 2 keeps
// that corner sharp. Flat caps end the buffer of an open line at its end points.
Geometry Geometry::buffer_mitre(double distance, double mitre_limit) const {
    return own(*context_,
               GEOSBufferWithStyle_r(ctx(*context_), geom(*this), distance, 8, GEOSBUF_CAP_FLAT,
                                     GEOSBUF_JOIN_MITRE, mitre_limit),
               "buffer");
}

Geometry Geometry::make_valid() const {
    return own(*context_, GEOSMakeValid_r(ctx(*context_), geom(*this)), "make valid");
}

Geometry Geometry::unary_union() const {
    return own(*context_, GEOSUnaryUnion_r(ctx(*context_), geom(*this)), "union");
}

Geometry Geometry::coverage_union() const {
    return own(*context_, GEOSCoverageUnion_r(ctx(*context_), geom(*this)), "coverage union");
}

Geometry Geometry::inscribed_centre(double tolerance) const {
    // This intermediate line is held in a handle, so it is freed on return and also when the start
    // point query throws. The start point is a new geometry of its own.
    Geometry radius =
        own(*context_, GEOSMaximumInscribedCircle_r(ctx(*context_), geom(*this), tolerance),
            "maximum inscribed circle");
    // GEOS answers a line from the centre to the nearest boundary point.
    return own(*context_, GEOSGeomGetStartPoint_r(ctx(*context_), geom(radius)), "start point");
}

std::vector<std::vector<Vec2>> Geometry::interior_rings() const {
    std::vector<std::vector<Vec2>> rings;
    if (kind() != GeometryKind::polygon)
        return rings;
    auto h = ctx(*context_);
    const int count = GEOSGetNumInteriorRings_r(h, geom(*this));
    for (int i = 0; i < count; ++i) {
        // The ring stays owned by the polygon; only its coordinates are copied out.
        const GEOSGeometry *ring = GEOSGetInteriorRingN_r(h, geom(*this), i);
        if (ring)
            rings.push_back(read_sequence(*context_, GEOSGeom_getCoordSeq_r(h, ring)));
    }
    return rings;
}

Geometry Geometry::point_on_surface() const {
    return own(*context_, GEOSPointOnSurface_r(ctx(*context_), geom(*this)), "point on surface");
}

Geometry Geometry::delaunay_triangles(double tolerance) const {
    // The last argument, 0, asks for triangles instead of only their edges.
    return own(*context_, GEOSDelaunayTriangulation_r(ctx(*context_), geom(*this), tolerance, 0),
               "Delaunay triangulation");
}

Geometry Geometry::noded() const {
    return own(*context_, GEOSNode_r(ctx(*context_), geom(*this)), "noding");
}

Geometry Geometry::polygonized() const {
    // Polygonize takes an array of inputs and leaves them with their owner, so this geometry is
    // passed as an array of one. It does not split crossings itself, so crossing lines must go
    // through noded() first.
    const GEOSGeometry *lines[] = {geom(*this)};
    return own(*context_, GEOSPolygonize_r(ctx(*context_), lines, 1), "polygonize");
}

// A collection of `type` that takes ownership of `members`, in order.
Geometry own_collection(GeosContext &context, int type, std::vector<Geometry> members,
                        const char *operation) {
    std::vector<GEOSGeometry *> raws;
    // Reserving first means push_back cannot throw for lack of memory once a member has been
    // released and has no owner.
    raws.reserve(members.size());
    for (Geometry &m : members)
        raws.push_back(static_cast<GEOSGeometry *>(m.release()));
    // GEOS takes over the members but not the pointer array, which the vector frees.
    return own(context,
               GEOSGeom_createCollection_r(ctx(context), type, raws.data(),
                                           static_cast<unsigned int>(raws.size())),
               operation);
}

Geometry make_multi_segment(GeosContext &context,
                            const std::vector<std::pair<Vec2, Vec2>> &segments) {
    std::vector<Geometry> members;
    members.reserve(segments.size());
    // Every segment becomes its own two-point line string, so member i of the result matches
    // segments[i].
    for (const auto &[from, to] : segments)
        members.push_back(make_line_string(context, {from, to}));
    return own_collection(context, GEOS_MULTILINESTRING, std::move(members), "multi-line string");
}

Geometry make_point(GeosContext &context, const Vec2 &p) {
    return own(context, GEOSGeom_createPointFromXY_r(ctx(context), p.x(), p.y()), "point");
}

Geometry make_line_string(GeosContext &context, const std::vector<Vec2> &points) {
    // Creating the line string hands the sequence to GEOS, so it is not destroyed here.
    GEOSCoordSequence *seq = coord_sequence(context, points, false);
    return own(context, GEOSGeom_createLineString_r(ctx(context), seq), "line string");
}

Geometry make_polygon(GeosContext &context, const std::vector<Vec2> &ring) {
    // Ownership moves along the chain: the ring takes the sequence, then the polygon takes the
    // ring. The null hole array with count 0 means no holes.
    GEOSCoordSequence *seq = coord_sequence(context, ring, true);
    GEOSGeometry *shell = GEOSGeom_createLinearRing_r(ctx(context), seq);
    if (!shell)
        fail(context, "linear ring");
    return own(context, GEOSGeom_createPolygon_r(ctx(context), shell, nullptr, 0), "polygon");
}

Geometry make_polygon(GeosContext &context, const std::vector<Vec2> &outer,
                      const std::vector<std::vector<Vec2>> &holes) {
    // The shell and the holes stay in owning handles while later rings are built, so when one hole
    // fails, the rings already made are freed as the exception unwinds.
    Geometry shell = own(
        context, GEOSGeom_createLinearRing_r(ctx(context), coord_sequence(context, outer, true)),
        "linear ring");
    std::vector<Geometry> hole_rings;
    hole_rings.reserve(holes.size());
    for (const std::vector<Vec2> &hole : holes)
        hole_rings.push_back(own(
            context, GEOSGeom_createLinearRing_r(ctx(context), coord_sequence(context, hole, true)),
            "linear ring"));
    // Pointers are released only after every ring exists, since the polygon call takes over both
    // the shell and the holes.
    std::vector<GEOSGeometry *> raws;
    raws.reserve(hole_rings.size());
    for (Geometry &ring : hole_rings)
        raws.push_back(static_cast<GEOSGeometry *>(ring.release()));
    return own(context,
               GEOSGeom_createPolygon_r(ctx(context), static_cast<GEOSGeometry *>(shell.release()),
                                        raws.data(), static_cast<unsigned int>(raws.size())),
               "polygon");
}

Geometry make_multi_point(GeosContext &context, const std::vector<Vec2> &points) {
    std::vector<Geometry> members;
    members.reserve(points.size());
    for (const Vec2 &p : points)
        members.push_back(make_point(context, p));
    return own_collection(context, GEOS_MULTIPOINT, std::move(members), "multi-point");
}

Geometry make_collection(GeosContext &context, std::vector<Geometry> members) {
    return own_collection(context, GEOS_GEOMETRYCOLLECTION, std::move(members), "collection");
}

// The pieces are copies and outlive the geometry they came from, but not its context. The same
// holds for polygon_parts.
std::vector<Geometry> line_parts(const Geometry &geometry) {
    std::vector<Geometry> out;
    collect_line_parts(geometry, out);
    return out;
}

std::vector<Geometry> polygon_parts(const Geometry &geometry) {
    std::vector<Geometry> out;
    collect_polygon_parts(geometry, out);
    return out;
}

} // namespace gw
