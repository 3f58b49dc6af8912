// Reduced and scaled preview copies of a registered model.

#include "decimate/decimate.hpp"
#include "io/stl.hpp"
#include "service/backend_log.hpp"
#include "service/file_names.hpp"
#include "service/model_store.hpp"
#include "service/routes.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace gw::service {

namespace {

constexpr std::string_view kReducedSuffix = "-reduced-preview";
constexpr std::string_view kScaledSuffix = "-scaled-preview";

// The source's stem without any trailing copies of `suffix`, then `suffix` and ".stl".
std::string preview_name(std::string_view source_name, std::string_view suffix) {
    // Only copies of the same suffix are dropped. "part-reduced-preview" reduced again stays
    // "part-reduced-preview.stl", while scaling it gives
    // "part-reduced-preview-scaled-preview.stl". A stem that is nothing but the suffix shrinks to
    // empty and comes back as the suffix alone.
    std::string stem = name_stem(display_name(source_name));
    while (stem.size() >= suffix.size() && stem.ends_with(suffix)) {
        stem.erase(stem.size() - suffix.size());
    }
    return stem + std::string(suffix) + ".stl";
}

// Both handlers call this first, so an unknown model answers 404 before anything in the body is
// judged. A registered model whose file is gone gets its own 404 text.
ModelRecord existing_model(ServiceContext &context, const HttpRequest &request) {
    const auto it = request.path_params.find("model_id");
    const auto record =
        find_model(context, it == request.path_params.end() ? std::string() : it->second);
    if (!record) {
        throw HttpError(404, "Model not found");
    }
    // With an error code, a path that cannot be examined counts as missing and answers 404 instead
    // of throwing a filesystem error.
    std::error_code error;
    if (!fs::exists(record->path, error)) {
        throw HttpError(404, "Model file missing");
    }
    return *record;
}

// Turns a stored file into a mesh with at least one face, which the bounds in scale_preview rely
// on. Only StlError becomes a 400; other exceptions pass through unchanged.
gw::Mesh read_model_mesh(const ModelRecord &record) {
    gw::Mesh mesh;
    try {
        mesh = gw::read_stl_file(record.path);
    } catch (const gw::StlError &error) {
        throw HttpError(400, std::string("Could not read STL: ") + error.what());
    }
    if (mesh.faces.rows() == 0) {
        throw HttpError(400, "Model is not a valid STL mesh");
    }
    return mesh;
}

// The result is a view into the caller's characters, so they must outlive it. Text made only of
// blanks gives an empty view, which both callers refuse.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Whole numbers beyond the int64 range are clamped to it: the count rules only compare them
// with the model's face count, so the outcome stays the same.
std::int64_t clamp_to_int64(double value) {
    // The limit sits a little below 2^63 (about 9.223e18), so the cast cannot overflow. Truncation
    // drops the fraction toward zero: 12.9 gives 12.
    constexpr double kLimit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(std::trunc(value), -kLimit, kLimit));
}

// Reads the target from a JSON boolean, number or text of digits; lists and objects are a 400. No
// range rule applies here: zero and negative counts are returned as they are, and reduce_preview
// raises them to its minimum.
std::int64_t requested_count(const ordered_json &value) {
    constexpr const char *kNotANumber = "Target triangle count must be a number.";
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // Must come before the integer test, which is also true for unsigned values: a count above the
    // int64 maximum would otherwise be converted without this cap.
    if (value.is_number_unsigned()) {
        const auto count = value.get<std::uint64_t>();
        return count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(count);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return clamp_to_int64(value.get<double>());
    }
    if (!value.is_string()) {
        throw HttpError(400, kNotANumber);
    }
    std::string_view text = trim(value.get_ref<const std::string &>());
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // After at most one sign only digits may remain, so "12.5", "1e3", "+-5" and a lone "-" are
    // refused, although the JSON number 12.5 is accepted as 12.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        throw HttpError(400, kNotANumber);
    }
    double magnitude = 0.0; // digits beyond int64 only need to stay "very large"
    for (const char digit : text) {
        magnitude = magnitude * 10.0 + (digit - '0');
    }
    // A double is inexact for long numbers, so it serves only as a size estimate. Below 9.0e18 the
    // digits are summed again as integers, with enough margin under the int64 maximum that
    // rounding in the estimate cannot let an overflow through. Larger texts, even those that reach
    // infinity, are clamped.
    if (magnitude < 9.0e18) {
        std::int64_t exact = 0;
        for (const char digit : text) {
            exact = exact * 10 + (digit - '0');
        }
        return negative ? -exact : exact;
    }
    return clamp_to_int64(negative ? -magnitude : magnitude);
}

