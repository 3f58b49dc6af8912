#include "decimate/decimate.hpp"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace gw {

namespace {

float error_bound(int aggressiveness) {
    const int a = std::clamp(aggressiveness, 1, 10);
    return static_cast<float>(std::pow(10.0, a - 5));
}

// Keeps the vertices that `indices` use, in input order, and renumbers the faces.
Mesh compact(const Vertices &vertices, const std::vector<unsigned int> &indices) {
    constexpr auto kUnused = std::numeric_limits<Index>::max();
    std::vector<Index> new_index(static_cast<std::size_t>(vertices.rows()), kUnused);
    for (const unsigned int i : indices) {
        new_index[i] = 0;
    }
    Index kept = 0;
    for (auto &slot : new_index) {
        if (slot != kUnused) {
            slot = kept++;
        }
    }
    Mesh out;
    out.vertices.resize(kept, 3);
    for (Index v = 0; v < vertices.rows(); ++v) {
        if (new_index[static_cast<std::size_t>(v)] != kUnused) {
            out.vertices.row(new_index[static_cast<std::size_t>(v)]) = vertices.row(v);
        }
    }
    const auto face_count = static_cast<Index>(indices.size() / 3);
    out.faces.resize(face_count, 3);
    for (Index f = 0; f < face_count; ++f) {
        for (Index c = 0; c < 3; ++c) {
            out.faces(f, c) = new_index[indices[static_cast<std::size_t>(3 * f + c)]];
        }
    }
    return out;
}

// Edge collapses without a full link check can fold a thin sliver into two copies of one
// triangle facing opposite ways: a zero-volume fin that makes its edges non-manifold. Both
// copies go; any other repeated triangle stays.
std::vector<unsigned int> drop_back_to_back_pairs(const std::vector<unsigned int> &indices) {
    const std::size_t face_count = indices.size() / 3;
    // Faces keyed by their sorted corners; equal keys are the same triangle.
    std::vector<std::size_t> order(face_count);
    std::vector<std::array<unsigned int, 3>> keys(face_count);
    for (std::size_t f = 0; f < face_count; ++f) {
        keys[f] = {indices[3 * f], indices[3 * f + 1], indices[3 * f + 2]};
        std::sort(keys[f].begin(), keys[f].end());
        order[f] = f;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
    });
    // Orientation of a face relative to its sorted key: even or odd rotation.
    auto same_turn = [&](std::size_t f, std::size_t g) {
        auto turn = [&](std::size_t h) {
            const unsigned int a = indices[3 * h], b = indices[3 * h + 1], c = indices[3 * h + 2];
            return (a < b) + (b < c) + (c < a) == 2;
        };
        return turn(f) == turn(g);
    };
    std::vector<bool> dropped(face_count, false);
    for (std::size_t i = 0; i < face_count;) {
        std::size_t j = i + 1;
        while (j < face_count && keys[order[j]] == keys[order[i]]) {
            ++j;
        }
        // Pair each face of the run with a later one of opposite turn.
        for (std::size_t p = i; p < j; ++p) {
            if (dropped[order[p]]) {
                continue;
            }
            for (std::size_t q = p + 1; q < j; ++q) {
                if (!dropped[order[q]] && !same_turn(order[p], order[q])) {
                    dropped[order[p]] = dropped[order[q]] = true;
                    break;
                }
            }
        }
        i = j;
    }
    std::vector<unsigned int> kept;
    kept.reserve(indices.size());
    for (std::size_t f = 0; f < face_count; ++f) {
        if (!dropped[f]) {
            kept.insert(kept.end(), indices.begin() + static_cast<std::ptrdiff_t>(3 * f),
                        indices.begin() + static_cast<std::ptrdiff_t>(3 * f + 3));
        }
    }
    return kept;
}

} // namespace

Decimation decimate_mesh(const Mesh &mesh, Index target_face_count, int aggressiveness) {
    const Index vertex_count = mesh.vertices.rows();
    const Index face_count = mesh.faces.rows();
    constexpr auto kMaxIndex = static_cast<Index>(std::numeric_limits<unsigned int>::max());
    if (vertex_count >= kMaxIndex || 3 * face_count >= kMaxIndex) {
        throw std::length_error("mesh too large for 32-bit indices");
    }

    std::vector<unsigned int> indices(static_cast<std::size_t>(3 * face_count));
    for (Index f = 0; f < face_count; ++f) {
        for (Index c = 0; c < 3; ++c) {
            const Index v = mesh.faces(f, c);
            if (v < 0 || v >= vertex_count) {
                throw std::invalid_argument("face index out of range");
            }
            indices[static_cast<std::size_t>(3 * f + c)] = static_cast<unsigned int>(v);
        }
    }

    Decimation result;
    result.target_face_count = target_face_count;
    if (face_count == 0) {
        result.mesh.vertices.resize(0, 3);
        result.mesh.faces.resize(0, 3);
        return result;
    }
    if (target_face_count >= face_count) {
        result.mesh = compact(mesh.vertices, indices);
        result.face_count = face_count;
        return result;
    }

    // The simplifier works in float. Centring first keeps the precision of models placed far
    // from the origin; it only judges positions, the output keeps the input doubles.
    const Vec3 centre = 0.5 * (mesh.vertices.colwise().minCoeff().transpose() +
                               mesh.vertices.colwise().maxCoeff().transpose());
    std::vector<float> positions(static_cast<std::size_t>(3 * vertex_count));
    for (Index v = 0; v < vertex_count; ++v) {
        for (Index c = 0; c < 3; ++c) {
            positions[static_cast<std::size_t>(3 * v + c)] =
                static_cast<float>(mesh.vertices(v, c) - centre(c));
        }
    }

    const auto target_index_count =
        static_cast<std::size_t>(3 * std::max<Index>(target_face_count, 0));
    std::vector<unsigned int> simplified(indices.size());
    float relative_error = 0.0f;
    const std::size_t kept_index_count =
        meshopt_simplify(simplified.data(), indices.data(), indices.size(), positions.data(),
                         static_cast<std::size_t>(vertex_count), 3 * sizeof(float),
                         target_index_count, error_bound(aggressiveness), 0, &relative_error);
    simplified.resize(kept_index_count);
    simplified = drop_back_to_back_pairs(simplified);

    result.mesh = compact(mesh.vertices, simplified);
    result.face_count = result.mesh.faces.rows();
    result.relative_error = static_cast<double>(relative_error);
    return result;
}

} // namespace gw
