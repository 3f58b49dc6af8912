#pragma once
/// Per-vertex signal helpers: neighbour smoothing, robust scaling to [0, 1], the rank-based
/// display contrast, and the linear-interpolation percentile they share.

#include "analysis/analysis_mesh.hpp"

#include <vector>

namespace gw {

/// The p-quantile (p in [0, 1]) of `values` by linear interpolation at position p·(n − 1) of
/// the ascending order: x[k] + (h − k)·(x[k+1] − x[k]) with h = p·(n − 1), k = ⌊h⌋, or x[n−1]
/// when k = n − 1. 0 for an empty list. Takes its argument by value and reorders it
/// (selection, linear time). Values must be comparable (no NaN).
double linear_percentile(std::vector<double> values, double p);

/// `passes` rounds of neighbour averaging: each vertex with at least one neighbour becomes
/// 0.45 · its value + 0.55 · the mean of its neighbours' values, all read from the previous
/// round; a vertex without neighbours keeps its value. No rounds when `passes` ≤ 0.
///
/// Inputs: `values` #V, `adjacency` over the same #V vertices. Output: #V.
std::vector<double> smooth_vertex_signal(const std::vector<double> &values,
                                         const VertexAdjacency &adjacency, int passes = 2);

/// Scales a non-negative signal to [0, 1] so that roughly its top 5 % reach 1.
///
/// Non-finite and negative values count as 0. The scale is the 95th percentile of the values
/// greater than 1e-12; each result is value / scale clamped to [0, 1]. All zeros when no
/// value exceeds 1e-12.
std::vector<double> robust_unit_signal(const std::vector<double> &values);

/// Replaces each value by its rank among all values, scaled to [0, 1], so that display
/// colours spread evenly whatever the distribution.
///
/// Non-finite and negative values count as 0. Tied values share the mean of the 0-based
/// positions they occupy: rank = (#smaller + #smaller-or-equal − 1) / 2, result = rank /
/// max(n − 1, 1). All zeros when the values span at most 1e-12; empty for an empty input.
/// Example: (0.2, 0.2, 0.5) → (0.25, 0.25, 1).
std::vector<double> display_contrast_signal(const std::vector<double> &values);

} // namespace gw
