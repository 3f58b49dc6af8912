/*
 * Turns the command line into a running HTTP server. Arguments are checked before anything is
 * built; then the install root gives the paths, the paths give the context, and the server takes
 * its routes from that context, which is declared first and so outlives it. Exceptions from set-up
 * or serving end as one line on stderr and status 1.
 */
#include "service/app/service_cli.hpp"

#include "runtime/process_runtime.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/http_server.hpp"
#include "service/http/routes.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace gw::service {

namespace {

// Takes the whole text or nothing: "80x" stops the parse early and "70000" is above the range, and
// in both cases `port` keeps its old value.
bool parse_port(std::string_view text, int &port) {
    int value = -1;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || value < 0 ||
        value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

int run_service_command(int argc, char **argv) {
    int port = 8000;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc && parse_port(argv[i + 1], port)) {
            ++i;
        } else if (arg.rfind("--port=", 0) == 0 && parse_port(arg.substr(7), port)) {
        } else {
            std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
            return 2;
        }
    }
    try {
        const ProcessRuntime runtime;
        const auto root = find_install_root(executable_dir());
        if (!root) {
            std::fprintf(stderr,
                         "Could not find the install root (a folder with backend/static) "
                         "above %s\n",
                         executable_dir().c_str());
            return 1;
        }
        auto context = setup_service(make_service_paths(*root, data_dir_from_environment()));
        APIServer server(*context, all_routes(*context));
        const int bound = server.bind(port);
        std::printf("Serving http://127.0.0.1:%d/\n", bound);
        // Output to a pipe is held in a buffer, so without the flush the address might stay unseen
        // while serve() runs.
        std::fflush(stdout);
        server.serve();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Service failed to start: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace gw::service
