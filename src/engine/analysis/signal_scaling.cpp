/*
 * Turns raw per-vertex numbers into values fit for blending or colouring, by averaging over
 * neighbours, dividing by a high percentile or replacing each value with its rank. Both scalers
 * first map non-finite and negative entries to 0, so their percentile and sort meet no NaN. The
 * smoother does no such filtering: a NaN spreads one ring of neighbours further with each pass.
 */
#include "analysis/signal_scaling.hpp"

#include "core/tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gw {

namespace {

// The two weights sum to 1, so a constant signal passes through smoothing unchanged, up to
// rounding.
constexpr double kSmoothSelf = 0.45;
constexpr double kSmoothNeighbours = 0.55;
constexpr double kRobustQuantile = 0.95;

// NaN already fails x > 0; the finiteness test is there for +infinity, which would otherwise enter
// the percentile or the range.
double finite_non_negative(double x) { return std::isfinite(x) && x > 0.0 ? x : 0.0; }

} // namespace

double linear_percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0.0;
    // For (4, 1, 3, 2) and p = 0.5, h = 1.5 and k = 1: the neighbours in order are 2 and 3, giving
    // 2.5.
    const double h = p * static_cast<double>(values.size() - 1);
    const auto k = static_cast<std::size_t>(std::floor(h));
    const auto kth = values.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(values.begin(), kth, values.end());
    if (k + 1 >= values.size())
        return *kth;
    // After nth_element nothing behind kth is smaller than it, so the minimum of that tail is the
    // next value in order without a full sort.
    const double next = *std::min_element(kth + 1, values.end());
    return *kth + (h - static_cast<double>(k)) * (next - *kth);
}

std::vector<double> smooth_vertex_signal(const std::vector<double> &values,
                                         const VertexAdjacency &adjacency, int passes) {
    std::vector<double> current = values;
    std::vector<double> next(values.size());
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t v = 0; v < current.size(); ++v) {
            const auto neighbours = adjacency.neighbours(static_cast<Index>(v));
            if (neighbours.empty()) {
                // The copy is needed because the buffers swap after each pass: `next` would
                // otherwise hold a stale value here.
                next[v] = current[v];
                continue;
            }
            double sum = 0.0;
            for (const Neighbour &n : neighbours)
                sum += current[static_cast<std::size_t>(n.vertex)];
            const double mean = sum / static_cast<double>(neighbours.size());
            next[v] = kSmoothSelf * current[v] + kSmoothNeighbours * mean;
        }
        current.swap(next);
    }
    return current;
}

std::vector<double> robust_unit_signal(const std::vector<double> &values) {
    std::vector<double> cleaned(values.size());
    std::vector<double> positives;
    positives.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        cleaned[i] = finite_non_negative(values[i]);
        // Zeros stay out of the percentile: with 99 zeros and a single 5, the 95th percentile over
        // everything would be 0 and could not serve as a divisor.
        if (cleaned[i] > kPositiveSignal)
            positives.push_back(cleaned[i]);
    }
    if (positives.empty())
        return std::vector<double>(values.size(), 0.0);
    const double scale = linear_percentile(std::move(positives), kRobustQuantile);
    for (double &x : cleaned)
        x = std::clamp(x / scale, 0.0, 1.0);
    return cleaned;
}

std::vector<double> display_contrast_signal(const std::vector<double> &values) {
    const std::size_t n = values.size();
    std::vector<double> cleaned(n);
    std::transform(values.begin(), values.end(), cleaned.begin(), finite_non_negative);
    // Must precede the range test, which dereferences iterators that equal end() for an empty
    // list.
    if (n == 0)
        return cleaned;
    const auto [lo, hi] = std::minmax_element(cleaned.begin(), cleaned.end());
    if (*hi - *lo <= kFlatSignalRange)
        return std::vector<double>(n, 0.0);

    // Each value's place among the sorted values, equal values sharing the middle of their
    // run: sorted once with their indices, then one pass over the runs.
    std::vector<std::pair<double, std::size_t>> sorted(n);
    for (std::size_t i = 0; i < n; ++i)
        sorted[i] = {cleaned[i], i};
    std::sort(sorted.begin(), sorted.end());
    const double denominator = static_cast<double>(std::max<std::size_t>(n - 1, 1));
    std::vector<double> out(n);
    for (std::size_t left = 0; left < n;) {
        std::size_t right = left + 1;
        while (right < n && sorted[right].first == sorted[left].first)
            ++right;
        // The run fills positions left to right − 1, and their mean is its rank. For (1, 3, 3, 7)
        // the threes have left = 1 and right = 3, so 1.5 / 3 = 0.5.
        const double rank = std::clamp(
            (static_cast<double>(left) + static_cast<double>(right) - 1.0) / 2.0 / denominator, 0.0,
            1.0);
        for (std::size_t k = left; k < right; ++k)
            out[sorted[k].second] = rank;
        left = right;
    }
    return out;
}

} // namespace gw
