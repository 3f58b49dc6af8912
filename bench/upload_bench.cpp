// Upload benchmark: starts the service in-process on a free loopback port (temporary install
// root and data directory) and posts an STL file to /api/upload-stl as a multipart form,
// reporting the end-to-end time of each upload as the client sees it.
//
// Usage: upload_bench [--repeat N] FILE.stl > /dev/null   (figures go to standard error; the
// service log to standard output)
// Figures and commands: bench/README.md, section "STL reading and upload".

#include "runtime/process_runtime.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/http_server.hpp"
#include "service/http/routes.hpp"

#include <Eigen/Core> // before httplib.h, whose <resolv.h> defines a macro "_res"
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    int repeat = 5;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            file = arg;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: upload_bench [--repeat N] FILE.stl\n");
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();

    std::string pattern = (fs::temp_directory_path() / "gw_upload_bench_XXXXXX").string();
    const fs::path temp = ::mkdtemp(pattern.data());
    fs::create_directories(temp / "install" / "backend" / "static");
    gw::ProcessRuntime runtime;
    // Its start-up thread would run beside the timed runs.
    runtime.await_warmup();
    auto context = gw::service::setup_service(
        gw::service::make_service_paths(temp / "install", temp / "data"));
    gw::service::APIServer server(*context, gw::service::all_routes(*context));
    server.start();

    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(120, 0);
    client.set_write_timeout(120, 0);
    const httplib::MultipartFormDataItems form = {
        {"file", content, fs::path(file).filename().string(), "application/octet-stream"}};
    double best = 1e9, total = 0;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto res = client.Post("/api/upload-stl", form);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!res || res->status != 200) {
            std::fprintf(stderr, "upload failed: %d %s\n", res ? res->status : -1,
                         res ? res->body.c_str() : "");
            return 1;
        }
        best = std::min(best, seconds);
        total += seconds;
        std::fprintf(stderr, "upload %d: %.3f s\n", run + 1, seconds);
    }
    server.stop();
    std::error_code ec;
    fs::remove_all(temp, ec);
    std::fprintf(stderr, "%s (%.1f MB): best %.3f s, mean %.3f s over %d uploads\n", file.c_str(),
                 static_cast<double>(content.size()) / 1e6, best, total / repeat, repeat);
    return 0;
}
