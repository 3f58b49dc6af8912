#pragma once
/// The HTTP server of the service: binds the loopback interface, writes the start-up banner,
/// and runs every request through the request log, the cross-origin layer, the error
/// translation, the body checks and the route table. The only module that sees the HTTP
/// library.

#include "service/http/http_types.hpp"
#include "service/http/service_context.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace gw::service {

/// Connections served at once, each on its own thread (idle keep-alive connections of a browser
/// and clients that send slowly each hold one); further connections wait for a free thread.
/// Threads are started as connections need them and kept for the next ones. Well above what a
/// page opens, so that slow clients, held at most for the deadlines below, leave room.
inline constexpr int kMaxConnections = 256;

/// How long the server waits for the next bytes of a request's headers or body, and for a
/// client to take the next bytes of an answer, before it drops the connection.
inline constexpr int kReadTimeoutSeconds = 5;

/// Deadlines of a connection beside the wait for each next byte: the whole headers of a request
/// must have come `header_deadline` after the server began to wait for it (the keep-alive wait
/// included); a body must keep coming, and an answer be taken, at `min_bytes_per_second` on
/// average after a grace of `transfer_grace` (a 1 GiB body may take 17 minutes). Time a body
/// waits for its memory share does not count. `time_budget_cap`, when set, replaces every
/// route's time budget that is longer (for tests).
struct ServerTimes {
    std::chrono::milliseconds header_deadline{10'000};
    std::chrono::milliseconds transfer_grace{10'000};
    std::size_t min_bytes_per_second = std::size_t{1} << 20;
    std::chrono::milliseconds time_budget_cap{0};
};

/// The largest request body of any route (1 GiB, a model upload); each route has its own
/// ceiling (`body_limit_for`). A request that declares a larger body than its route's ceiling
/// is answered 413 with a "detail" at once, before any of its body is read, and its connection
/// is closed; a chunked body is cut off with the same answer as soon as it passes the ceiling.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{1} << 30;

/// The service's HTTP server on 127.0.0.1.
///
/// Order of layers for each request: request log (outermost: "REQUEST …" for /api/ paths but
/// /api/health, "REQUEST crashed …" for any path whose handler throws something other than
/// HttpError or gw::InputError, answered 500 in plain text), host check (exactly one Host
/// header, 127.0.0.1:{port} or localhost:{port}, else 400 with a "detail": a page that
/// rebinds its own host name to the loopback address is not served), cross-origin layer (grants
/// only the server's own origins http://127.0.0.1:{port} and http://localhost:{port}; answers
/// preflights itself), error translation (HttpError -> {"detail": message}, InputError -> 400),
/// then "/static/…" from the static folder, or the route table with its body checks (422).
///
/// Bodies: the ceiling of each route and the memory budgets that requests share are in
/// body_limits.hpp; the Host and Origin of a request with a body are checked before any of its
/// body is read, a POST, PUT, PATCH or DELETE body beyond its first MiB is read only once its
/// request has its share of the body budget, and a geometry request computes only with its
/// share of the work budget.
///
/// Work: each request's handler runs under a gw::StopFlag (gw::StopScope) that a watchdog
/// thread raises when the client closes its connection (abandoned) or the route's time budget
/// (body_limits.hpp) runs out (out_of_time); work that gives up with gw::WorkStopped is answered
/// 503 with a "detail" and logged as any other request. The same thread trims the heap once
/// the service has been idle for a second, and counts what then stays resident above its
/// level at start against the work budget.
///
/// Range headers are ignored: every answer is whole, 200 as without one.
class APIServer {
public:
    APIServer(ServiceContext &context, std::vector<Route> routes);
    ~APIServer();
    APIServer(const APIServer &) = delete;
    APIServer &operator=(const APIServer &) = delete;

    /// Replaces the deadlines (before serve() or start()).
    void set_times(const ServerTimes &times);

    /// Binds 127.0.0.1:`port` (0 = any free port) and returns the bound port. Throws
    /// std::runtime_error when the port cannot be bound.
    int bind(int port);

    /// Writes the start-up banner, then serves until stop(). Binds a free port first when
    /// bind() was not called. Returns after the server has stopped.
    void serve();

    /// serve() on a background thread named "gorewright-api"; returns once the server accepts
    /// connections (or after 5 s).
    void start();

    /// Asks the server to stop and joins the background thread of start(), if any.
    void stop();

    /// True while the server accepts connections.
    bool is_running() const;

    /// The bound port; -1 before bind().
    int port() const;

    /// "http://127.0.0.1:{port}".
    std::string base_url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace gw::service
