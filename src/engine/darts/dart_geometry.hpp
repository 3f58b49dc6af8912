#pragma once
/// Measures along a dart and across its seam.
///
/// A dart is a cut polyline drawn from the edge of a piece into it: the start of its first
/// segment is the mouth, the end of its last segment the tip. After the mesh has been split
/// along it, every seam point exists once per bank (two vertices with the same plane point),
/// and the tip stays one shared vertex. This module gives the polyline's length and the dart's
/// target mouth width; a point's progress along the dart (mouth 0, tip 1), its distance from
/// the dart and its side; the grouping of seam vertices by plane position; and the opening
/// profile, how far apart the two banks lie in the flat pattern along the dart.
///
/// Progress, distance and side are measured in the reference plane (`projected` and the dart
/// segments); profile gaps are measured in `uv`. All functions are pure.

#include "core/mesh.hpp"
#include "planar/primitives.hpp"

#include <compare>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace gw {

/// The full mouth width of a dart as a fraction of its polyline length.
inline constexpr double kDartMouthWidthRatio = 0.38;

/// Progress at or beyond which a seam point counts as the dart's tip: the tip is never split
/// (seam repair) and the banks meet there (opening).
inline constexpr double kDartTipProgress = 0.9999;

/// Sum of the Euclidean lengths of `segments` (degenerate ones included); 0 when empty.
double dart_polyline_length(const std::vector<Segment2> &segments);

/// max(dart_length, 0) × kDartMouthWidthRatio: the mouth width a dart should open to.
double target_dart_mouth_width(double dart_length);

/// The angle between the legs of a V as long as the dart (`dart_length` > 0) whose mouth is
/// `target_dart_mouth_width` wide.
double target_dart_opening(double dart_length);

/// Where `point` lies along the dart, in [0, 1] from the mouth (start of the first segment) to
/// the tip (end of the last). The point is projected (clamped) onto each segment longer than
/// 1e-12 in list order; the strictly nearest projection wins, so ties go to the earlier
/// segment, and its arc length from the mouth divided by the total length is the result.
/// Degenerate segments are skipped and do not advance the arc length, but count in the total.
/// 1.0 when the total length is ≤ 1e-12 or no segment qualifies. NaN input gives NaN.
double dart_progress(const Vec2 &point, const std::vector<Segment2> &segments);

/// The first nearest of a list of segments to many points, with the same results bit for bit
/// as a walk over the list: the segments are held in a tree of bounding boxes, built once, and
/// each point is measured only against the segments of the boxes that can hold a segment as
/// near as the nearest found so far, nearer boxes first. A dart of thousands of segments then
/// costs each point a few dozen of them instead of all, however far from the dart the point
/// lies. Short lists (and points that are not finite) are walked.
class NearestSegmentTree {
public:
    /// Which segments take part, and how each is measured: as `dart_progress` does (longer than
    /// 1e-12, parameter over length × length) or as `dart_distance` does (squared length above
    /// 1e-24, parameter over the squared length).
    enum class Rule { progress, distance };
    struct Piece {
        Vec2 a, b;
        double denominator = 0.0; ///< of the clamped parameter
        double length = 0.0;
        double walked = 0.0;   ///< arc length of the pieces before it (progress)
        std::size_t index = 0; ///< in the list
    };
    struct Found {
        const Piece *piece = nullptr; ///< none when no segment qualifies or every distance is NaN
        double t = 0.0;
        double distance = std::numeric_limits<double>::infinity();
    };

    NearestSegmentTree(const std::vector<Segment2> &segments, Rule rule);
    Found nearest(const Vec2 &point) const;
    /// Whether `nearest(point).distance <= reach`, found by the first segment that near.
    bool within(const Vec2 &point, double reach) const;

private:
    /// A box over pieces `order_[first, first + count)`, or (count 0) over its children, the
    /// nodes `first` and `second`.
    struct Node {
        double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
        std::size_t first = 0, count = 0, second = 0;
    };
    Found walk(const Vec2 &point) const;
    std::size_t build(std::size_t begin, std::size_t end);

    std::vector<Piece> pieces_;      ///< the segments that take part, in list order
    std::vector<std::size_t> order_; ///< pieces, leaf by leaf
    std::vector<Node> nodes_;        ///< the root first; empty: walked
    double extent_ = 0.0;            ///< the largest coordinate of a piece, for rounding slack
};

/// `dart_progress` of many points along one list of segments, the same values bit for bit.
class DartProgress {
public:
    explicit DartProgress(const std::vector<Segment2> &segments)
        : total_(dart_polyline_length(segments)),
          tree_(segments, NearestSegmentTree::Rule::progress) {}
    double operator()(const Vec2 &point) const;

private:
    double total_;
    NearestSegmentTree tree_;
};

/// `dart_distance` and `dart_signed_side` of many points against one list of segments, the
/// same values bit for bit.
class DartSides {
public:
    explicit DartSides(const std::vector<Segment2> &segments)
        : tree_(segments, NearestSegmentTree::Rule::distance) {}
    double distance(const Vec2 &point) const { return tree_.nearest(point).distance; }
    /// Whether `distance(point) <= reach`, without looking for the nearest segment.
    bool within(const Vec2 &point, double reach) const { return tree_.within(point, reach); }
    double signed_side(const Vec2 &point) const;

private:
    NearestSegmentTree tree_;
};

