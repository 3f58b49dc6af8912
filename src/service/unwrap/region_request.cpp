#include "service/unwrap/region_request.hpp"

#include "core/errors.hpp"
#include "service/http/error_answers.hpp"
#include "service/http/request_body.hpp"
#include "service/json/json_arrays.hpp"

#include <algorithm>

namespace gw::service {

namespace {

/// A top-level member of a body, found once: kept aside as a number table, or in the tree
/// (null when absent).
struct Member {
    const NumberMatrix *table = nullptr;
    const ordered_json *value = nullptr;

    bool is_null() const { return table == nullptr && value->is_null(); }
};

Member find_member(const JsonBody &body, const char *key) {
    if (const NumberMatrix *table = body.matrix(key))
        return {table, nullptr};
    static const ordered_json kAbsent;
    const auto it = body.tree.find(key);
    return {nullptr, it == body.tree.end() ? &kAbsent : &*it};
}

DoubleArray read_doubles(const Member &member, const char *key) {
    return member.table ? read_double_array(*member.table) : read_double_array(*member.value, key);
}

IndexArray read_indices(const Member &member, const char *key) {
    return member.table ? read_index_array(*member.table, key)
                        : read_index_array(*member.value, key);
}

} // namespace

HttpResponse answer_region_request(const HttpRequest &request, std::string_view failure_prefix,
                                   const std::function<HttpResponse(const JsonBody &)> &handle) {
    auto read = read_json_object_body(request.body, kRegionMatrixMembers);
    if (auto *refusal = std::get_if<HttpResponse>(&read))
        return std::move(*refusal);
    try {
        return handle(std::get<JsonBody>(read));
    } catch (const std::exception &e) {
        if (known_error_answer(e))
            throw; // the frame answers it with its own status
        throw HttpError(500, std::string(failure_prefix) + e.what());
    } catch (...) {
        throw HttpError(500, std::string(failure_prefix) + "unknown failure");
    }
}

Region read_region(const JsonBody &body, const RegionMessages &messages,
                   ParamsReading params_reading) {
    const DoubleArray vertices = read_doubles(find_member(body, "vertices"), "vertices");
    const IndexArray faces = read_indices(find_member(body, "faces"), "faces");
    const Member params_member = find_member(body, "params");
    std::optional<DoubleArray> params;
    const auto read_params = [&] {
        if (!params_member.is_null())
            params = read_doubles(params_member, "params");
    };
    if (params_reading == ParamsReading::with_mesh)
        read_params();

    if (!vertices.is_matrix(3) || vertices.rows() < 3)
        throw gw::InputError(messages.vertices);
    if (!faces.is_matrix(3) || faces.rows() < 1)
        throw gw::InputError(messages.faces);
    const auto n = static_cast<Index>(vertices.rows());
    const auto [lo, hi] = std::minmax_element(faces.values.begin(), faces.values.end());
    if (messages.indices && (*lo < 0 || *hi >= n))
        throw gw::InputError(messages.indices);

    if (params_reading == ParamsReading::after_checks)
        read_params();
    Region region{vertices.to_matrix<3>(), faces.to_matrix<3>(), std::nullopt, params.has_value()};
    if (params && params->is_matrix(2) && params->rows() == vertices.rows())
        region.params = params->to_matrix<2>();
    return region;
}

} // namespace gw::service
