#pragma once
/// Tolerances that scale with the model: each is a fixed fraction of a span (the length of the
/// bounding-box diagonal, `bounding_diagonal`) with an absolute floor, named once here with
/// what it is for.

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

} // namespace gw
