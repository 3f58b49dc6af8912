#pragma once
/// A rectangular array of numbers as a request sent it, before its shape is judged.

#include "core/mesh.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace gw {

/// A rectangular array of any number of dimensions: its shape and its values in row-major
/// order. A single number has the empty shape; an empty list has the shape {0}.
template <typename T> struct ShapedArray {
    std::vector<std::size_t> shape; ///< one extent per dimension
    std::vector<T> values;          ///< product(shape) values, row-major

    /// Whether this is a two-dimensional array with `columns` columns.
    bool is_matrix(std::size_t columns) const {
        return shape.size() == 2 && shape[1] == columns;
    }
    /// The first extent (0 for a single number).
    std::size_t rows() const { return shape.empty() ? 0 : shape[0]; }

    /// Copies a two-dimensional array into a dense row-major matrix with `Cols` columns.
    /// Precondition: `is_matrix(Cols)`.
    template <int Cols>
    Eigen::Matrix<T, Eigen::Dynamic, Cols, Eigen::RowMajor> to_matrix() const {
        Eigen::Matrix<T, Eigen::Dynamic, Cols, Eigen::RowMajor> out(
            static_cast<Eigen::Index>(rows()), Cols);
        if (!values.empty())
            std::copy(values.begin(), values.end(), out.data());
        return out;
    }
};

using DoubleArray = ShapedArray<double>;
using IndexArray = ShapedArray<Index>;

} // namespace gw
