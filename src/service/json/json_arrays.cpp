/*
 * Converts JSON values into flat arrays of doubles or indices with a shape, and reports what does
 * not fit as JsonArrayError with the caller's name for the value. Input comes in two forms. A JSON
 * tree goes through read_array, which takes the shape from the first elements and then checks all
 * the others against it while it flattens them. A NumberMatrix already has rows and columns, so
 * only its numbers are converted. Both forms apply the same range and whole-number rules to
 * indices.
 */
#include "service/json/json_arrays.hpp"

#include <cmath>
#include <string>

namespace gw::service {

using nlohmann::ordered_json;

namespace {

std::string describe(const ordered_json &value) {
    std::string text = value.dump();
    // Keeps error messages short: a text of 50 bytes is cut to 37 plus three dots, 40 in all.
    if (text.size() > 40)
        text = text.substr(0, 37) + "...";
    return text;
}

[[noreturn]] void not_a_number(std::string_view name, const ordered_json &value) {
    throw JsonArrayError(std::string(name) + " must hold only numbers, found " + describe(value));
}

// The shape given by the first element at every depth; checked against the rest later.
std::vector<std::size_t> leading_shape(const ordered_json &value) {
    std::vector<std::size_t> shape;
    const ordered_json *v = &value;
    // Follows element 0 downwards: [[1,2,3],[4,5,6]] gives {2,3}, and a plain number gives an
    // empty shape. An empty array has no element 0, so its extent 0 ends the walk.
    while (v->is_array()) {
        shape.push_back(v->size());
        if (v->empty())
            break;
        v = &(*v)[0];
    }
    return shape;
}

template <typename T, typename Convert>
void fill(const ordered_json &value, const std::vector<std::size_t> &shape, std::size_t depth,
          std::string_view name, std::vector<T> &out, const Convert &convert) {
    // At full depth the value must be a single number. Another array here means that this branch
    // is deeper than the first one, as in [1,[2]].
    if (depth == shape.size()) {
        if (value.is_array())
            throw JsonArrayError(std::string(name) + " is not a rectangular array: rows differ " +
                                 "in depth");
        out.push_back(convert(value));
        return;
    }
    if (!value.is_array())
        throw JsonArrayError(std::string(name) + " is not a rectangular array: rows differ " +
                             "in depth");
    // For [[1,2],[3]] the leading shape is {2,2}, so the second row is refused with 1 entry where
    // 2 were expected.
    if (value.size() != shape[depth])
        throw JsonArrayError(std::string(name) + " is not a rectangular array: a row has " +
                             std::to_string(value.size()) + " entries where " +
                             std::to_string(shape[depth]) + " were expected");
    // Depth first and in order, so the values come out row by row: [[1,2],[3,4]] is stored as 1,
    // 2, 3, 4.
    for (const auto &element : value)
        fill(element, shape, depth + 1, name, out, convert);
}

template <typename T, typename Convert>
ShapedArray<T> read_array(const ordered_json &value, std::string_view name,
                          const Convert &convert) {
    ShapedArray<T> out;
    // Null, false, 0, "" and empty containers all read as an empty one-dimensional array, not as
    // an error. A nonzero number passes on and gives one value with an empty shape.
    if (!json_truthy(value)) {
        out.shape = {0};
        return out;
    }
    out.shape = leading_shape(value);
    // The product of the extents, 6 for {2,3}, is reserved up front to spare the vector regrowth;
    // an empty shape leaves it at 1.
    std::size_t count = 1;
    for (const std::size_t extent : out.shape)
        count *= extent;
    out.values.reserve(count);
    fill(value, out.shape, 0, name, out.values, convert);
    return out;
}

double to_double(const ordered_json &value, std::string_view name) {
    // The stored type selects the accessor, because get_ref throws when the requested type differs
    // from the stored one. Booleans count as 1 and 0; strings, null and containers are refused.
    switch (value.type()) {
    case ordered_json::value_t::number_float:
        return value.get_ref<const double &>();
    case ordered_json::value_t::number_integer:
        return static_cast<double>(value.get_ref<const std::int64_t &>());
    case ordered_json::value_t::number_unsigned:
        return static_cast<double>(value.get_ref<const std::uint64_t &>());
    case ordered_json::value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    default:
        not_a_number(name, value);
    }
}

} // namespace

const ordered_json &member_or_null(const ordered_json &object, std::string_view key) {
    // A static null lets the function return a reference even when there is nothing to refer to. A
    // missing key, an explicit null and a non-object thus look alike to the caller. A found member
    // is a reference into `object`, so it must not outlive it.
    static const ordered_json kNull;
    if (!object.is_object())
        return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// Truthiness by content: zero, an empty string and an empty array or object are false, while [0]
// and "0" are true because only emptiness is tested there.
bool json_truthy(const ordered_json &value) {
    switch (value.type()) {
    case ordered_json::value_t::null:
    case ordered_json::value_t::discarded:
        return false;
    case ordered_json::value_t::boolean:
        return value.get<bool>();
    case ordered_json::value_t::number_integer:
        return value.get_ref<const std::int64_t &>() != 0;
    case ordered_json::value_t::number_unsigned:
        return value.get_ref<const std::uint64_t &>() != 0;
    case ordered_json::value_t::number_float:
        return value.get_ref<const double &>() != 0.0;
    case ordered_json::value_t::string:
        return !value.get_ref<const std::string &>().empty();
    case ordered_json::value_t::array:
    case ordered_json::value_t::object:
    case ordered_json::value_t::binary:
        return !value.empty();
    }
    return false;
}

gw::Index read_index(const ordered_json &value, std::string_view name) {
    switch (value.type()) {
    case ordered_json::value_t::number_integer:
        return value.get_ref<const std::int64_t &>();
    case ordered_json::value_t::number_unsigned: {
        const auto u = value.get_ref<const std::uint64_t &>();
        // The check comes before the cast: 9223372036854775807 is still accepted, one more is
        // refused instead of wrapping to a negative index.
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            throw JsonArrayError(std::string(name) +
                                 " holds an index beyond the 64-bit range: " + describe(value));
        return static_cast<gw::Index>(u);
    }
    case ordered_json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case ordered_json::value_t::number_float: {
        const double d = value.get_ref<const double &>();
        // 2^63 is the first double beyond the signed range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<gw::Index>(d);
        throw JsonArrayError(std::string(name) + " must hold whole numbers, found " +
                             describe(value));
    }
    default:
        throw JsonArrayError(std::string(name) + " must hold only whole numbers, found " +
                             describe(value));
    }
}

namespace {

[[noreturn]] void not_whole(std::string_view name, const std::string &text) {
    throw JsonArrayError(std::string(name) + " must hold whole numbers, found " + text);
}

// The counterpart of read_index for numbers held outside a tree. The two must keep the same
// limits, or the same index would be accepted in one form of input and refused in the other.
gw::Index number_to_index(const JsonNumber &n, std::string_view name) {
    switch (n.kind) {
    case JsonNumber::Kind::signed_integer:
        return n.i;
    case JsonNumber::Kind::unsigned_integer:
        if (n.u > static_cast<std::uint64_t>(INT64_MAX))
            throw JsonArrayError(std::string(name) +
                                 " holds an index beyond the 64-bit range: " + std::to_string(n.u));
        return static_cast<gw::Index>(n.u);
    case JsonNumber::Kind::floating:
        // Leaves the switch for the whole-number test below; the integer kinds have already
        // returned or thrown.
        break;
    }
    if (std::isfinite(n.d) && std::trunc(n.d) == n.d && n.d >= -9223372036854775808.0 &&
        n.d < 9223372036854775808.0)
        return static_cast<gw::Index>(n.d);
    // The number is turned back into JSON only here, to print it in the message, so valid numbers
    // do not pay for it.
    not_whole(name, n.to_json().dump());
}

} // namespace

double number_value(const JsonNumber &n) {
    // Integers beyond 2^53 in size may be rounded, as a double has 53 bits of precision.
    return n.kind == JsonNumber::Kind::floating         ? n.d
           : n.kind == JsonNumber::Kind::signed_integer ? static_cast<double>(n.i)
                                                        : static_cast<double>(n.u);
}

gw::Index number_index(const JsonNumber &number, std::string_view name) {
    return number_to_index(number, name);
}

DoubleArray read_double_array(const NumberMatrix &matrix) {
    DoubleArray out;
    // The shape has two extents even when the table is empty, unlike the tree overload, which
    // gives {0} for an empty array.
    out.shape = {matrix.rows, matrix.columns};
    out.values.resize(matrix.values.size());
    for (std::size_t i = 0; i < matrix.values.size(); ++i) {
        const JsonNumber &n = matrix.values[i];
        out.values[i] = n.kind == JsonNumber::Kind::floating         ? n.d
                        : n.kind == JsonNumber::Kind::signed_integer ? static_cast<double>(n.i)
                                                                     : static_cast<double>(n.u);
    }
    return out;
}

IndexArray read_index_array(const NumberMatrix &matrix, std::string_view name) {
    IndexArray out;
    out.shape = {matrix.rows, matrix.columns};
    // Sized once, then written by position, so values keep the table's order. The first number
    // that is no index throws, and the partly filled array is discarded.
    out.values.resize(matrix.values.size());
    for (std::size_t i = 0; i < matrix.values.size(); ++i)
        out.values[i] = number_to_index(matrix.values[i], name);
    return out;
}

DoubleArray read_double_array(const ordered_json &value, std::string_view name) {
    // The lambda carries the name into each conversion, so an error deep in a nested array still
    // says which input it came from.
    return read_array<double>(value, name,
                              [name](const ordered_json &v) { return to_double(v, name); });
}

IndexArray read_index_array(const ordered_json &value, std::string_view name) {
    return read_array<gw::Index>(value, name,
                                 [name](const ordered_json &v) { return read_index(v, name); });
}

} // namespace gw::service
