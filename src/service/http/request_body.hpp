#pragma once
/// How the service refuses a request body that does not fit its route: status 422 with a
/// "detail" list in the framework's form, before any handler work.

#include "service/http/http_types.hpp"
#include "service/json/json_reader.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace gw::service {

/// 422 {"detail": [{"type": type, "loc": location, "msg": message, "input": null}]}.
HttpResponse unprocessable(const char *type, ordered_json location, const char *message);

/// Reads a body that must be one JSON object with the fast reader, keeping the named members
/// aside as number tables (`parse_json_body`). An empty, invalid or non-object body gives the
/// 422 answer instead, exactly as a JSON-object route of the frame would; a body whose value
/// tree would hold more than `max_tree_values` values gives 413 with a "detail".
std::variant<JsonBody, HttpResponse>
read_json_object_body(std::string_view body, std::span<const std::string_view> matrix_members,
                      std::size_t max_tree_values = SIZE_MAX);

} // namespace gw::service
