#pragma once
/// What the fuzz targets share: a service over a scratch data folder whose routes are called
/// in-process, with the request treated as the HTTP frame treats it, and checks that stop the
/// run (abort, which libFuzzer reports with the input) when an answer breaks a promise.

#include "service/http/http_types.hpp"
#include "service/http/service_context.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::fuzz {

/// The input bytes as text.
inline std::string_view as_text(const std::uint8_t *data, std::size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

/// Prints "fuzz check failed: {what}" and aborts.
[[noreturn]] void fail(std::string_view what);

/// Aborts with `what` when `condition` is false.
inline void check(bool condition, std::string_view what) {
    if (!condition)
        fail(what);
}

/// A service context over a fresh temporary data folder (removed at exit), with the whole route
/// table. The backend log goes to /dev/null so that a long run does not fill the disk; the
/// solver runtime is prepared as the service prepares it at start.
class ScratchService {
public:
    ScratchService();
    ~ScratchService();
    ScratchService(const ScratchService &) = delete;
    ScratchService &operator=(const ScratchService &) = delete;

    /// The answer of the route `method` `pattern` to `body` (or `upload` for a multipart route),
    /// as the frame gives it: the body checks of its route kind (422), the route's answer, or
    /// {"detail"} for a failure raised on purpose. Any other failure escapes, as it would reach
    /// the frame's crash log. Afterwards the model store is emptied and the files the request
    /// left in the upload and debug folders are removed, so every input starts alike.
    service::HttpResponse call(std::string_view method, std::string_view pattern, std::string body,
                               std::optional<service::Upload> upload = {});

    service::ServiceContext &context() { return *context_; }

private:
    std::filesystem::path data_dir_;
    std::unique_ptr<service::ServiceContext> context_;
    std::vector<service::Route> routes_;
};

/// Checks what every answer promises: a status the service uses; for a JSON answer a body that
/// is one JSON value in valid UTF-8, for an SVG valid UTF-8 text, for a PDF the PDF header.
/// (A 500 answer's text cannot tell a library failure from one the route meant: its messages
/// quote the input, and the fuzzer soon writes any marker into it.)
void check_answer(const service::HttpResponse &response);

/// One POST of `body` to a route that reads its body itself (the region routes
/// "/api/unwrap-pattern", "/api/cut-pattern-mesh", "/api/pattern-risk", "/api/suggest-dart",
/// and "/api/export-pattern"), its answer checked. An escaping failure of the engine's own kind
/// (std::runtime_error) is the frame's unexpected-failure answer, which the cut route gives by
/// design; any other escaping failure aborts.
void post_body(ScratchService &service, std::string_view path, std::string_view body);

} // namespace gw::fuzz
