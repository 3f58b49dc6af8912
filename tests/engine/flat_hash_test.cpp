#include "core/flat_hash.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace gw {
namespace {

struct SpreadHash {
    std::uint64_t operator()(std::int64_t k) const noexcept {
        return static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull;
    }
};
// Every key in one probe chain with one tag: only the stored keys tell them apart.
struct OneSlotHash {
    std::uint64_t operator()(std::int64_t) const noexcept { return 0x1234567800000005ull; }
};
// Same start slot, different tags: the tags alone tell them apart.
struct SameStartHash {
    std::uint64_t operator()(std::int64_t k) const noexcept {
        return static_cast<std::uint64_t>(k) << 32;
    }
};

// Keys inserted from a table sized for two, growing several times on the way, then again in
// another order: numbers follow first insertion whatever the hash does.
template <typename Hasher> void expect_insertion_order() {
    FlatHashTable<std::int64_t, Hasher> table(2);
    const std::int64_t count = 300;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto added = table.insert(7 * i - 1000);
        EXPECT_TRUE(added.added);
        EXPECT_EQ(added.number, i);
    }
    for (std::int64_t i = count - 1; i >= 0; --i) {
        const auto again = table.insert(7 * i - 1000);
        EXPECT_FALSE(again.added);
        EXPECT_EQ(again.number, i);
        EXPECT_EQ(table.find(7 * i - 1000), static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(table.find(-999), std::nullopt);
    EXPECT_EQ(table.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(table.keys()[5], 7 * 5 - 1000);
}

TEST(FlatHashTable, NumbersKeysByFirstInsertionUnderAnyHash) {
    expect_insertion_order<SpreadHash>();
    expect_insertion_order<OneSlotHash>();
    expect_insertion_order<SameStartHash>();
}

// Past 2^20 slots the table is cleared another way (its empty slots differ in their hash
// half): keys inserted across that growth are all still found with their numbers.
TEST(FlatHashTable, KeepsItsKeysWhenGrownLarge) {
    FlatHashTable<std::int64_t, SpreadHash> table;
    const std::int64_t count = 700000;
    for (std::int64_t i = 0; i < count; ++i)
        ASSERT_EQ(table.insert(3 * i).number, i);
    for (std::int64_t i = 0; i < count; i += 997)
        ASSERT_EQ(table.find(3 * i), static_cast<std::uint32_t>(i));
    EXPECT_EQ(table.find(1), std::nullopt);
    EXPECT_FALSE(table.insert(3 * (count - 1)).added);
}

struct DoubleHash {
    std::uint64_t operator()(double x) const noexcept {
        return std::bit_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    }
};

// A key that is not equal to itself is added anew each time and never found.
TEST(FlatHashTable, NaNKeysAreNeverFound) {
    FlatHashTable<double, DoubleHash> table;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(table.insert(nan).number, 0u);
    EXPECT_EQ(table.insert(1.0).number, 1u);
    EXPECT_TRUE(table.insert(nan).added);
    EXPECT_EQ(table.find(nan), std::nullopt);
    EXPECT_EQ(table.find(1.0), 1u);
}

} // namespace
} // namespace gw
