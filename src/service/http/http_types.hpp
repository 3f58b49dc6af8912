#pragma once
/// The service's own request and response records. Routes see only these; the HTTP library
/// stays inside http_server.cpp.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gw::service {

using ordered_json = nlohmann::ordered_json;

/// One uploaded file of a multipart form.
struct Upload {
    std::string filename; ///< as the client sent it; may be empty
    std::string content;  ///< all its bytes
};

/// What a route expects of the request body; the frame refuses a body that does not fit with
/// 422 before the handler runs.
enum class BodyKind {
    none,           ///< body ignored
    json_object,    ///< a JSON object, parsed into `HttpRequest::json`
    optional_json,  ///< absent, null or a JSON object
    multipart_file, ///< a multipart form with the field "file", in `HttpRequest::upload`
};

struct HttpRequest {
    std::string method;                              ///< upper case
    std::string path;                                ///< without the query string
    std::map<std::string, std::string> path_params;  ///< from "{name}" segments of the route
    std::multimap<std::string, std::string> headers; ///< names as received
    std::string body;                                ///< raw body (empty for multipart routes)
    ordered_json json;            ///< parsed body for JSON routes (null if absent)
    std::optional<Upload> upload; ///< the "file" field of a multipart route
};

/// The first value of the request header `name`, letter case ignored; nothing when absent.
inline std::optional<std::string> find_header(const HttpRequest &request, std::string_view name) {
    for (const auto &[key, value] : request.headers) {
        if (key.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            same = lower(key[i]) == lower(name[i]);
        }
        if (same)
            return value;
    }
    return std::nullopt;
}

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    /// Texts are expected to be valid UTF-8 already (messages that quote input go through
    /// gw::valid_utf8); any byte that is not is still written as U+FFFD rather than failing the
    /// answer after its work is done.
    static HttpResponse json(const ordered_json &value, int status = 200) {
        return {status,
                "application/json",
                value.dump(-1, ' ', false, ordered_json::error_handler_t::replace),
                {}};
    }
};

/// A failure with its own status and one-line message, answered as {"detail": message}.
struct HttpError : std::runtime_error {
    int status;
    HttpError(int status_code, const std::string &message)
        : std::runtime_error(message), status(status_code) {}
};

using Handler = std::function<HttpResponse(const HttpRequest &)>;

/// A route: method, a path pattern whose "{name}" segments capture one path segment each,
/// the expected body and the handler.
struct Route {
    std::string method;
    std::string pattern;
    BodyKind body = BodyKind::none;
    Handler handler;
};

} // namespace gw::service
