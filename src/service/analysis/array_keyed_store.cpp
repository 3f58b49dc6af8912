/*
 * Hashes a region's three arrays and decides whether two sets of arrays form the same store key.
 * The hash is chained through vertices, faces and plane points in turn. Equality tests it first
 * and then shapes and bytes, so a hash collision costs time but cannot match another region's
 * arrays.
 */
#include "service/analysis/array_keyed_store.hpp"

#include <cstring>

namespace gw::service {

namespace {

// Equal keys are compared in full before use, so the mix only has to spread the bytes.
std::uint64_t mix(std::uint64_t h, const void *data, std::size_t bytes) {
    const auto *p = static_cast<const unsigned char *>(data);
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
        // Multiplication carries only upwards, so the high bits are folded back into the low ones.
        h ^= h >> 31;
    }
    for (; i < bytes; ++i)
        h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

template <typename Matrix> std::uint64_t mix_matrix(std::uint64_t h, const Matrix &m) {
    const std::uint64_t shape[2] = {static_cast<std::uint64_t>(m.rows()),
                                    static_cast<std::uint64_t>(m.cols())};
    h = mix(h, shape, sizeof shape);
    return mix(h, m.data(), static_cast<std::size_t>(m.size()) * sizeof(*m.data()));
}

template <typename Matrix> bool same(const Matrix &a, const Matrix &b) {
    // Shapes must match first, or memcmp could read past the end of b. Comparing bits makes 0.0
    // and -0.0 different keys, while a NaN matches its own bit pattern.
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.data(), b.data(),
                       static_cast<std::size_t>(a.size()) * sizeof(*a.data())) == 0;
}

} // namespace

std::uint64_t arrays_hash(const gw::Vertices &vertices, const gw::Faces &faces,
                          const gw::Points2 &projected) {
    return mix_matrix(mix_matrix(mix_matrix(0xcbf29ce484222325ULL, vertices), faces), projected);
}

bool KeyArrays::equals(std::uint64_t other_hash, const gw::Vertices &other_vertices,
                       const gw::Faces &other_faces, const gw::Points2 &other_projected) const {
    return hash == other_hash && same(vertices, other_vertices) && same(faces, other_faces) &&
           same(projected, other_projected);
}

} // namespace gw::service
