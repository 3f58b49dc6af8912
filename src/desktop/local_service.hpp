#pragma once
/// The launcher's side of the local service: choosing its port, running it on the
/// "gorewright-api" thread, waiting until it answers, and stopping it.

#include "service/http/http_server.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace gw::desktop {

/// The first of `preferred` and the 99 ports after it (those up to 65535) that a TCP socket
/// with address reuse can bind on 127.0.0.1; the socket is closed again before returning, so
/// another process may still take the port before the service binds it. Throws
/// std::runtime_error "No available local port found starting at {preferred}" when none can.
int find_available_port(int preferred);

/// How long the launcher waits for the service to answer its health endpoint.
inline constexpr double kReadyLimitSeconds = 12.0;

/// Polls `url` with GET requests (redirects followed, 0.5 s limit each, 0.15 s pause after a
/// failed attempt) until one answers with a 2xx status: true; false once `limit_seconds` have
/// passed. The last attempt may start just before the limit. No proxy is ever used.
bool wait_for_server(const std::string &url, double limit_seconds = kReadyLimitSeconds);

/// The service thread of one run.
struct ServiceThread {
    std::thread thread;
    std::future<void> finished; ///< ready once the thread's work has ended, however it ended
    /// The failure's message when the thread ended on one (empty otherwise); written before
    /// `finished` becomes ready, so it may be read once `finished` is ready.
    std::shared_ptr<std::string> failure = std::make_shared<std::string>();
};

/// Why a readiness wait of `limit_seconds` for `health_url` came back false, as one sentence
/// for the startup log: the service thread's failure when it has ended on one ("The service
/// stopped before it answered: {error}"), else "The service did not answer {health_url} within
/// {limit} s". Does not wait.
std::string not_ready_reason(const ServiceThread &service, const std::string &health_url,
                             double limit_seconds);

/// Starts a thread named "gorewright-api" that binds `server` to 127.0.0.1:`port` and serves
/// until stopped. A failure there (the port taken meanwhile) is logged as "APIServer.run
/// crashed: {error}" plus the trace text and ends the thread; the launcher is not told.
ServiceThread start_service_thread(gw::service::APIServer &server, int port);

/// Asks the server to stop (once it has started serving) and joins the thread if it ends
/// within `limit`; otherwise the thread is detached and false returned: the server must then
/// be left alive until the process ends.
bool stop_service_thread(gw::service::APIServer &server, ServiceThread &service,
                         std::chrono::milliseconds limit);

} // namespace gw::desktop
