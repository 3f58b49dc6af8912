/*
 * Turns a raw request body into a parsed JSON object or a finished error response, which the
 * caller tells apart by the variant's alternative. The checks go from blank text to size, syntax
 * and type, and the first that fails gives the answer.
 */
#include "service/http/request_body.hpp"

namespace gw::service {

HttpResponse unprocessable(const char *type, ordered_json location, const char *message) {
    ordered_json problem = {
        {"type", type}, {"loc", std::move(location)}, {"msg", message}, {"input", nullptr}};
    return HttpResponse::json({{"detail", ordered_json::array({std::move(problem)})}}, 422);
}

std::variant<JsonBody, HttpResponse>
read_json_object_body(std::string_view body, std::span<const std::string_view> matrix_members,
                      std::size_t max_tree_values) {
    // A body of JSON whitespace alone counts as missing, not as a syntax error, so it is caught
    // before the parser runs.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return unprocessable("missing", {"body"}, "Field required");
    JsonBody parsed = parse_json_body(body, matrix_members, max_tree_values);
    if (parsed.too_many_values)
        return HttpResponse::json(
            {{"detail", "Request body holds more than " + std::to_string(max_tree_values) +
                            " JSON values outside its number tables"}},
            413);
    if (parsed.tree.is_discarded())
        return unprocessable("json_invalid", {"body"}, "JSON decode error");
    if (!parsed.tree.is_object())
        return unprocessable("dict_type", {"body"}, "Input should be a valid dictionary");
    return parsed;
}

} // namespace gw::service
