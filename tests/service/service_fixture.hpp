#pragma once
// A service on a free loopback port with a temporary install root (backend/static with
// index.html and app.js, an examples folder) and a temporary data directory.

#include "core/mesh.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/http_server.hpp"
#include "service/http/routes.hpp"

#include <Eigen/Core> // before httplib.h, whose <resolv.h> defines a macro "_res"
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace gw::service::testing {

namespace fs = std::filesystem;

/// A fresh folder below the system's temporary folder, removed with everything in it.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "gw_service_XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

/// A region body as the client sends it: {"vertices": N×3, "faces": M×3}.
inline nlohmann::ordered_json region_json(const gw::Mesh &mesh) {
    nlohmann::ordered_json vertices = nlohmann::ordered_json::array();
    nlohmann::ordered_json faces = nlohmann::ordered_json::array();
    for (gw::Index v = 0; v < mesh.vertices.rows(); ++v)
        vertices.push_back({mesh.vertices(v, 0), mesh.vertices(v, 1), mesh.vertices(v, 2)});
    for (gw::Index f = 0; f < mesh.faces.rows(); ++f)
        faces.push_back({mesh.faces(f, 0), mesh.faces(f, 1), mesh.faces(f, 2)});
    return {{"vertices", vertices}, {"faces", faces}};
}

inline void write_file(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<fs::path> files_in(const fs::path &dir) {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(dir))
        found.push_back(entry.path());
    return found;
}

/// Whole-text match of a simple pattern: '#' one digit, '+' one or more digits, '*' any run of
/// characters, anything else itself. (std::regex trips GCC 12 warnings under the sanitizers.)
inline bool shape_matches(std::string_view text, std::string_view pattern) {
    if (pattern.empty())
        return text.empty();
    const char head = pattern.front();
    const std::string_view rest = pattern.substr(1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (head == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (shape_matches(text.substr(skip), rest))
                return true;
        return false;
    }
    if (head == '+') {
        std::size_t run = 0;
        while (run < text.size() && digit(text[run]))
            ++run;
        for (std::size_t take = run; take >= 1; --take)
            if (shape_matches(text.substr(take), rest))
                return true;
        return false;
    }
    if (text.empty())
        return false;
    if (head == '#' ? !digit(text.front()) : text.front() != head)
        return false;
    return shape_matches(text.substr(1), rest);
}

/// True when some line of `text` matches `pattern` whole (see shape_matches).
inline bool has_line(const std::string &text, std::string_view pattern) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (shape_matches(line, pattern))
            return true;
    return false;
}

/// True when `text` is valid UTF-8: JSON text can carry it without replacement.
inline bool is_valid_utf8(const std::string &text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error &) {
        return false;
    }
}

/// Sends `request` exactly as written on a new loopback connection to `port` and returns what
/// comes back: everything up to the end of the first answer (its Content-Length) or until the
/// server closes. For requests the library's client will not send (no Host, a false length).
inline std::string raw_exchange(int port, const std::string &request) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return "";
    timeval limit{30, 0}; // a fail-safe against a server that never answers, not a measure
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        for (;;) {
            const auto head_end = answer.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                const auto length_at = answer.find("Content-Length: ");
                if (length_at != std::string::npos && length_at < head_end) {
                    const std::size_t length = std::stoul(answer.substr(length_at + 16));
                    if (answer.size() >= head_end + 4 + length)
                        break;
                }
            }
            const ssize_t got = ::recv(sock, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            answer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(sock);
    return answer;
}

/// The body of a raw answer: what follows its headers.
inline std::string raw_body(const std::string &answer) {
    const auto head_end = answer.find("\r\n\r\n");
    return head_end == std::string::npos ? "" : answer.substr(head_end + 4);
}

/// While it lives, files of this process can grow to `bytes` and no further: a write past it
/// is cut short as on a full disk (SIGXFSZ ignored, the write answers what fitted).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &original_);
        rlimit tight = original_;
        tight.rlim_cur = bytes;
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &original_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit original_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

class ServiceTest : public ::testing::Test {
protected:
    /// Routes added after the service's own, for failures the real routes cannot provoke.
    virtual std::vector<Route> extra_routes() { return {}; }

    void SetUp() override {
        root = temp.path / "install";
        write_file(root / "backend" / "static" / "index.html",
                   "<script src=\"/static/app.js?v=__ASSET_VERSION__\"></script>"
                   "<link href=\"/static/app.css?v=__ASSET_VERSION__\">");
        write_file(root / "backend" / "static" / "app.js", "export const ready = true;\n");
        fs::create_directories(root / "examples");
        context = setup_service(make_service_paths(root, temp.path / "data"));
        auto routes = all_routes(*context);
        for (auto &route : extra_routes())
            routes.push_back(std::move(route));
        server = std::make_unique<APIServer>(*context, std::move(routes));
        server->start();
        ASSERT_TRUE(server->is_running());
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }

    void TearDown() override {
        client.reset();
        server->stop();
    }

    const ServicePaths &paths() const { return context->paths; }
    std::string log_text() const { return read_file(context->paths.backend_log); }
    std::string origin(const char *host) const {
        return std::string("http://") + host + ":" + std::to_string(server->port());
    }

    TempDir temp;
    fs::path root;
    std::unique_ptr<ServiceContext> context;
    std::unique_ptr<APIServer> server;
    std::unique_ptr<httplib::Client> client;
};

} // namespace gw::service::testing
