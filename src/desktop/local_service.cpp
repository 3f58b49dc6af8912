/*
 * Picks a loopback port, runs the HTTP server on a worker thread and lets the launcher follow that
 * thread through a ServiceThread. The worker stores its failure text before it fulfils the
 * promise, so whoever sees the future ready can read the text without a lock. Readiness is judged
 * from outside, by HTTP requests, not by the server's own state. The worker holds the server by
 * reference, so the server must outlive it.
 */
#include "desktop/local_service.hpp"

#include "desktop/core/startup_log.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <sstream>
#include <stdexcept>

namespace gw::desktop {

namespace {

using Clock = std::chrono::steady_clock;

bool can_bind(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return false;
    // Without address reuse, old connections still in TIME_WAIT could make a free port look taken.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(sock);
    return bound;
}

// Claims every byte as handled: a smaller count would make libcurl abort the transfer, and with no
// callback it would print the body to standard output.
std::size_t discard_body(char *, std::size_t size, std::size_t count, void *) {
    return size * count;
}

bool answers_2xx(CURL *curl, const std::string &url) {
    // One handle serves all attempts of a wait; the reset clears its options but keeps its open
    // connections, so every option is set again below.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 500L);
    // A proxy from the environment must not see, or break, requests to the loopback service.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Stops libcurl from using signals for its timeouts, since signals do not mix with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    if (curl_easy_perform(curl) != CURLE_OK)
        return false;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

} // namespace

int find_available_port(int preferred) {
    for (int port = preferred; port < preferred + 100 && port <= 65535; ++port) {
        // Port 0 is skipped because binding it succeeds on a port the system picks. From 65500 the
        // loop tries 36 ports and ends at 65535.
        if (port >= 1 && can_bind(port))
            return port;
    }
    throw std::runtime_error("No available local port found starting at " +
                             std::to_string(preferred));
}

bool wait_for_server(const std::string &url, double limit_seconds) {
    // The steady clock keeps the limit independent of changes to the system time. A limit of zero
    // or less gives false without a request.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limit_seconds));
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    bool ready = false;
    while (Clock::now() < deadline) {
        if (answers_2xx(curl, url)) {
            ready = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    curl_easy_cleanup(curl);
    return ready;
}

ServiceThread start_service_thread(gw::service::APIServer &server, int port) {
    std::promise<void> done;
    ServiceThread service;
    service.finished = done.get_future();
    // The thread shares ownership of the string because it may outlive the ServiceThread once
    // detached.
    auto failure_text = service.failure;
    service.thread = std::thread([&server, port, done = std::move(done), failure_text]() mutable {
        pthread_setname_np(pthread_self(), "gorewright-api");
        try {
            server.bind(port);
            server.serve();
        } catch (...) {
            const auto failure = describe_exception(std::current_exception());
            log_startup("APIServer.run crashed: " + failure.message);
            log_startup(failure.kind + ": " + failure.message);
            *failure_text = failure.message.empty() ? failure.kind : failure.message;
        }
        // Reached with or without a failure, and only after the text is written; waiting callers
        // rely on that order.
        done.set_value();
    });
    return service;
}

std::string not_ready_reason(const ServiceThread &service, const std::string &health_url,
                             double limit_seconds) {
    // Calling wait_for on a future without shared state is undefined, hence the valid() test
    // first.
    const bool ended =
        service.finished.valid() &&
        service.finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (ended)
        return "The service stopped before it answered: " +
               (service.failure->empty() ? std::string("it ended without an error")
                                         : *service.failure);
    // A stream prints 12.0 as "12", where std::to_string would give "12.000000".
    std::ostringstream limit;
    limit << limit_seconds;
    return "The service did not answer " + health_url + " within " + limit.str() + " s";
}

bool stop_service_thread(gw::service::APIServer &server, ServiceThread &service,
                         std::chrono::milliseconds limit) {
    if (!service.thread.joinable())
        return true;
    // A stop request before the server listens would be lost, so it waits for the server to
    // run; one that never runs is simply not waited for beyond the limit.
    const auto deadline = Clock::now() + limit;
    bool stop_sent = false;
    for (;;) {
        if (!stop_sent && server.is_running()) {
            server.stop();
            stop_sent = true;
        }
        // This wait also paces the loop. Once the future is ready the thread has only its last
        // steps left, so the join is brief.
        if (service.finished.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
            service.thread.join();
            return true;
        }
        // Tested after the wait, so even a zero limit allows one stop request and 20 ms.
        if (Clock::now() >= deadline)
            break;
    }
    // Destroying a std::thread that is still joinable would call std::terminate.
    service.thread.detach();
    return false;
}

} // namespace gw::desktop