// Resolves the model, loads it, settles the target, decimates and stores the result under a
// preview name. Failures of the input are 400 or 404, failures of the decimation 500.
HttpResponse reduce_preview(ServiceContext &context, const HttpRequest &request) {
    const ModelRecord record = existing_model(context, request);
    const gw::Mesh mesh = read_model_mesh(record);
    const std::int64_t n = mesh.faces.rows();

    std::optional<std::int64_t> requested;
    // A body that is not an object, a missing member and an explicit null all mean that no target
    // was requested, and half the faces is used.
    if (request.json.is_object()) {
        const auto it = request.json.find("target_face_count");
        if (it != request.json.end() && !it->is_null()) {
            requested = requested_count(*it);
        }
    }
    // The floor is a tenth of the faces, rounded up, and never under 4. With 1000 faces it is 100:
    // a request for 10 becomes 100, no request gives 500, and 5000 is cut to 1000 and refused
    // below.
    const std::int64_t minimum = std::max<std::int64_t>(4, (n + 9) / 10);
    std::int64_t target = requested.value_or(n / 2);
    // The minimum is applied last so that it wins on tiny models: with 4 faces or fewer the target
    // is 4, which is not below n, so such models are refused.
    target = std::max(minimum, std::min(n, target));
    if (target >= n) {
        throw HttpError(400, "Choose a lower triangle count before reducing.");
    }

    gw::Decimation reduced;
    try {
        reduced = gw::decimate_mesh(mesh, target, gw::kDefaultDecimationAggressiveness);
    } catch (const std::exception &error) {
        throw HttpError(500, std::string("Could not reduce model: ") + error.what());
    }
    // An empty result raises no exception by itself, so it is caught here before it could be
    // stored as a model.
    if (reduced.mesh.faces.rows() == 0) {
        throw HttpError(500, "Reduction produced an empty mesh");
    }

    ordered_json result =
        store_mesh(context, preview_name(record.filename, kReducedSuffix), reduced.mesh);
    result["source_model_id"] = record.model_id;
    result["original_face_count"] = n;
    // The ratio uses the face count actually reached, not the target: 1000 faces brought down to
    // 520 give 0.48. The casts avoid an integer division.
    result["reduction_ratio"] = round_decimal(
        1.0 - static_cast<double>(reduced.face_count) / static_cast<double>(n), 4);
    return HttpResponse::json(result);
}

// A value converted as an array of doubles would be: numbers as they are, true/false as 1/0,
// texts holding a decimal number parsed, null as NaN; lists must be of equal shape throughout.
struct Converted {
    // Flat, in reading order: [[1,2],[3,4]] gives the values 1, 2, 3, 4 and the shape {2, 2}.
    std::vector<double> values;
    std::vector<std::size_t> shape; ///< empty for a single value
};

// Succeeds only if the whole trimmed text is one number, so "2 mm" fails. Forms that strtod knows,
// such as "inf" and "nan", pass here and are stopped by the finiteness check in scale_preview.
bool parse_decimal(std::string_view text, double &out) {
    const std::string trimmed(trim(text));
    if (trimmed.empty() || trimmed.find_first_of("xX") != std::string::npos) {
        return false; // no hexadecimal forms
    }
    char *end = nullptr;
    errno = 0;
    out = std::strtod(trimmed.c_str(), &end);
    return end == trimmed.c_str() + trimmed.size();
}

