/*
 * Checks farthest_loop_pair against a brute-force scan of all ordered pairs of loop positions. A
 * list of named point sets is built with fixed seeds, so a failure repeats on the next run, and
 * both searches get the same loop and points. Their answers must be the identical pair of
 * positions, not merely equal distances, which makes the order in which ties are settled part of
 * the contract.
 */
#include "flatten/farthest_pair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace gw {
namespace {

/// The quadratic scan the search must agree with.
std::pair<std::size_t, std::size_t> exhaustive(const std::vector<Index> &loop,
                                               const Points2 &points) {
    // Starting below zero lets the pair (0, 0) win at distance 0 when all points coincide. The
    // strict comparison keeps the earliest pair in (i, j) order among ties, and a NaN distance
    // never wins because it compares false.
    double best = -std::numeric_limits<double>::infinity();
    std::pair<std::size_t, std::size_t> winner{0, 0};
    for (std::size_t i = 0; i < loop.size(); ++i)
        for (std::size_t j = 0; j < loop.size(); ++j)
            if (const double d = loop_point_distance(points, loop[i], loop[j]); d > best) {
                best = d;
                winner = {i, j};
            }
    return winner;
}

struct LoopCase {
    const char *name;
    Points2 points;
    // Row numbers into `points`. The searches return positions in this vector, so a row listed
    // twice has two distinct positions.
    std::vector<Index> loop;
};

std::vector<Index> identity_loop(Index n) {
    std::vector<Index> loop(static_cast<std::size_t>(n));
    for (Index i = 0; i < n; ++i)
        loop[static_cast<std::size_t>(i)] = i;
    return loop;
}

LoopCase random_case(const char *name, Index n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    Points2 p(n, 2);
    for (Index i = 0; i < n; ++i)
        p.row(i) << u(rng), 0.6 * u(rng);
    return {name, p, identity_loop(n)};
}

std::vector<LoopCase> cases() {
    std::vector<LoopCase> out;
    for (Index n : {2, 10, 63, 64, 500, 1500})
        out.push_back(random_case("random", n, static_cast<unsigned>(n)));
    {
        // A circle: every diameter ties up to rounding, as on a symmetric dome.
        const Index n = 1000;
        Points2 p(n, 2);
        for (Index i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
            p.row(i) << 100.0 * std::cos(a), 100.0 * std::sin(a);
        }
        out.push_back({"circle", p, identity_loop(n)});
    }
    {
        // Small integers: many pairs at exactly the same distance.
        std::mt19937 rng(7);
        // Coordinates 0 to 6 give at most 49 distinct points for 1000 rows, so coincident points
        // are tied as well.
        std::uniform_int_distribution<int> u(0, 6);
        const Index n = 1000;
        Points2 p(n, 2);
        for (Index i = 0; i < n; ++i)
            p.row(i) << u(rng), u(rng);
        out.push_back({"lattice ties", p, identity_loop(n)});
    }
    {
        // A square outline with collinear points, walked from the middle of a side.
        const Index side = 100;
        Points2 p(4 * side, 2);
        for (Index k = 0; k < side; ++k) {
            const double t = static_cast<double>(k) / side;
            p.row(k) << t, 0.0;
            p.row(side + k) << 1.0, t;
            p.row(2 * side + k) << 1.0 - t, 1.0;
            p.row(3 * side + k) << 0.0, 1.0 - t;
        }
        std::vector<Index> loop = identity_loop(4 * side);
        // Position 0 becomes row 50, at (0.5, 0). The corners land on positions 50, 150, 250 and
        // 350, so both diagonals tie at √2 and (50, 250) must beat (150, 350).
        std::rotate(loop.begin(), loop.begin() + side / 2, loop.end());
        out.push_back({"square outline", p, loop});
    }
    out.push_back({"all coincident", Points2::Constant(200, 2, 4.25), identity_loop(200)});
    {
        // A loop over some rows of a larger array, repeating a few of them.
        LoopCase c = random_case("repeated rows", 400, 11);
        std::mt19937 rng(3);
        std::uniform_int_distribution<Index> pick(0, 399);
        c.loop.resize(300);
        for (Index &v : c.loop)
            v = pick(rng);
        out.push_back(c);
    }
    {
        LoopCase c = random_case("with a NaN", 100, 5);
        // Each distance to row 17 is NaN, so the scan passes over it and the search must do the
        // same.
        c.points(17, 0) = std::numeric_limits<double>::quiet_NaN();
        out.push_back(c);
    }
    return out;
}

TEST(FarthestLoopPair, MatchesTheExhaustiveScan) {
    for (const LoopCase &c : cases()) {
        const auto got = farthest_loop_pair(c.loop, c.points);
        EXPECT_EQ(got, exhaustive(c.loop, c.points)) << c.name << " n=" << c.loop.size();
    }
}

TEST(FarthestLoopPair, AllCoincidentPicksTheFirstPositionTwice) {
    const Points2 p = Points2::Constant(3, 2, 1.0);
    // The expected zeros are positions: position 0 holds row 2 here.
    EXPECT_EQ(farthest_loop_pair({2, 0, 1}, p), (std::pair<std::size_t, std::size_t>{0, 0}));
}

} // namespace
} // namespace gw
