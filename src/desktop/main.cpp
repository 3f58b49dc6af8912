// gorewright: the desktop launcher. Prepares the data folder and the startup log, sets the
// service up, runs it on the "gorewright-api" thread, waits until it answers and shows the
// client in a window (or the startup failure page when it did not answer in time). Without a
// display, or with --no-window, it serves the client for a browser until interrupted.

#include "desktop/core/desktop_bridge.hpp"
#include "desktop/core/diagnostics.hpp"
#include "desktop/core/failure_page.hpp"
#include "desktop/core/startup_log.hpp"
#include "desktop/launcher_options.hpp"
#include "desktop/local_service.hpp"
#include "desktop/test_hooks.hpp"
#include "desktop/window.hpp"
#include "runtime/process_runtime.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/http_server.hpp"
#include "service/http/routes.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace gw::desktop;

constexpr auto kStopLimit = std::chrono::seconds(3);

volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int) { g_interrupted = 1; }

// The service's set-up: the install root beside the executable, then the folders, the log and
// the route table. Throws when the static folder cannot be found.
std::unique_ptr<gw::service::ServiceContext> load_service() {
    const auto start_dir = gw::service::executable_dir();
    const auto root = gw::service::find_install_root(start_dir);
    if (!root)
        throw std::runtime_error("Could not find the install root (a folder with backend/static) "
                                 "above " +
                                 start_dir.string());
    return gw::service::setup_service(
        gw::service::make_service_paths(*root, gw::service::data_dir_from_environment()));
}

// Ends the run with `status`. When the service thread is still running after the stop request,
// the process ends without running destructors: the abandoned thread still uses the server and
// the service's globals.
int stop_service_and_finish(gw::service::APIServer &server, ServiceThread &service,
                            int status = 0) {
    if (!stop_service_thread(server, service, kStopLimit)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

// Without a window the client stays reachable for a browser until SIGINT or SIGTERM, or until
// the service thread ends on its own.
int serve_without_window(const std::string &why, const std::string &base_url,
                         gw::service::APIServer &server, ServiceThread &service) {
    // Handlers first: whoever reads the address may stop the launcher at once.
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    log_startup("No app window: " + why + "; serving the client for a browser at " + base_url);
    std::printf("Gorewright is serving the client at %s/ (open it in a browser; Ctrl+C stops)\n",
                base_url.c_str());
    std::fflush(stdout);
    while (!g_interrupted &&
           service.finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    }
    if (g_interrupted)
        return stop_service_and_finish(server, service);
    // Nothing is served any more: a failure, not a finished run.
    log_startup("The service stopped on its own; the launcher ends" +
                (service.failure->empty() ? std::string() : ": " + *service.failure));
    return stop_service_and_finish(server, service, 1);
}

// Without a window there is no failure page to show: a service that did not answer in time ends
// the launcher with status 1 and the reason (the startup log also goes to standard error),
// rather than an address that serves nothing.
int fail_without_window(const std::string &why, const std::string &reason,
                        gw::service::APIServer &server, ServiceThread &service) {
    log_startup("API server did not become ready before timeout");
    log_startup("No app window: " + why + "; not serving the client: " + reason);
    return stop_service_and_finish(server, service, 1);
}

} // namespace

int main(int argc, char **argv) {
    // Loaded: the data folder, the diagnostics and the service, before the command line.
    const fs::path data_dir = launcher_data_dir();
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) {
        std::fprintf(stderr, "Could not create the data folder %s: %s\n", data_dir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    log_system_diagnostics();
    log_startup("Loading desktop dependencies");
    // Made before the service and ended after it: its end joins the threads it started.
    std::unique_ptr<gw::ProcessRuntime> runtime;
    std::unique_ptr<gw::service::ServiceContext> context;
    try {
        runtime = std::make_unique<gw::ProcessRuntime>();
        context = load_service();
    } catch (...) {
        const auto failure = describe_exception(std::current_exception());
        log_startup("Startup import failed before app window could open");
        log_startup(failure.kind + ": " + failure.message);
        std::fprintf(stderr, "%s: %s\n", failure.kind.c_str(), failure.message.c_str());
        return 1;
    }
    log_startup("Desktop dependencies loaded");

    const CommandLine command_line =
        parse_launcher_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!command_line.run) {
        std::fputs(command_line.output.c_str(), command_line.exit_status == 0 ? stdout : stderr);
        return command_line.exit_status;
    }
    const LauncherOptions &options = command_line.options;

    prune_startup_log();
    install_global_exception_logging();
    log_startup(std::string("App startup debug=") + (options.debug ? "True" : "False"));

    // No free port is not handled here: it reaches the uncaught-failure hook (exit status 1).
    const int port = find_available_port(options.port);
    if (port != options.port)
        log_startup("Port " + std::to_string(options.port) + " unavailable; using " +
                    std::to_string(port));

    const auto server =
        std::make_unique<gw::service::APIServer>(*context, gw::service::all_routes(*context));
    ServiceThread service = start_service_thread(*server, port);
    const std::string base_url = "http://127.0.0.1:" + std::to_string(port);
    const TestHooks hooks = test_hooks_from_environment();
    const bool ready = wait_for_server(base_url + "/api/health", hooks.ready_limit_seconds);

    std::string why_no_window = "--no-window was given";
    std::unique_ptr<WindowLayer> windows;
    if (!options.no_window)
        windows = start_window_layer(why_no_window);
    if (!windows) {
        if (!ready)
            return fail_without_window(
                why_no_window,
                not_ready_reason(service, base_url + "/api/health", hooks.ready_limit_seconds),
                *server, service);
        log_startup("Backend ready at " + base_url);
        return serve_without_window(why_no_window, base_url, *server, service);
    }

    ScriptedDialogs scripted(*windows, hooks.save_dialog_path, hooks.open_dialog_path);
    DialogProvider &dialogs = hooks.scripts_dialogs() ? static_cast<DialogProvider &>(scripted)
                                                      : static_cast<DialogProvider &>(*windows);
    // Shared with the bridge calls' threads, which may still run when the window has closed.
    const auto bridge = std::make_shared<DesktopBridge>(base_url, dialogs);
    WindowOptions window;
    window.debug = options.debug;
    window.bridge = [bridge](std::string_view method, std::string_view arguments) {
        return bridge->call(method, arguments);
    };
    window.probe = hooks.probe;

    if (!ready) {
        log_startup("API server did not become ready before timeout");
        log_startup("Creating backend failure window");
        window.title = "Gorewright Startup Problem";
        window.width = 900;
        window.height = 720;
        window.html = backend_failure_html(base_url);
        window.base_url = base_url;
        windows->create_window(window);
        windows->run();
        return stop_service_and_finish(*server, service);
    }

    log_startup("Backend ready at " + base_url);
    log_startup("Creating webview window");
    try {
        window.title = "Gorewright";
        window.width = 1280;
        window.height = 860;
        window.url = base_url;
        windows->create_window(window);
        log_startup("Starting webview");
        windows->run();
    } catch (...) {
        // Stopped first, then on to the uncaught-failure hook.
        stop_service_thread(*server, service, kStopLimit);
        throw;
    }
    return stop_service_and_finish(*server, service);
}
