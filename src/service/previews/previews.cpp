/*
 * Turns the loosely typed values of preview requests into checked numbers, and supplies the names
 * and scaled geometry of the copies. Face counts pass through `requested_face_count` and then
 * `reduce_target`, which applies the limits. Scale values are flattened by `convert` into numbers
 * plus a shape, which `scale_factors` checks before `scaled_about_centre` uses them. Values that
 * break a rule are reported as `PreviewError`. The functions share no state.
 */
#include "service/previews/previews.hpp"

#include "io/stl.hpp"
#include "mesh/mesh_queries.hpp"
#include "service/http/file_names.hpp"
#include "service/models/model_store.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace gw::service {

using nlohmann::ordered_json;

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // A first non-blank exists here, so a last one does too and the length is at least 1. The view
    // points into the caller's text.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::int64_t clamp_to_int64(double value) {
    constexpr double kLimit = 9.2e18; // just inside the int64 range
    // Converting a double outside the integer's range is undefined, so it is clamped first: 1e300
    // becomes 9.2e18. The fraction is dropped towards zero, 12.9 to 12 and -12.9 to -12.
    return static_cast<std::int64_t>(std::clamp(std::trunc(value), -kLimit, kLimit));
}

// A value converted as an array of doubles would be, with its shape (empty for one value).
struct Converted {
    // Nested lists are stored flat, row after row: [[1, 2], [3, 4]] gives the values 1, 2, 3, 4
    // and the shape {2, 2}.
    std::vector<double> values;
    std::vector<std::size_t> shape;
};

bool parse_decimal(std::string_view text, double &out) {
    const std::string trimmed(trim(text));
    if (trimmed.empty() || trimmed.find_first_of("xX") != std::string::npos) {
        return false; // no hexadecimal forms
    }
    char *end = nullptr;
    out = std::strtod(trimmed.c_str(), &end);
    // The whole text must have been used, so "1.5mm" fails. `strtod` also accepts "nan" and "inf";
    // those convert here and are refused by the finite test in `scale_factors`.
    return end == trimmed.c_str() + trimmed.size();
}

bool convert(const ordered_json &value, Converted &out) {
    if (value.is_null()) {
        // Null converts, but to a value that no later check accepts. The client then reads that
        // the values must be positive, not that they must be numeric.
        out.values.push_back(std::numeric_limits<double>::quiet_NaN());
        return true;
    }
    if (value.is_boolean()) {
        out.values.push_back(value.get<bool>() ? 1.0 : 0.0);
        return true;
    }
    if (value.is_number()) {
        out.values.push_back(value.get<double>());
        return true;
    }
    if (value.is_string()) {
        double parsed = 0.0;
        if (!parse_decimal(value.get_ref<const std::string &>(), parsed)) {
            return false;
        }
        out.values.push_back(parsed);
        return true;
    }
    if (!value.is_array()) {
        return false;
    }
    std::optional<std::vector<std::size_t>> element_shape;
    for (const auto &element : value) {
        Converted part;
        // Elements must agree in shape: [1, [2]] fails, because the first has shape {} and the
        // second {1}.
        if (!convert(element, part) || (element_shape && *element_shape != part.shape)) {
            return false;
        }
        element_shape = part.shape;
        out.values.insert(out.values.end(), part.values.begin(), part.values.end());
    }
    // The list's own length goes in front of its elements' shape. An empty list has shape {0}.
    out.shape = {value.size()};
    if (element_shape) {
        out.shape.insert(out.shape.end(), element_shape->begin(), element_shape->end());
    }
    return true;
}

} // namespace

std::string preview_name(std::string_view source_name, std::string_view suffix) {
    std::string stem = name_stem(display_name(source_name));
    // Strips repeated suffixes so that a preview of a preview does not collect them: with the
    // suffix "_s", the stem "part_s_s" shrinks to "part" and the result is "part_s.stl". The test
    // for an empty suffix prevents an endless loop, since every string ends with an empty one.
    while (!suffix.empty() && stem.ends_with(suffix)) {
        stem.erase(stem.size() - suffix.size());
    }
    return stem + std::string(suffix) + ".stl";
}

