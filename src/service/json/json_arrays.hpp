#pragma once
/// Reading numeric arrays ("vertices", "faces", "params", cut points) out of request bodies.
///
/// A value is read into its shape and values without judging the shape, so callers decide
/// what a wrong shape means (their own 400 messages). What cannot be read as a rectangular
/// array of numbers at all (rows of different lengths, text, objects or null among the
/// numbers) throws `JsonArrayError`, which the routes answer as bad input (400).

#include "core/mesh.hpp"
#include "service/json/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace gw::service {

/// A rectangular array of numbers as a request sent it, before its shape is judged: its shape
/// and its values in row-major order. A single number has the empty shape; an empty list has
/// the shape {0}.
template <typename T> struct ShapedArray {
    std::vector<std::size_t> shape; ///< one extent per dimension
    std::vector<T> values;          ///< product(shape) values, row-major

    /// Whether this is a two-dimensional array with `columns` columns.
    bool is_matrix(std::size_t columns) const { return shape.size() == 2 && shape[1] == columns; }
    /// The first extent (0 for a single number).
    std::size_t rows() const { return shape.empty() ? 0 : shape[0]; }

    /// Copies a two-dimensional array into a dense row-major matrix with `Cols` columns.
    /// Precondition: `is_matrix(Cols)`.
    template <int Cols> Eigen::Matrix<T, Eigen::Dynamic, Cols, Eigen::RowMajor> to_matrix() const {
        Eigen::Matrix<T, Eigen::Dynamic, Cols, Eigen::RowMajor> out(
            static_cast<Eigen::Index>(rows()), Cols);
        if (!values.empty())
            std::copy(values.begin(), values.end(), out.data());
        return out;
    }
};

using DoubleArray = ShapedArray<double>;
using IndexArray = ShapedArray<gw::Index>;

/// The member `key` of `object`, or null when it is absent or `object` is not an object.
const nlohmann::ordered_json &member_or_null(const nlohmann::ordered_json &object,
                                             std::string_view key);

/// A value that is not a rectangular array of numbers.
struct JsonArrayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// JSON truthiness: false, 0, 0.0, "", [], {} and null are not set; everything else is.
bool json_truthy(const nlohmann::ordered_json &value);

/// Reads `value` as an array of doubles of any rank. A falsy value (see `json_truthy`) reads
/// as the empty array (shape {0}); a single number or truth value as a rank-0 array; nested
/// lists as the array of their shape. Truth values read as 0 and 1. `name` names the value
/// in error messages. Throws `JsonArrayError` for ragged rows and for text, objects or null
/// where a number belongs.
DoubleArray read_double_array(const nlohmann::ordered_json &value, std::string_view name);

/// Reads `value` as an array of signed 64-bit integers, by the rules of `read_double_array`.
/// Whole numbers written as floats (2.0) are accepted; fractions (2.5) and numbers outside
/// the 64-bit range throw `JsonArrayError`.
IndexArray read_index_array(const nlohmann::ordered_json &value, std::string_view name);

/// Reads a number table (from `parse_json_body`) as a two-dimensional array of doubles.
DoubleArray read_double_array(const NumberMatrix &matrix);

/// Reads a number table as a two-dimensional array of signed 64-bit integers, by the rules of
/// `read_index_array`.
IndexArray read_index_array(const NumberMatrix &matrix, std::string_view name);

/// The value of a number as read, as a double.
double number_value(const JsonNumber &number);

/// A number as read, as a signed 64-bit integer by the rules of `read_index_array`; throws
/// `JsonArrayError` (naming `name`) for fractions and numbers outside the 64-bit range.
gw::Index number_index(const JsonNumber &number, std::string_view name);

/// Reads one JSON number (or truth value) as a signed 64-bit integer by the rules of
/// `read_index_array`; throws `JsonArrayError` otherwise.
gw::Index read_index(const nlohmann::ordered_json &value, std::string_view name);

} // namespace gw::service
