// Multipart uploads: a POST to "/api/upload-stl" or "/api/open-project" with any Content-Type
// and body, parsed by the HTTP library's request reader (headers, multipart form) as the
// service's server parses it, then the "file" field handed to the route as the frame hands it.
//
// Input: the path on the first line, the Content-Type value on the second, the body after it.

#include "fuzz_support.hpp"

#include <httplib.h>

#include <exception>
#include <string>

namespace {

// 64 KiB: many form parts, long headers and boundaries, and a small STL or project file.
constexpr std::size_t kMaxInputBytes = 64 * 1024;

/// One connection's bytes in memory: reads the request, drops the answer.
class RequestStream : public httplib::Stream {
public:
    explicit RequestStream(std::string bytes) : bytes_(std::move(bytes)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, std::size_t size) override {
        const std::size_t count = std::min(size, bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, count, ptr);
        at_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char *, std::size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = "127.0.0.1";
        port = 50000;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = "127.0.0.1";
        port = 8000;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

/// The library's server with its per-connection request reader opened up.
class StreamServer : public httplib::Server {
public:
    using httplib::Server::process_request;
};

struct Harness {
    gw::fuzz::ScratchService service;
    StreamServer server;
    std::string path;
    std::exception_ptr escaped;

    Harness() {
        server.Post(".*", [this](const httplib::Request &req, httplib::Response &res) {
            try {
                std::optional<gw::service::Upload> upload;
                const auto file = req.files.find("file");
                if (req.is_multipart_form_data() && file != req.files.end())
                    upload = gw::service::Upload{file->second.filename, file->second.content};
                const auto answer = service.call("POST", path, "", std::move(upload));
                gw::fuzz::check_answer(answer);
                res.status = answer.status;
            } catch (...) {
                escaped = std::current_exception();
            }
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInputBytes)
        return -1;
    const std::string_view input = gw::fuzz::as_text(data, size);
    const auto path_end = input.find('\n');
    if (path_end == std::string_view::npos)
        return -1;
    const auto type_end = input.find('\n', path_end + 1);
    if (type_end == std::string_view::npos)
        return -1;
    const std::string_view path = input.substr(0, path_end);
    if (path != "/api/upload-stl" && path != "/api/open-project")
        return -1;
    std::string_view type = input.substr(path_end + 1, type_end - path_end - 1);
    if (type.ends_with('\r'))
        type.remove_suffix(1);
    const std::string_view body = input.substr(type_end + 1);

    static Harness harness;
    harness.path = path;
    harness.escaped = nullptr;
    std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n";
    request += "Content-Type: " + std::string(type) + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    RequestStream stream(std::move(request));
    bool connection_closed = false;
    harness.server.process_request(stream, true, connection_closed, [](httplib::Request &) {});
    if (harness.escaped)
        std::rethrow_exception(harness.escaped);
    return 0;
}
