#pragma once
/// Mesh arrays shared by every engine module.
///
/// Vertices are #V×3 doubles in model units, faces #F×3 signed 64-bit vertex indices with
/// corners in the order received, planar points #V×2 doubles. Row-major storage keeps one
/// vertex's coordinates together, which is how every loop here walks them.

#include <Eigen/Core>

#include <compare>
#include <cstdint>
#include <functional>
#include <unordered_set>

namespace gw {

using Index = std::int64_t;
using Vertices = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>; ///< #V×3
using Faces = Eigen::Matrix<Index, Eigen::Dynamic, 3, Eigen::RowMajor>;     ///< #F×3
using Points2 = Eigen::Matrix<double, Eigen::Dynamic, 2, Eigen::RowMajor>;  ///< #V×2
using Vec2 = Eigen::Vector2d;
using Vec3 = Eigen::Vector3d;

/// An undirected edge: (smaller vertex index, larger vertex index).
struct EdgeKey {
    Index a = 0;
    Index b = 0;

    static EdgeKey of(Index u, Index v) { return u < v ? EdgeKey{u, v} : EdgeKey{v, u}; }
    friend auto operator<=>(const EdgeKey &, const EdgeKey &) = default;
};

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey &k) const noexcept {
        // splitmix-style mix of both halves; indices are small and dense
        auto x = static_cast<std::uint64_t>(k.a) * 0x9E3779B97F4A7C15ull ^
                 (static_cast<std::uint64_t>(k.b) + 0x632BE59BD9B4E019ull);
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return static_cast<std::size_t>(x);
    }
};

/// A set of edges with no defined order; iterate it only after sorting.
using EdgeKeySet = std::unordered_set<EdgeKey, EdgeKeyHash>;

/// Whether every index of `faces` lies in [0, vertex_count): the precondition of the steps that
/// take a mesh, which they check with ENGINE_ASSERT in debug and sanitizer builds.
inline bool indices_within(const Faces &faces, Index vertex_count) {
    return faces.size() == 0 || (faces.minCoeff() >= 0 && faces.maxCoeff() < vertex_count);
}

/// A mesh as one value: the pair most engine steps take and return.
struct Mesh {
    Vertices vertices;
    Faces faces;
};

} // namespace gw
