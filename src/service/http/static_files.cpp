/*
 * Answers a request for a file below a root folder, with validators that let a client keep its
 * cached copy. The path is first cleaned as text, then resolved through links and checked against
 * the resolved root, and only then is the file examined. Its modification time and size give the
 * ETag and the date, which are compared with the request's headers before any bytes are read.
 * Every refusal is the same 404, so the answer does not tell a missing file from a forbidden one.
 */
#include "service/http/static_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

namespace gw::service {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char *, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

HttpResponse not_found() { return HttpResponse::json({{"detail", "Not Found"}}, 404); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// True when `path` equals `root` or lies below it, comparing whole components.
bool is_within(const fs::path &path, const fs::path &root) {
    // With root /srv/static, the path /srv/static2/a fails at the second name, where a plain
    // string prefix test would let it through. A path shorter than the root runs out of components
    // and fails too.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

} // namespace

std::string media_type_for(std::string_view file_name) {
    struct Entry {
        const char *extension;
        const char *type;
    };
    static constexpr Entry kTypes[] = {
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".stl", "model/stl"},
        {".glb", "model/gltf-binary"},
        {".gltf", "model/gltf+json"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".xml", "application/xml"},
        {".pdf", "application/pdf"},
    };
    const std::string name = lower(file_name);
    const auto dot = name.rfind('.');
    // Only the last dot counts, and a leading one starts no extension: "App.JS" becomes "app.js"
    // and gives text/javascript, while a file named just ".js" falls through to
    // application/octet-stream.
    if (dot != std::string::npos && dot > 0) {
        const std::string_view extension = std::string_view(name).substr(dot);
        for (const auto &entry : kTypes)
            if (extension == entry.extension)
                return entry.type;
    }
    return "application/octet-stream";
}

std::string http_date(long long seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // Breaks the time down in UTC, as the fixed "GMT" in the text requires. For 0 it gives weekday
    // 4, month 0 and year 70, so the result is "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&when, &utc);
    // Day and month names are written by hand: strftime would follow the process locale.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[static_cast<std::size_t>(utc.tm_wday)], utc.tm_mday,
                  kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<long long> parse_http_date(std::string_view text) {
    char day[4] = {}, month[4] = {};
    int mday = 0, year = 0, hour = 0, minute = 0, second = 0;
    const std::string copy(text);
    // The field widths of 3 leave room for the terminating NUL in the 4-byte buffers. Fewer than
    // seven converted fields means another date form, which gives nothing.
    if (std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", day, &mday, month, &year, &hour,
                    &minute, &second) != 7)
        return std::nullopt;
    const auto found = std::find_if(kMonths.begin(), kMonths.end(),
                                    [&](const char *m) { return std::string_view(m) == month; });
    if (found == kMonths.end())
        return std::nullopt;
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0: "06 Nov 1994" becomes year 94, month 10,
    // day 6.
    utc.tm_year = year - 1900;
    utc.tm_mon = static_cast<int>(found - kMonths.begin());
    utc.tm_mday = mday;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
    return static_cast<long long>(timegm(&utc));
}

HttpResponse serve_static_file(const fs::path &root, std::string_view relative,
                               const HttpRequest &request) {
    // Build the relative path segment by segment: "..", NUL and empty paths are refused before
    // the file system sees them.
    fs::path rel;
    std::size_t start = 0;
    // The bound is inclusive so that the segment after a final "/" is visited too, and an empty
    // path gets one round. Empty and "." segments are dropped: "a//./b" becomes a/b. As no segment
    // holds a "/", `rel` stays relative and cannot replace the root when the two are joined.
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view segment = relative.substr(start, end - start);
        if (segment == ".." || segment.find('\0') != std::string_view::npos)
            return not_found();
        if (!segment.empty() && segment != ".")
            rel /= std::string(segment);
        start = end + 1;
    }
    if (rel.empty())
        return not_found();

    std::error_code ec;
    // Both sides are made canonical before they are compared: a root that is itself reached
    // through a link would otherwise never match its own files.
    const fs::path real_root = fs::canonical(root, ec);
    if (ec)
        return not_found();
    const fs::path real_file = fs::canonical(root / rel, ec);
    if (ec || !is_within(real_file, real_root) || !fs::is_regular_file(real_file, ec))
        return not_found();

    struct stat info {};
    if (::stat(real_file.c_str(), &info) != 0)
        return not_found();
    const long long modified = static_cast<long long>(info.st_mtim.tv_sec);
    char etag[64];
    // Seconds, nanoseconds and size in hexadecimal, inside the quotes that belong to the tag. The
    // nanoseconds tell apart two writes within one second, which Last-Modified cannot.
    std::snprintf(etag, sizeof etag, "\"%llx-%llx-%llx\"",
                  static_cast<unsigned long long>(modified),
                  static_cast<unsigned long long>(info.st_mtim.tv_nsec),
                  static_cast<unsigned long long>(info.st_size));

    HttpResponse response;
    // The type follows the requested name, not the name of a link's target.
    response.content_type = media_type_for(rel.filename().string());
    response.headers = {
        {"Last-Modified", http_date(modified)}, {"ETag", etag}, {"Cache-Control", "no-cache"}};
    bool unchanged = false;
    // If-None-Match decides alone when it is present, even if no tag matches; the date is then not
    // looked at. The substring search finds the tag within a list and behind a "W/" prefix.
    if (const auto tags = find_header(request, "If-None-Match")) {
        unchanged = tags->find(etag) != std::string::npos || *tags == "*";
    } else if (const auto since = find_header(request, "If-Modified-Since")) {
        const auto when = parse_http_date(*since);
        // Equal times count as unchanged, since the client sends back the Last-Modified it was
        // given. A date that does not parse leaves this false, so the full file is sent.
        unchanged = when && modified <= *when;
    }
    if (unchanged) {
        // The validators are already set, so the 304 carries them with an empty body.
        response.status = 304;
        return response;
    }

    std::ifstream file(real_file, std::ios::binary);
    if (!file)
        return not_found();
    std::ostringstream bytes;
    bytes << file.rdbuf();
    response.body = std::move(bytes).str();
    return response;
}

} // namespace gw::service
