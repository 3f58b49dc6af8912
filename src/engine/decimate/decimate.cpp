#include "decimate/decimate.hpp"

#include "core/stop_request.hpp"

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

// Orientation of a face relative to its sorted corners: whether it is an even rotation of them.
bool even_turn(const unsigned int *corners) {
    const unsigned int a = corners[0], b = corners[1], c = corners[2];
    return (a < b) + (b < c) + (c < a) == 2;
}

// Faces ordered by their sorted corners (equal keys: the same triangle), then by turn, then by
// position, so that the copies of one triangle stand together in input order.
std::vector<std::size_t> faces_by_corners(const std::vector<unsigned int> &indices,
                                          std::vector<std::array<unsigned int, 3>> &keys) {
    const std::size_t face_count = indices.size() / 3;
    std::vector<std::size_t> order(face_count);
    keys.resize(face_count);
    for (std::size_t f = 0; f < face_count; ++f) {
        keys[f] = {indices[3 * f], indices[3 * f + 1], indices[3 * f + 2]};
        std::sort(keys[f].begin(), keys[f].end());
        order[f] = f;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b])
            return keys[a] < keys[b];
        const bool ta = even_turn(&indices[3 * a]), tb = even_turn(&indices[3 * b]);
        return ta != tb ? ta < tb : a < b;
    });
    return order;
}

std::vector<unsigned int> kept_faces(const std::vector<unsigned int> &indices,
                                     const std::vector<bool> &dropped) {
    std::vector<unsigned int> kept;
    kept.reserve(indices.size());
    for (std::size_t f = 0; f < dropped.size(); ++f) {
        if (!dropped[f]) {
            kept.insert(kept.end(), indices.begin() + static_cast<std::ptrdiff_t>(3 * f),
                        indices.begin() + static_cast<std::ptrdiff_t>(3 * f + 3));
        }
    }
    return kept;
}

// Copies of one triangle with the same turn add nothing to the surface, but each gives its
// corners another adjacent face, and the simplifier's work around a vertex grows with the
// square of those: 200,000 copies of one triangle took minutes. Only the first copy stays
// (the two turns of a triangle both stay); a mesh without such copies is passed on as it is.
std::vector<unsigned int> without_repeated_faces(std::vector<unsigned int> indices) {
    const std::size_t face_count = indices.size() / 3;
    std::vector<std::array<unsigned int, 3>> keys;
    const std::vector<std::size_t> order = faces_by_corners(indices, keys);
    std::vector<bool> dropped(face_count, false);
    bool any = false;
    for (std::size_t i = 1; i < face_count; ++i) {
        const std::size_t f = order[i], g = order[i - 1];
        if (keys[f] == keys[g] && even_turn(&indices[3 * f]) == even_turn(&indices[3 * g])) {
            dropped[f] = true;
            any = true;
        }
    }
    return any ? kept_faces(indices, dropped) : indices;
}

// The simplifier's work round a vertex grows faster than the square of the faces that use it:
// a fan of 50,000 triangles round one vertex took 0.3 s, of 100,000 11 s, of 200,000 90 s,
// all inside one call that cannot be stopped. A vertex used by more faces than this is split:
// each run of this many of its faces, in face order, gets a copy of it of its own (the same
// position), so the surface is cut open there and every copy keeps a bounded fan. No real
// model comes near it; a mesh without such vertices is passed on as it is.
constexpr std::size_t kMaxFacesPerVertex = 8192;

// Splits `indices` as above, appending the copies' positions to `positions` (x, y, z floats)
// and their source vertices to `sources`; returns whether any vertex was split.
bool split_crowded_vertices(std::vector<unsigned int> &indices, std::vector<float> &positions,
                            std::vector<unsigned int> &sources) {
    const std::size_t vertex_count = positions.size() / 3;
    std::vector<std::size_t> uses(vertex_count, 0);
    for (const unsigned int v : indices) {
        ++uses[v];
    }
    if (std::none_of(uses.begin(), uses.end(),
                     [](std::size_t n) { return n > kMaxFacesPerVertex; })) {
        return false;
    }
    std::vector<std::size_t> seen(vertex_count, 0);
    std::vector<unsigned int> copy(vertex_count, 0); // the current copy of a split vertex
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const unsigned int v = indices[i];
        if (uses[v] <= kMaxFacesPerVertex) {
            continue;
        }
        const std::size_t k = seen[v]++;
        if (k < kMaxFacesPerVertex) {
            continue; // the first run keeps the vertex itself
        }
        if (k % kMaxFacesPerVertex == 0) {
            copy[v] = static_cast<unsigned int>(positions.size() / 3);
            const auto at = positions.begin() + 3 * static_cast<std::ptrdiff_t>(v);
            const std::array<float, 3> xyz = {at[0], at[1], at[2]};
            positions.insert(positions.end(), xyz.begin(), xyz.end());
            sources.push_back(v);
        }
        indices[i] = copy[v];
    }
    return true;
}

