#include "service/http/routes.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace gw::service {

namespace fs = std::filesystem;

namespace {

/// Modification time in whole seconds since the epoch, fraction dropped. Throws
/// fs::filesystem_error when the file is missing.
long long modified_seconds(const fs::path &path) {
    const auto when = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// The client's start page with "__ASSET_VERSION__" replaced by the later modification time of
/// index.html and app.js, so that a changed client is never taken from the browser's cache.
HttpResponse start_page(const ServicePaths &paths) {
    const fs::path index = paths.static_dir / "index.html";
    std::error_code ec;
    if (!fs::exists(index, ec))
        throw HttpError(500, "Frontend entrypoint is missing");
    std::ifstream file(index, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const long long version =
        std::max(modified_seconds(index), modified_seconds(paths.static_dir / "app.js"));
    HttpResponse response;
    response.content_type = "text/html; charset=utf-8";
    response.body =
        replace_all(std::move(text).str(), "__ASSET_VERSION__", std::to_string(version));
    return response;
}

} // namespace

std::vector<Route> frame_routes(ServiceContext &context) {
    const ServicePaths *paths = &context.paths;
    return {
        {"GET", "/", BodyKind::none, [paths](const HttpRequest &) { return start_page(*paths); }},
        {"GET", "/api/health", BodyKind::none,
         [](const HttpRequest &) {
             return HttpResponse::json({{"status", "ok"}});
         }},
    };
}

} // namespace gw::service
