/*
 * Performs one blocking HTTP POST with libcurl and returns the response body, or throws
 * std::runtime_error. During curl_easy_perform, libcurl calls append_body for pieces of the body
 * and read_status_line for header lines; these fill the local strings answer and reason, which are
 * looked at only after the transfer ends. Each call uses its own handle, so calls share nothing
 * but the one-time global setup.
 */
#include "desktop/core/loopback_post.hpp"

#include "text/utf8_text.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace gw::desktop {

namespace {

// Lets unique_ptr release the handle on each way out, the throwing ones included.
struct EasyCloser {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct ListCloser {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// libcurl may deliver the body in many pieces, hence the append. Returning anything but the full
// byte count would make it abort the transfer.
std::size_t append_body(char *data, std::size_t size, std::size_t count, void *target) {
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

/// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found" -> "Not Found").
std::size_t read_status_line(char *data, std::size_t size, std::size_t count, void *target) {
    const std::string_view line(data, size * count);
    // Other header lines pass through untouched. "HTTP/1.1 404 Not Found\r\n" is cut to "404 Not
    // Found\r\n", then to "Not Found\r\n", then loses its line end; a status line without a phrase
    // leaves the reason empty.
    if (line.rfind("HTTP/", 0) == 0) {
        std::string_view rest = line;
        const std::size_t first_space = rest.find(' ');
        rest = first_space == std::string_view::npos ? "" : rest.substr(first_space + 1);
        const std::size_t second_space = rest.find(' ');
        rest = second_space == std::string_view::npos ? "" : rest.substr(second_space + 1);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
            rest.remove_suffix(1);
        *static_cast<std::string *>(target) = gw::valid_utf8(rest);
    }
    return size * count;
}

} // namespace

std::string loopback_post(const std::string &url, std::string_view content_type,
                          std::string_view body, long timeout_seconds) {
    static std::once_flag curl_ready;
    // The global setup has to be done before the first handle is made, and call_once keeps
    // concurrent first callers from running it twice.
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl)
        throw std::runtime_error("Could not start an HTTP request");
    const std::string type_header = "Content-Type: " + std::string(content_type);
    std::unique_ptr<curl_slist, ListCloser> headers(
        curl_slist_append(nullptr, type_header.c_str()));
    // No "Expect: 100-continue" round trip for large bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    if (!headers)
        throw std::runtime_error("Could not start an HTTP request");

    std::string answer;
    std::string reason;
    std::string error_text(CURL_ERROR_SIZE, '\0');
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so body must stay alive until the transfer ends. The
    // explicit size below lets it contain zero bytes and lack a terminator.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Gorewright Desktop");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*"); // the service is on this machine
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout_seconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // bridge worker threads: no SIGALRM
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &read_status_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reason);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text.data());

    const CURLcode code = curl_easy_perform(c);
    // This covers transport failures only; a 404 still counts as CURLE_OK and is caught by the
    // status check below.
    if (code != CURLE_OK) {
        const std::string detail = error_text.c_str();
        throw std::runtime_error(std::string(curl_easy_strerror(code)) +
                                 (detail.empty() ? "" : ": " + gw::valid_utf8(detail)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed by default, so a 302 ends up here as an error too.
    if (status < 200 || status > 299)
        throw std::runtime_error("HTTP Error " + std::to_string(status) + ": " + reason);
    return answer;
}

} // namespace gw::desktop
