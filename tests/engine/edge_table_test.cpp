#include "mesh/edge_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace gw {
namespace {

// The table against a plain ordered-map walk, on random faces over few vertices so that edges
// repeat, meet three or more faces, and faces repeat vertices; one vertex is a wide fan centre
// (more than 16 edges in its bucket).
TEST(FaceEdgeTable, MatchesFirstAppearanceWalk) {
    std::mt19937 rng(3);
    for (const int vertex_count : {3, 6, 40}) {
        std::uniform_int_distribution<int> pick(0, vertex_count - 1);
        Faces faces(300, 3);
        for (Eigen::Index f = 0; f < faces.rows(); ++f)
            faces.row(f) << (f % 2 ? 0 : pick(rng)), pick(rng), pick(rng);

        std::map<EdgeKey, Index> id_of;
        std::vector<EdgeKey> keys;
        std::vector<std::int32_t> counts;
        std::vector<Index> firsts, seconds, edge_of;
        for (Index o = 0; o < faces.rows() * 3; ++o) {
            const EdgeKey key = EdgeKey::of(faces(o / 3, o % 3), faces(o / 3, (o % 3 + 1) % 3));
            auto [it, inserted] = id_of.emplace(key, static_cast<Index>(keys.size()));
            if (inserted) {
                keys.push_back(key);
                counts.push_back(0);
                firsts.push_back(o);
                seconds.push_back(-1);
            }
            const auto id = static_cast<std::size_t>(it->second);
            if (++counts[id] == 2)
                seconds[id] = o;
            edge_of.push_back(it->second);
        }

        const FaceEdgeTable table = face_edge_table(faces);
        EXPECT_EQ(table.keys, keys) << vertex_count;
        EXPECT_EQ(table.counts, counts);
        EXPECT_EQ(table.first_occurrence, firsts);
        EXPECT_EQ(table.second_occurrence, seconds);
        EXPECT_EQ(table.edge_of_occurrence, edge_of);
    }
    EXPECT_EQ(face_edge_table(Faces(0, 3)).edge_count(), 0u);
}

TEST(EdgeIdMap, NumbersKeysInInsertionOrderAcrossGrowth) {
    EdgeIdMap map(2);
    for (Index i = 0; i < 100; ++i)
        EXPECT_EQ(map.insert(EdgeKey{i, i + 1}).number, i);
    EXPECT_EQ(map.insert(EdgeKey{5, 6}).number, 5u);
    EXPECT_FALSE(map.insert(EdgeKey{5, 6}).added);
    EXPECT_EQ(map.find(EdgeKey{99, 100}), 99u);
    EXPECT_EQ(map.find(EdgeKey{0, 2}), std::nullopt);
    EXPECT_EQ(map.size(), 100u);
}

} // namespace
} // namespace gw