// Edge collapses without a full link check can fold a thin sliver into two copies of one
// triangle facing opposite ways: a zero-volume fin that makes its edges non-manifold. Both
// copies go; any other repeated triangle stays. Within a run of copies, each face in input order
// pairs with the first later undropped copy of the opposite turn: the two turns are walked side
// by side, so a long run costs its length, not its square.
std::vector<unsigned int> drop_back_to_back_pairs(const std::vector<unsigned int> &indices) {
    const std::size_t face_count = indices.size() / 3;
    std::vector<std::array<unsigned int, 3>> keys;
    const std::vector<std::size_t> order = faces_by_corners(indices, keys);
    std::vector<bool> dropped(face_count, false);
    std::array<std::vector<std::size_t>, 2> by_turn; // a run's faces of each turn, in input order
    for (std::size_t i = 0; i < face_count;) {
        std::size_t j = i + 1;
        while (j < face_count && keys[order[j]] == keys[order[i]]) {
            ++j;
        }
        if (j - i > 1) {
            by_turn[0].clear();
            by_turn[1].clear();
            for (std::size_t k = i; k < j; ++k) {
                by_turn[even_turn(&indices[3 * order[k]]) ? 1 : 0].push_back(order[k]);
            }
            std::vector<std::size_t> run(order.begin() + static_cast<std::ptrdiff_t>(i),
                                         order.begin() + static_cast<std::ptrdiff_t>(j));
            std::sort(run.begin(), run.end());
            std::array<std::size_t, 2> next{0, 0}; // first candidate of each turn
            for (const std::size_t p : run) {
                if (dropped[p]) {
                    continue;
                }
                const int other = even_turn(&indices[3 * p]) ? 0 : 1;
                auto &list = by_turn[static_cast<std::size_t>(other)];
                auto &at = next[static_cast<std::size_t>(other)];
                while (at < list.size() && (list[at] < p || dropped[list[at]])) {
                    ++at;
                }
                if (at < list.size()) {
                    dropped[p] = dropped[list[at]] = true;
                    ++at;
                }
            }
        }
        i = j;
    }
    return kept_faces(indices, dropped);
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
    throw_if_stopped();
    indices = without_repeated_faces(std::move(indices));
    std::vector<unsigned int> copied_from; // the source of each copy past the input's vertices
    const bool split = split_crowded_vertices(indices, positions, copied_from);
    std::vector<unsigned int> simplified = indices;
    float relative_error = 0.0f;
    if (target_index_count < indices.size()) {
        const std::size_t kept_index_count =
            meshopt_simplify(simplified.data(), indices.data(), indices.size(), positions.data(),
                             positions.size() / 3, 3 * sizeof(float), target_index_count,
                             error_bound(aggressiveness), 0, &relative_error);
        simplified.resize(kept_index_count);
    }
    throw_if_stopped(); // the simplifier itself runs to its end
    simplified = drop_back_to_back_pairs(simplified);

    if (split) {
        Vertices extended(vertex_count + static_cast<Index>(copied_from.size()), 3);
        extended.topRows(vertex_count) = mesh.vertices;
        for (std::size_t i = 0; i < copied_from.size(); ++i) {
            extended.row(vertex_count + static_cast<Index>(i)) = mesh.vertices.row(copied_from[i]);
        }
        result.mesh = compact(extended, simplified);
    } else {
        result.mesh = compact(mesh.vertices, simplified);
    }
    result.face_count = result.mesh.faces.rows();
    result.relative_error = static_cast<double>(relative_error);
    return result;
}

} // namespace gw
