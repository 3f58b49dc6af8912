/*
 * Runs a request against the service's route table without a socket and aborts the process when
 * the answer breaks a rule. A ScratchService owns a temporary folder, a context whose paths lie in
 * it and the routes built from that context. Its call method finds a route, applies the body
 * checks for that route's kind, runs the handler and turns recognised exceptions into answers.
 * post_body passes the result on to check_answer. State left in the model store and the two work
 * folders is cleared when call ends, so inputs can share one service.
 */
#include "fuzz_support.hpp"

#include "runtime/solver_runtime.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/error_answers.hpp"
#include "service/http/request_body.hpp"
#include "service/http/routes.hpp"
#include "service/json/json_reader.hpp"
#include "text/utf8_text.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace gw::fuzz {

namespace fs = std::filesystem;
using service::BodyKind;
using service::HttpRequest;
using service::HttpResponse;

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

namespace {

void empty_folder(const fs::path &folder) {
    std::error_code ec;
    // The folder itself stays, since only the constructor creates it. An entry that cannot be
    // removed reports to its own error code, so the loop goes on to the next one.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

} // namespace

ScratchService::ScratchService() {
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer, which
    // afterwards holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "gw_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        fail("cannot make a scratch folder");
    data_dir_ = pattern;
    context_ = std::make_unique<service::ServiceContext>();
    context_->paths = service::make_service_paths(data_dir_, data_dir_);
    // Millions of requests would write gigabytes of log lines.
    context_->paths.backend_log = "/dev/null";
    fs::create_directories(context_->paths.upload_dir);
    fs::create_directories(context_->paths.debug_dir);
    gw::prepare_solver_runtime();
    routes_ = service::all_routes(*context_);
}

ScratchService::~ScratchService() {
    std::error_code ec;
    fs::remove_all(data_dir_, ec);
}

HttpResponse ScratchService::call(std::string_view method, std::string_view pattern,
                                  std::string body, std::optional<service::Upload> upload) {
    const service::Route *route = nullptr;
    // The pattern is compared as plain text, not matched against a path. If two routes were equal,
    // the later one would win.
    for (const auto &candidate : routes_)
        if (candidate.method == method && candidate.pattern == pattern)
            route = &candidate;
    if (!route)
        fail("no route " + std::string(method) + " " + std::string(pattern));

    // A destructor does the clearing so that it also happens on the early 422 returns and when the
    // handler throws.
    struct Cleanup {
        ScratchService &owner;
        ~Cleanup() {
            auto &models = owner.context_->models;
            {
                std::lock_guard lock(models.mutex);
                models.order.clear();
                models.records.clear();
            }
            empty_folder(owner.context_->paths.upload_dir);
            empty_folder(owner.context_->paths.debug_dir);
        }
    } cleanup{*this};

    HttpRequest request;
    request.method = method;
    request.path = pattern;
    // The frame's body checks, in its order (http_server.cpp).
    switch (route->body) {
    case BodyKind::none:
        request.body = std::move(body);
        break;
    case BodyKind::json_object:
    case BodyKind::optional_json: {
        request.body = std::move(body);
        const bool optional = route->body == BodyKind::optional_json;
        // A body of only whitespace counts as absent: " \n" gives 422 for json_object but a null
        // value for optional_json.
        if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
            if (!optional)
                return service::unprocessable("missing", {"body"}, "Field required");
            request.json = nullptr;
            break;
        }
        request.json = service::parse_json_text(request.body);
        if (request.json.is_discarded())
            return service::unprocessable("json_invalid", {"body"}, "JSON decode error");
        // The text "null" passes only for optional_json, while "[1]" is refused for both kinds.
        if (!request.json.is_object() && !(optional && request.json.is_null()))
            return service::unprocessable("dict_type", {"body"},
                                          "Input should be a valid dictionary");
        break;
    }
    case BodyKind::multipart_file:
        if (!upload)
            return service::unprocessable("missing", {"body", "file"}, "Field required");
        request.upload = std::move(upload);
        break;
    }
    try {
        return route->handler(request);
    } catch (const std::exception &e) {
        if (auto answer = service::known_error_answer(e))
            return std::move(*answer);
        // Rethrows the original object with its type intact, which post_body needs to tell runtime
        // errors from others.
        throw;
    }
}

void check_answer(const HttpResponse &response) {
    static constexpr std::array kStatuses = {200, 400, 404, 413, 422, 500};
    bool known = false;
    for (int status : kStatuses)
        known = known || response.status == status;
    check(known, "unexpected status " + std::to_string(response.status));
    if (response.content_type == "image/svg+xml")
        check(gw::valid_utf8(response.body) == response.body, "the SVG is not valid UTF-8");
    if (response.content_type == "application/pdf")
        check(response.body.starts_with("%PDF-"), "the PDF has no PDF header");
    if (response.content_type != "application/json")
        return;
    // With exceptions off, a parse failure, invalid UTF-8 included, comes back as a discarded
    // value.
    const auto answer = nlohmann::json::parse(response.body, nullptr, false);
    check(!answer.is_discarded(),
          "the answer is not JSON in UTF-8: " + response.body.substr(0, 200));
}

void post_body(ScratchService &service, std::string_view path, std::string_view body) {
    try {
        check_answer(service.call("POST", path, std::string(body)));
    } catch (const std::runtime_error &) {
        // The engine's own failures that reach the frame: its unexpected-failure answer.
    }
}

} // namespace gw::fuzz
