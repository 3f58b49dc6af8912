#pragma once
/// The static file mount: files below one folder served by relative path with content types
/// and cache validators.

#include "service/http/http_types.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace gw::service {

/// The media type for a file name by its extension (letter case ignored): text/javascript for
/// .js and .mjs, text/css, text/html, application/json, image/svg+xml, image/png,
/// application/wasm, model/stl, …; application/octet-stream for anything unknown. Text types
/// carry "; charset=utf-8".
std::string media_type_for(std::string_view file_name);

/// "Sun, 06 Nov 1994 08:49:37 GMT" for a time in whole seconds since the epoch.
std::string http_date(long long seconds);

/// Seconds since the epoch of an HTTP date in the form above; nothing when it does not parse.
std::optional<long long> parse_http_date(std::string_view text);

/// Answers GET or HEAD for `relative` (the decoded path below the mount, "/"-separated) from
/// `root`: 200 with the bytes, Last-Modified, ETag and Cache-Control: no-cache; 304 when
/// If-None-Match holds the ETag, or (without If-None-Match) If-Modified-Since is not older than
/// the file. 404 {"detail": "Not Found"} for a missing file, a folder, a ".." segment or any
/// path that resolves (through links too) outside `root`.
HttpResponse serve_static_file(const std::filesystem::path &root, std::string_view relative,
                               const HttpRequest &request);

} // namespace gw::service
