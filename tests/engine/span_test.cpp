/*
 * Covers an empty vertex array, ties between two grid cells and values whose cell number does not
 * fit long long.
 */
#include "core/mesh.hpp"
#include "core/span.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(BoundingDiagonal, IsNormOfExtents) {
    gw::Vertices v(3, 3);
    v << 0, 0, 0, 3, 0, 0, 0, 4, 0;
    EXPECT_DOUBLE_EQ(gw::bounding_diagonal(v), 5.0);
    EXPECT_EQ(gw::bounding_diagonal(gw::Vertices(0, 3)), 0.0);
}

TEST(GridKey, RoundsHalvesToEven) {
    EXPECT_EQ(gw::grid_key(0.5, 1.0), 0);
    // 1.5 lies midway between cells 1 and 2 and goes to the even one, 2.
    EXPECT_EQ(gw::grid_key(1.5, 1.0), 2);
    EXPECT_EQ(gw::grid_key(-2.5, 1.0), -2);
}

TEST(GridKey, SaturatesBeyondTheIntegerRange) {
    EXPECT_EQ(gw::grid_key(1e300, 1e-7), std::numeric_limits<long long>::max());
    EXPECT_EQ(gw::grid_key(-1e300, 1e-7), std::numeric_limits<long long>::min());
    // NaN shares the minimum key with huge negative values.
    EXPECT_EQ(gw::grid_key(std::nan(""), 1.0), std::numeric_limits<long long>::min());
}
