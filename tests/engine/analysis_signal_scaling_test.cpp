/*
 * Checks on small hand-computed inputs how per-vertex values are averaged over mesh neighbours,
 * and how value lists are mapped into 0 to 1 by a percentile or by rank. The smoothing tests need
 * a grid and its adjacency first; the others take plain vectors. Tables of named cases go through
 * one helper that compares whole vectors.
 */
#include "analysis/signal_scaling.hpp"

#include "analysis_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Values = std::vector<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The size check comes first because the loop indexes both vectors. A failed ASSERT leaves only
// this helper, so the caller's remaining cases still run.
void expect_values(const Values &got, const Values &want, double tol = 1e-12) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

TEST(SmoothVertexSignal, ConstantAndIsolatedValuesSurvive) {
    auto grid = gw::test::flat_grid(3);
    // one extra vertex that no face uses
    grid.vertices.conservativeResize(grid.vertices.rows() + 1, 3);
    grid.vertices.row(grid.vertices.rows() - 1) << 50, 50, 0;
    const auto adj = gw::vertex_adjacency(grid.vertices, grid.faces);

    Values constant(static_cast<std::size_t>(grid.vertices.rows()), 0.3);
    // With no neighbours there is no mean to blend in, so this value must come back exactly.
    constant.back() = 7.0;
    const auto smoothed = gw::smooth_vertex_signal(constant, adj, 5);
    for (std::size_t i = 0; i + 1 < smoothed.size(); ++i)
        EXPECT_DOUBLE_EQ(smoothed[i], 0.3);
    EXPECT_EQ(smoothed.back(), 7.0);

    // no passes (or a negative count) return the input
    EXPECT_EQ(gw::smooth_vertex_signal(constant, adj, 0), constant);
    EXPECT_EQ(gw::smooth_vertex_signal(constant, adj, -3), constant);
}

// A pass gives 0.45 of the old value plus 0.55 of the neighbours' mean. Updating in place would
// let later vertices read the centre as 0.45 instead of 1.
TEST(SmoothVertexSignal, OnePassSpreadsASpikeFromPreviousValues) {
    const auto grid = gw::test::flat_grid(2);
    const auto adj = gw::vertex_adjacency(grid.vertices, grid.faces);
    Values spike(9, 0.0);
    spike[4] = 1.0;
    const auto once = gw::smooth_vertex_signal(spike, adj, 1);
    EXPECT_DOUBLE_EQ(once[4], 0.45);
    for (const auto &n : adj.neighbours(4)) {
        const double k = static_cast<double>(adj.neighbours(n.vertex).size());
        EXPECT_DOUBLE_EQ(once[static_cast<std::size_t>(n.vertex)], 0.55 / k);
    }
    // corners 2 and 6 are not joined to the centre by the diagonals and stay 0
    EXPECT_EQ(once[2], 0.0);
    EXPECT_EQ(once[6], 0.0);
}

TEST(RobustUnitSignal, Cases) {
    Values ramp;
    Values ramp_scaled;
    for (int i = 0; i <= 100; ++i) {
        ramp.push_back(i);
        // Position 0.95 · 99 = 94.05 among the sorted positives gives 95.05; counting the leading
        // 0 would give 95.
        ramp_scaled.push_back(std::min(i / 95.05, 1.0)); // 95th percentile of 1..100
    }
    const struct {
        const char *name;
        Values in, out;
    } cases[] = {
        {"zeros", {0, 0, 0}, {0, 0, 0}},
        {"negatives", {-1, -2, -0.5}, {0, 0, 0}},
        {"non-finite", {kNaN, kInf, -kInf}, {0, 0, 0}},
        {"one positive", {0, 0, 3.5, 0}, {0, 0, 1, 0}},
        {"below threshold ignored", {1e-13, 2.0}, {0.5e-13, 1}},
        {"ramp", ramp, ramp_scaled},
        {"empty", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_values(gw::robust_unit_signal(c.in), c.out);
    }
}

TEST(LinearPercentile, InterpolatesBetweenNeighbours) {
    EXPECT_DOUBLE_EQ(gw::linear_percentile({4, 1, 3, 2}, 0.9), 3.7); // h = 2.7
    EXPECT_DOUBLE_EQ(gw::linear_percentile({5}, 0.9), 5.0);
    EXPECT_DOUBLE_EQ(gw::linear_percentile({2, 9}, 1.0), 9.0);
    EXPECT_EQ(gw::linear_percentile({}, 0.9), 0.0);
}

// A rank is divided by n − 1: in the pair tie, positions 0 and 1 average 0.5, and 0.5 / 2 = 0.25.
// A spread of 1e-13 counts as flat and gives zeros, not the shared middle rank.
TEST(DisplayContrastSignal, RanksWithTiesSharingTheirMeanPosition) {
    const struct {
        const char *name;
        Values in, out;
    } cases[] = {
        {"pair tie", {0.2, 0.2, 0.5}, {0.25, 0.25, 1.0}},
        {"triple tie", {0.1, 0.3, 0.3, 0.3, 0.9}, {0, 0.5, 0.5, 0.5, 1}},
        {"distinct", {0.7, 0.1, 0.4, 0.2}, {1.0, 0.0, 2.0 / 3.0, 1.0 / 3.0}},
        {"flat", {0.4, 0.4 + 1e-13, 0.4}, {0, 0, 0}},
        {"negative and NaN count as zero", {-1, kNaN, 0.5}, {0.25, 0.25, 1.0}},
        {"single", {0.8}, {0}},
        {"empty", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_values(gw::display_contrast_signal(c.in), c.out);
    }
}

} // namespace
