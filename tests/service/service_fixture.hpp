#pragma once
// A service on a free loopback port with a temporary install root (backend/static with
// index.html and app.js, an examples folder) and a temporary data directory.

#include "service/http_server.hpp"
#include "service/routes.hpp"
#include "service/service_setup.hpp"

#include <Eigen/Core> // before httplib.h, whose <resolv.h> defines a macro "_res"
#include <gtest/gtest.h>
#include <httplib.h>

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
