#pragma once
/// Disjoint sets over 0 … n − 1 (union-find with path halving): the smaller index of two joined
/// sets stays their root, so each set's root is its smallest member.

#include "core/mesh.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace gw {

struct DisjointSets {
    std::vector<Index> parent;
    explicit DisjointSets(std::size_t n) : parent(n) {
        std::iota(parent.begin(), parent.end(), Index{0});
    }
    Index find(Index x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            auto &p = parent[static_cast<std::size_t>(x)];
            p = parent[static_cast<std::size_t>(p)];
            x = p;
        }
        return x;
    }
    void unite(Index a, Index b) {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
};

} // namespace gw