// Works recursively: a single value appends one number and leaves the shape empty, a list appends
// its elements' numbers and puts its own length in front of their shape. After a false return
// `out` may be partly filled and must not be used.
bool convert_scale(const ordered_json &value, Converted &out) {
    if (value.is_null()) {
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
        if (!convert_scale(element, part)) {
            return false;
        }
        // The first element sets the shape for its siblings. [1, [2]] fails because {} differs
        // from {1}; the optional tells "no element yet" from the empty shape of a single value.
        if (element_shape && *element_shape != part.shape) {
            return false;
        }
        element_shape = part.shape;
        out.values.insert(out.values.end(), part.values.begin(), part.values.end());
    }
    // An empty list ends with the shape {0}. Two lists of three give {2, 3}.
    out.shape = {value.size()};
    if (element_shape) {
        out.shape.insert(out.shape.end(), element_shape->begin(), element_shape->end());
    }
    return true;
}

HttpResponse scale_preview(ServiceContext &context, const HttpRequest &request) {
    const ModelRecord record = existing_model(context, request);

    const auto it = request.json.find("scale");
    Converted scale;
    // A missing scale is treated as null and thus as NaN, so it converts and is refused by the
    // positive check below, with that check's message.
    if (!convert_scale(it == request.json.end() ? ordered_json(nullptr) : *it, scale)) {
        throw HttpError(400, "Scale must include numeric x, y, and z values");
    }
    // The shape must be exactly {3}, which also makes the three reads of scale.values below valid.
    // [[1],[2],[3]] holds three numbers but has the shape {3, 1} and is refused.
    bool positive = scale.shape == std::vector<std::size_t>{3};
    for (const double factor : scale.values) {
        positive = positive && std::isfinite(factor) && factor > 0.0;
    }
    if (!positive) {
        throw HttpError(400, "Scale values must be positive numbers");
    }
    // A separate pass, so that a list with both faults, such as [2000, -1, 1], gets the message
    // about positive numbers. Exactly 1000 is allowed.
    for (const double factor : scale.values) {
        if (factor > 1000.0) {
            throw HttpError(400, "Scale values must be 1000 or smaller");
        }
    }

    gw::Mesh mesh = read_model_mesh(record);
    const gw::MeshBounds bounds = gw::used_vertex_bounds(mesh);
    const gw::Vec3 centre = 0.5 * (bounds.min + bounds.max);
    const gw::Vec3 factors(scale.values[0], scale.values[1], scale.values[2]);
    for (Eigen::Index v = 0; v < mesh.vertices.rows(); ++v) {
        // Scaling about the centre keeps the model in place: with centre 10 and factor 2, a
        // coordinate of 12 becomes (12 - 10) * 2 + 10 = 14. The centre is computed before the loop
        // because the vertices are overwritten as it runs.
        const gw::Vec3 moved =
            (mesh.vertices.row(v).transpose() - centre).cwiseProduct(factors) + centre;
        mesh.vertices.row(v) = moved.transpose();
    }

    ordered_json result = store_mesh(context, preview_name(record.filename, kScaledSuffix), mesh);
    result["source_model_id"] = record.model_id;
    result["scale"] = scale.values;
    return HttpResponse::json(result);
}

} // namespace

// The handlers hold `context` by reference, so it must outlive the routes. The name in braces must
// stay "model_id", the key existing_model looks up.
std::vector<Route> preview_routes(ServiceContext &context) {
    return {
        {"POST", "/api/models/{model_id}/reduce-preview", BodyKind::optional_json,
         [&context](const HttpRequest &request) { return reduce_preview(context, request); }},
        {"POST", "/api/models/{model_id}/scale-preview", BodyKind::json_object,
         [&context](const HttpRequest &request) { return scale_preview(context, request); }},
    };
}

} // namespace gw::service
