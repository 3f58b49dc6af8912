#pragma once
/// The undirected edges of a face list, numbered in order of first appearance.
///
/// Walking the faces in index order and each face's corner pairs in the fixed order (0,1),
/// (1,2), (2,0) meets every edge a first time; that meeting gives the edge its id, so walking
/// ids upwards is walking the edges in first-appearance order. This is the insertion-ordered
/// edge map the component, boundary and orientation code rely on.

#include "core/flat_hash.hpp"
#include "core/mesh.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace gw {

/// `EdgeKey` to a dense id (0, 1, 2, ... in insertion order); `insert(key).number` is the id.
using EdgeIdMap = FlatHashTable<EdgeKey, EdgeKeyHash>;

/// Edge ids of every face corner pair, with per-edge counts and first two occurrences.
/// An occurrence is 3·f + k: face f's corner pair (k, (k+1) mod 3).
struct FaceEdgeTable {
    std::vector<EdgeKey> keys;             ///< distinct edges, first-appearance order
    std::vector<Index> edge_of_occurrence; ///< #F·3 edge ids
    std::vector<std::int32_t> counts;      ///< occurrences of each edge over all faces
    std::vector<Index> first_occurrence;   ///< per edge: its first occurrence
    std::vector<Index> second_occurrence;  ///< per edge: its second occurrence, −1 when none

    std::size_t edge_count() const { return keys.size(); }
};

/// Builds the table of `faces` (#F×3, indices in [0, 2^32), fewer than 2^32 corner pairs) in
/// linear time by bucketing corner pairs by their smaller vertex. Faces that repeat a vertex
/// contribute their degenerate corner pairs like any other (a face (a, a, b) meets edge (a, b)
/// twice).
FaceEdgeTable face_edge_table(const Faces &faces);

/// The edge table of one face list, built the first time it is asked for, so that steps that
/// may or may not need it share one build. Refers to `faces`, which must outlive it unchanged;
/// one thread at a time.
class FaceEdgesOnDemand {
public:
    explicit FaceEdgesOnDemand(const Faces &faces) : faces_(&faces) {}

    /// `face_edge_table` of the faces, built on the first call.
    const FaceEdgeTable &table() const {
        if (!table_)
            table_ = face_edge_table(*faces_);
        return *table_;
    }

private:
    const Faces *faces_;
    mutable std::optional<FaceEdgeTable> table_;
};

} // namespace gw
