#pragma once
/// The engine's tolerances, each named once here with what it is for. Those that scale with the
/// model are a fixed fraction of a span (the length of the bounding-box diagonal,
/// `bounding_diagonal`, or the quantity named) with an absolute floor; the rest are fractions of
/// a quantity of the step that uses them, or absolute thresholds below which a length, an area
/// or a signal counts as none.

#include <algorithm>

namespace gw {

/// A fraction of a span with an absolute floor.
struct SpanTolerance {
    double fraction = 0.0;
    double floor = 0.0;

    /// max(span · fraction, floor). A span too large for doubles gives +infinity.
    double of(double span) const { return std::max(span * fraction, floor); }
};

/// The grid step of the unwrap weld: region vertices closer than this (in one grid cell)
/// become one vertex.
inline constexpr SpanTolerance kUnwrapWeldStep{1e-7, 1e-7};

/// The grid step of the analysis weld; its floor lets regions of micrometre size weld too.
inline constexpr SpanTolerance kAnalysisWeldStep{1e-7, 1e-8};

/// The gap between neighbouring islands of a pattern layout, from the cut mesh's span.
inline constexpr SpanTolerance kLayoutGap{0.08, 1.0};

/// How close to a dart wedge's side an outline edge's midpoint lies to count as a cut edge,
/// from the cut mesh's span (pattern coordinates are in model units too).
inline constexpr SpanTolerance kWedgeSideTolerance{1e-7, 1e-7};

/// How far from a region's surface a drawn cut point may lie, from the region's span: a point
/// farther away was not drawn on this region.
inline constexpr SpanTolerance kSurfaceCutReach{0.01, 1e-9};

/// A surface cut crossing closer to an existing vertex than this fraction of the local edge
/// length goes through that vertex, so the cut never makes a face thinner than this fraction
/// of the face it splits.
inline constexpr double kSurfaceCutSnapFraction = 0.05;

/// How much longer than the straight line between two drawn points the surface walk joining
/// them may get before it counts as lost (half way round a sphere is π/2 times the chord).
inline constexpr double kSurfaceWalkLengthFactor = 3.0;

/// How often a walk between two points of a cut line that finds no way on is tried again in
/// halves (each half through the surface point nearest its chord's middle).
inline constexpr int kSurfaceWalkHalvings = 6;

// Lengths and areas that count as none: absolute thresholds, each guarding a division or a
// direction where the quantity is nothing but rounding.

/// A dart, its axis or a wedge's leg no longer than this has no direction to open or extend
/// along.
inline constexpr double kDegenerateLength = 1e-12;

/// Progress along a dart line skips a segment, and a whole line, no longer than this.
inline constexpr double kProgressDegenerateLength = 1e-12;

/// Distances and sides skip a dart segment whose squared length is at most this; deliberately
/// another threshold than progress's, which tests plain lengths.
inline constexpr double kDegenerateSquaredLength = 1e-24;

/// A flattening's triangle whose first edge is this short has no direction to lay it along.
inline constexpr double kShortestLocalEdge = 1e-9;

/// The analysis adjacency leaves out edges no longer than this: they join two copies of one
/// point and carry no distance.
inline constexpr double kShortestAnalysisEdge = 1e-12;

/// Areas at or below this are no area: a rescale by the ratio of two areas needs both, and a
/// box test needs a denominator.
inline constexpr double kNoArea = 1e-12;

/// A dart wedge of no more area than this takes nothing away.
inline constexpr double kMinWedgeArea = 1e-10;

/// What clipping leaves of a triangle with no more area than this is dropped: rounding leaves
/// such crumbs along the wedge's sides.
inline constexpr double kMinClippedTriangleArea = 1e-12;

/// A sliver's cotangent is bounded as if its doubled area were this share of its edges'
/// squares: the Laplacian stays finite on the near-degenerate faces cuts leave.
inline constexpr double kSliverAreaShare = 1e-10;

/// Squared segment lengths at or below this in `point_segment_distance_2d` make the segment
/// its first point.
inline constexpr double kPointSegmentDegenerateSquaredLength = 1e-12;

/// A triangle whose doubled signed area is below this in magnitude has no barycentric frame
/// (`barycentric_2d` gives everything to its first corner).
inline constexpr double kBarycentricDegenerateArea = 1e-12;

/// Lines no longer than this are left out of an intersection's line parts: they are points
/// the overlay returned as lines.
inline constexpr double kShortestLinePart = 1e-9;

// Rounding margins of the exact-looking tests that skip the polygon operations.

/// An orientation or side product decides on its own only when it is beyond this share of the
/// sum of its terms' magnitudes, far beyond their rounding error; anything closer is left to
/// the polygon operations.
inline constexpr double kRoundingMargin = 1e-12;

/// A clipped piece of a cut segment this short would not be kept as a line, so segments that
/// short are left to the polygon operations too.
inline constexpr double kShortestKeptCutPiece = 2e-9;

// Tolerances of a span. A span below `kSpanFloor` (all points in one spot) is taken as it, so
// that what is built from it stays positive.

/// The least span the clipping, the seam groups and the dart suggestion's search radius work
/// from.
inline constexpr double kSpanFloor = 1e-9;

/// How far apart two points of the cut subdivision may be and still be one, from the planar
/// span.
inline constexpr SpanTolerance kCutTolerance{1e-7, 1e-7};

/// The grid step of the subdivision's vertex keys, from the planar span (plane keys) or the
/// 3-D diagonal (position keys).
inline constexpr SpanTolerance kCutKeyStep{1e-8, 1e-8};

/// Pieces of a subdivided face with no more area than this are none, from the squared planar
/// span.
inline constexpr SpanTolerance kCutArea{1e-14, 1e-12};

/// The least buffer the subdivision grows a polygon by (ten cut tolerances otherwise).
inline constexpr double kCutBufferFloor = 1e-7;

/// The grid step that numbers the corners of clipped triangles, from their span: corners the
/// clip moved by rounding meet again.
inline constexpr SpanTolerance kClipTolerance{1e-8, 1e-8};

/// How near to each other seam points on the plane count as one point, from the plane
/// points' span.
inline constexpr SpanTolerance kSeamTolerance{1e-7, 1e-8};

/// Loose ends of an outline or of dart legs closer than this are one point, from the span of
/// their points: clipping can leave adjacent edges a rounding error apart.
inline constexpr SpanTolerance kLooseEndJoin{1e-6, 1e-12};

/// An opening that adds no more than this to the dart's mouth is not worth doing, from the
/// target mouth width.
inline constexpr SpanTolerance kNegligibleOpening{1e-6, 1e-9};

/// A flattening whose smaller extent is within this of its larger one lies on a line, from
/// the larger extent.
inline constexpr SpanTolerance kNearlyOneDimensional{0.001, 1e-6};

// Fractions of a quantity of the step itself.

/// The label's point is found to within this fraction of the piece's larger side.
inline constexpr double kLabelPointTolerance = 1e-3;

/// A ring whose area is at most this fraction of the squared span of the outline has
/// collapsed to a line or a point and makes no piece.
inline constexpr double kCollapsedAreaFraction = 1e-12;

/// The dart opening's relaxation has settled once no vertex changes by more than this
/// fraction of the opening in a step.
inline constexpr double kOpeningSettledFraction = 1e-6;

/// A vertex the opening moved by more than this fraction of the opening counts as moved.
inline constexpr double kMovedVertexFraction = 1e-8;

/// Sewn dart legs whose lengths differ by at most this fraction of a leg count as equal.
inline constexpr double kEqualLegsFraction = 1e-7;

/// Banks a flattening held straight whose lengths differ by at most this fraction of the
/// longer are the legs as they are.
inline constexpr double kHeldLegsFraction = 1e-4;

/// How far a bank point may stay outside a V that must take both banks, as a fraction of the
/// leg: the few points right at the tip, whose angles say little, do not splay the V.
inline constexpr double kDartCoverSlack = 1e-3;

/// How far past its ends (as a fraction of its length) an outline edge still stops a leg: a
/// leg through a corner of the outline meets both edges there, and rounding may put it just
/// past either.
inline constexpr double kLegStopEndSlack = 1e-9;

/// A leg that ends this close to a copy of the dart's mouth, as a fraction of the piece's size,
/// ends on it.
inline constexpr double kMouthCopyFraction = 1e-9;

/// The wedge of legs that end on the mouth's copies reaches this far past them, as a fraction
/// of the legs' length: its corners on the outline touch it rather than cross it.
inline constexpr double kPastMouthFraction = 1e-6;

/// The sources of seam edges are compared on a grid this fine, as a fraction of the seams'
/// span: a notch that stops just past its mouth shortens the seam edge beside it by about a
/// millionth of its leg, and the ends of the two sides must still meet.
inline constexpr double kSeamSourceGridFraction = 1e-5;

/// A sheet longer than whole pages by no more than this (millimetres) still fits them: paper
/// sizes in millimetres are not exact in binary.
inline constexpr double kPageFitSlackMm = 1e-6;

// The analysis signals.

/// A flattened triangle whose edge matrix has a determinant this small in magnitude has no
/// strain to measure (it is turned to a line).
inline constexpr double kSingularFlatteningDeterminant = 1e-12;

/// A triangle whose smaller singular value is at most this is a needle: its log strain would
/// run away, and it is left out.
inline constexpr double kNeedleSingularValue = 1e-9;

/// A vertex whose faces weigh no more than this keeps the sum of its strains undivided.
inline constexpr double kNoStrainWeight = 1e-12;

/// A vertex with no more area than this has no curvature density (0).
inline constexpr double kNoVertexArea = 1e-12;

/// Signal values at or below this are no signal and take no part in its robust scale.
inline constexpr double kPositiveSignal = 1e-12;

/// A signal whose values span no more than this is flat, shown as 0 everywhere.
inline constexpr double kFlatSignalRange = 1e-12;

/// A pattern whose deepest point lies no farther than this from its boundary is too narrow
/// for an automatic dart.
inline constexpr double kNarrowDartDepth = 1e-9;

/// The shortest-path search from the boundary takes no improvement smaller than this: rounding
/// does not send it round a vertex again.
inline constexpr double kPathSlack = 1e-12;

/// A 3-D segment whose squared length is at most this is its first point for distances.
inline constexpr double kPathDegenerateSquaredLength = 1e-18;

/// A dart path, or a vertex normal's sum, no longer than this has no length to sample or
/// direction to give.
inline constexpr double kPathZeroLength = 1e-12;

} // namespace gw