std::int64_t requested_face_count(const ordered_json &value) {
    constexpr const char *kNotANumber = "Target triangle count must be a number.";
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // Must come before the signed test, because nlohmann's `is_number_integer` is also true for
    // unsigned values. Counts above the int64 maximum are capped instead of wrapping to negative.
    if (value.is_number_unsigned()) {
        const auto count = value.get<std::uint64_t>();
        constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
        return count > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(count);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return clamp_to_int64(value.get<double>());
    }
    if (!value.is_string()) {
        throw PreviewError(kNotANumber);
    }
    std::string_view text = trim(value.get_ref<const std::string &>());
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only digits may remain after one optional sign: " +0012 " is read as 12, while "12.5" and
    // "1e3" are refused.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        throw PreviewError(kNotANumber);
    }
    // Leading zeros go before the length is judged, so a small number with many zeros is not taken
    // for a huge one.
    const auto digits = text.find_first_not_of('0');
    text = digits == std::string_view::npos ? std::string_view("0") : text.substr(digits);
    // Eighteen digits always fit in an int64, so the loop below cannot overflow; longer numbers
    // become the nearest limit.
    if (text.size() > 18) {
        return negative ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
    }
    std::int64_t count = 0;
    for (const char digit : text) {
        count = count * 10 + (digit - '0');
    }
    return negative ? -count : count;
}

std::int64_t reduce_target(std::int64_t face_count, std::optional<std::int64_t> requested) {
    // At least a tenth of the faces, rounded up, and never fewer than 4: 1005 faces give a minimum
    // of 101, so a request for 50 yields 101. A request for 2000 is cut to 1005 and refused below.
    // A model with 4 faces or fewer is always refused.
    const std::int64_t minimum =
        std::max<std::int64_t>(4, face_count / 10 + (face_count % 10 != 0));
    const std::int64_t wanted = requested.value_or(face_count / 2);
    const std::int64_t target = std::max(minimum, std::min(face_count, wanted));
    if (target >= face_count) {
        throw PreviewError("Choose a lower triangle count before reducing.");
    }
    return target;
}

std::array<double, 3> scale_factors(const ordered_json &value) {
    Converted scale;
    if (!convert(value, scale)) {
        throw PreviewError("Scale must include numeric x, y, and z values");
    }
    // Exactly one flat list of three is accepted: a single number has shape {} and [[1, 2, 3]] has
    // {1, 3}, so both fail.
    bool positive = scale.shape == std::vector<std::size_t>{3};
    for (const double factor : scale.values) {
        positive = positive && std::isfinite(factor) && factor > 0.0;
    }
    if (!positive) {
        throw PreviewError("Scale values must be positive numbers");
    }
    // A separate pass, so that sign errors win: [2000, -1, 1] is reported as not positive, not as
    // too large.
    for (const double factor : scale.values) {
        if (factor > 1000.0) {
            throw PreviewError("Scale values must be 1000 or smaller");
        }
    }
    return {scale.values[0], scale.values[1], scale.values[2]};
}

gw::Mesh scaled_about_centre(gw::Mesh mesh, const std::array<double, 3> &factors) {
    const gw::MeshBounds bounds = gw::used_vertex_bounds(mesh);
    // The centre of the bounding box stays fixed. With x from 0 to 10 and a factor of 2, the
    // centre is 5, so 0 moves to -5 and 10 to 15. Vertices that no face uses are moved as well but
    // do not affect the centre.
    const gw::Vec3 centre = 0.5 * (bounds.min + bounds.max);
    const gw::Vec3 factor(factors[0], factors[1], factors[2]);
    for (Eigen::Index v = 0; v < mesh.vertices.rows(); ++v) {
        const gw::Vec3 moved =
            (mesh.vertices.row(v).transpose() - centre).cwiseProduct(factor) + centre;
        mesh.vertices.row(v) = moved.transpose();
    }
    return mesh;
}

} // namespace gw::service
