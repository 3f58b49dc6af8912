/*
 * Merges vertices that share a rounded grid position and rebuilds the faces on the merged
 * numbering. The grid step is settled first, then each point passes through a hash table that
 * returns an existing number or creates the next. The first points recorded on the way supply
 * positions and plane points, and the input-to-welded map re-indexes the faces.
 */
#include "mesh/weld_vertices.hpp"

#include "core/errors.hpp"

#include <algorithm>

namespace gw {

double weld_step(double span, double largest, const WeldGrid &grid) {
    const double step = std::max(grid.step.of(span), largest * grid.magnitude_fraction);
    return step > 0.0 ? step : 1.0;
}

WeldKeyTable::WeldKeyTable(std::size_t expected) {
    std::size_t capacity = 16;
    // Growth starts at half load, so 100 expected keys get 256 slots and fit without growing,
    // which happens at 128.
    while (capacity < 2 * expected)
        capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    grow_at_ = capacity / 2;
    keys_.reserve(expected);
}

void WeldKeyTable::grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, 0);
    mask_ = slots_.size() - 1;
    grow_at_ = slots_.size() / 2;
    for (const std::uint64_t slot : old) {
        if (slot == 0)
            continue;
        const auto vertex = static_cast<std::uint32_t>((slot & 0xffffffffull) - 1);
        // A slot keeps only the upper half of the hash, while its place comes from the low bits,
        // so the hash is computed again from the stored key.
        std::size_t at = static_cast<std::size_t>(hash_of(keys_[vertex])) & mask_;
        while (slots_[at] != 0)
            at = (at + 1) & mask_;
        slots_[at] = slot;
    }
}

void PointWelder::keep_first(const double *p) {
    // add() advances the count after this call, so it is still the current point's index.
    weld_.first_points.push_back(static_cast<Index>(point_count_));
    weld_.first_positions.insert(weld_.first_positions.end(), p, p + 3);
    ++next_;
}

WeldedMesh weld_vertices(const Vertices &vertices, const Faces &faces, const Points2 *plane_points,
                         const WeldGrid &grid) {
    ENGINE_ASSERT(indices_within(faces, vertices.rows()));
    ENGINE_ASSERT(plane_points == nullptr || plane_points->rows() == vertices.rows());
    WeldedMesh out;
    const auto n = static_cast<std::size_t>(vertices.rows());
    // A largest coordinate of 0 leaves the magnitude floor without effect.
    out.step = weld_step(bounding_diagonal(vertices), 0.0, grid);
    out.welded_of.resize(n);
    PointWelder welder(out.step, n, n);
    const double *coordinates = vertices.data();
    for (std::size_t i = 0; i < n; ++i)
        out.welded_of[i] = welder.add(coordinates + 3 * i);
    const PointWeld weld = welder.take();

    const auto welded_count = static_cast<Eigen::Index>(weld.first_points.size());
    out.vertices = Eigen::Map<const Vertices>(weld.first_positions.data(), welded_count, 3);
    out.plane_points.resize(plane_points ? welded_count : 0, 2);
    if (plane_points)
        for (Eigen::Index w = 0; w < welded_count; ++w)
            out.plane_points.row(w) =
                plane_points->row(weld.first_points[static_cast<std::size_t>(w)]);

    out.faces.resize(faces.rows(), 3);
    Eigen::Index kept = 0;
    for (Eigen::Index f = 0; f < faces.rows(); ++f) {
        Index corners[3];
        for (int k = 0; k < 3; ++k) {
            corners[k] = out.welded_of[static_cast<std::size_t>(faces(f, k))];
        }
        if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2])
            continue;
        out.faces.row(kept++) << corners[0], corners[1], corners[2];
    }
    // Keeps the rows already written, which a plain resize would not guarantee.
    out.faces.conservativeResize(kept, 3);
    return out;
}

} // namespace gw