/// A dart polyline measured once for every island of a request: its segments, their total
/// length (`dart_polyline_length`) and the trees its progress, distance and side are looked up
/// in. It converts from the bare segments, so a caller with one island builds it on the spot.
struct MeasuredDart {
    MeasuredDart(std::vector<Segment2> line_segments) // NOLINT: implicit on purpose
        : segments(std::move(line_segments)), length(dart_polyline_length(segments)),
          progress(segments), sides(segments) {}

    std::vector<Segment2> segments;
    double length = 0.0;
    DartProgress progress;
    DartSides sides;
};

/// Smallest distance from `point` to a closed segment of `segments` whose squared length
/// exceeds 1e-24; +infinity when none qualifies (an empty list, for example).
double dart_distance(const Vec2 &point, const std::vector<Segment2> &segments);

/// The side of the dart `point` lies on: the 2-D cross product (b − a) × (point − a) with the
/// nearest segment (a, b) whose squared length exceeds 1e-24 (the earlier one on ties).
/// Positive to the left when walking from mouth to tip, negative to the right. Not normalised:
/// its magnitude is the segment's length times the point's distance from the segment's line,
/// and callers compare it with the seam tolerance as it is. 0.0 when no segment qualifies.
double dart_signed_side(const Vec2 &point, const std::vector<Segment2> &segments);

/// The seam tolerance of a set of plane points (#P×2, a whole mesh or one island):
/// max(span × 1e-7, 1e-8) with span = max(diagonal of their bounding box, 1e-9). A set whose
/// diagonal is not finite gets the floor, so non-finite rows cannot poison the keys of the rest.
double seam_tolerance(const Points2 &projected);

/// A plane position rounded to the seam tolerance: each coordinate divided by the tolerance
/// and rounded to the nearest integer, halves to even (saturating, see `grid_key`). Vertices
/// with equal keys are bank copies of one seam point.
struct PlaneKey {
    long long x = 0;
    long long y = 0;
    friend auto operator<=>(const PlaneKey &, const PlaneKey &) = default;
};

/// The plane key of `point` for the seam tolerance `tolerance` (> 0).
PlaneKey plane_key(const Vec2 &point, double tolerance);

/// `keys` in ascending `EdgeKey` order: the order in which the dart code walks a cut-edge set.
std::vector<EdgeKey> sorted_edge_keys(const EdgeKeySet &keys);

/// The seam vertices (every vertex of a cut edge) grouped by plane key. Seam vertices are
/// visited in ascending index and each starts a new group when its key is new, so groups come
/// in ascending order of their first vertex and hold their vertices in ascending order.
/// `projected` is #V×2 for the vertex indices of `cut_edge_keys`; indices outside [0, #V) are
/// not seam vertices. Empty for an empty set.
std::vector<std::vector<Index>> seam_groups(const Points2 &projected,
                                            const EdgeKeySet &cut_edge_keys, double tolerance);

/// `groups` stably sorted by the `dart_progress` of their first vertex's plane point: groups
/// of equal progress keep their order. The mouth group comes first, the tip group last. A
/// group whose progress is NaN (non-finite plane points) sorts after all others.
std::vector<std::vector<Index>> seam_groups_by_progress(std::vector<std::vector<Index>> groups,
                                                        const Points2 &projected,
                                                        const MeasuredDart &line);

/// The faces around each vertex as one flat table.
struct VertexFaces {
    std::vector<Index>
        offsets; ///< vertex_count + 1: faces of v are faces[offsets[v], offsets[v+1])
    std::vector<Index> faces;

    /// The number of faces around vertex v.
    Index count(Index v) const { return offsets[v + 1] - offsets[v]; }
    /// The first of the faces around vertex v.
    const Index *begin(Index v) const { return faces.data() + offsets[v]; }
    const Index *end(Index v) const { return faces.data() + offsets[v + 1]; }
};

/// The faces around each vertex of `faces` (#F×3), in ascending face index, each face once per
/// vertex even if it repeats the vertex. Indices outside [0, vertex_count) are skipped.
VertexFaces vertex_faces(const Faces &faces, Index vertex_count);

/// The mean of the plane points of face f's three corners.
Vec2 face_plane_centroid(const Points2 &projected, const Faces &faces, Index f);

/// One place along a dart where both banks are present: its progress (mouth 0, tip 1) and the
/// distance between the banks there in the flat pattern (≥ 0, `uv` units).
struct DartOpeningSample {
    double progress = 0.0;
    double gap = 0.0;
};

/// The opening profile of a flattened piece. `uv` and `projected` are #V×2 for the vertex
/// indices of `cut_edge_keys`. Cut edges are visited in ascending `EdgeKey` order; each is
/// filed under its pairing key (the plane keys of its two ends, the smaller first) with the
/// midpoints of its ends in `uv` and in the plane. Every pairing key with two or more entries
/// gives one sample, in order of first appearance: the gap is the largest distance between
/// any two of its `uv` midpoints, the progress that of its first entry's plane midpoint. A cut
/// edge whose twin on the other bank is missing gives nothing; no cut edges give an empty list.
/// Cut edges with an end outside [0, #V) are ignored.
std::vector<DartOpeningSample> dart_opening_profile(const Points2 &uv, const Points2 &projected,
                                                    const EdgeKeySet &cut_edge_keys,
                                                    const MeasuredDart &line);

/// The gaps of `dart_opening_profile` in the same order, without needing the polyline.
std::vector<double> dart_opening_distances(const Points2 &uv, const Points2 &projected,
                                           const EdgeKeySet &cut_edge_keys);

} // namespace gw
