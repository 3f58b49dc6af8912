#pragma once
// Small meshes written row by row in tests: vertices_of({{x, y, z}, ...}), faces_of({{a, b, c},
// ...}).

#include "core/mesh.hpp"

#include <array>
#include <initializer_list>

namespace gw::test {

inline Vertices vertices_of(std::initializer_list<std::array<double, 3>> rows) {
    Vertices v(static_cast<Eigen::Index>(rows.size()), 3);
    Eigen::Index i = 0;
    for (const auto &r : rows)
        v.row(i++) << r[0], r[1], r[2];
    return v;
}

inline Faces faces_of(std::initializer_list<std::array<Index, 3>> rows) {
    Faces f(static_cast<Eigen::Index>(rows.size()), 3);
    Eigen::Index i = 0;
    for (const auto &r : rows)
        f.row(i++) << r[0], r[1], r[2];
    return f;
}

} // namespace gw::test
