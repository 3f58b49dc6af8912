#include "service/http/http_server.hpp"

#include "core/stop_request.hpp"
#include "runtime/solver_runtime.hpp"
#include "service/app/backend_log.hpp"
#include "service/app/build_info.hpp"
#include "service/http/body_limits.hpp"
#include "service/http/error_answers.hpp"
#include "service/http/memory_budget.hpp"
#include "service/http/request_body.hpp"
#include "service/http/static_files.hpp"
#include "text/utf8_text.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <cxxabi.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace gw::service {

namespace {

using Clock = std::chrono::steady_clock;

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// "/a/b%2Fc/" -> {"a", "b/c", ""}: segments of a raw path, each decoded on its own so that an
/// encoded "/" stays inside its segment.
std::vector<std::string> decoded_segments(std::string_view raw_path) {
    std::vector<std::string> segments;
    if (!raw_path.empty() && raw_path.front() == '/')
        raw_path.remove_prefix(1);
    std::size_t start = 0;
    for (;;) {
        const auto end = raw_path.find('/', start);
        segments.push_back(percent_decode(raw_path.substr(start, end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return segments;
}

std::vector<std::string> pattern_segments(std::string_view pattern) {
    std::vector<std::string> segments;
    if (!pattern.empty() && pattern.front() == '/')
        pattern.remove_prefix(1);
    std::size_t start = 0;
    for (;;) {
        const auto end = pattern.find('/', start);
        segments.emplace_back(pattern.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return segments;
}

bool is_parameter(const std::string &segment) {
    return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

/// The short name of an exception's type: "std::filesystem::__cxx11::filesystem_error" ->
/// "filesystem_error".
std::string short_type_name(const std::type_info *type) {
    if (!type)
        return "unknown";
    int status = 0;
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type->name();
    std::free(demangled);
    if (const auto bracket = name.find('<'); bracket != std::string::npos)
        name.erase(bracket);
    if (const auto colons = name.rfind("::"); colons != std::string::npos)
        name.erase(0, colons + 2);
    return name;
}

std::string one_line(std::string text) {
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

struct CompiledRoute {
    Route route;
    std::vector<std::string> segments;
};

/// The body length a request declares: nothing without a Content-Length or when it is no
/// number (the library refuses that itself); UINT64_MAX for a length beyond 64 bits.
std::optional<std::uint64_t> declared_length(const httplib::Request &req) {
    if (!req.has_header("Content-Length"))
        return std::nullopt;
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error == std::errc::result_out_of_range)
        return UINT64_MAX;
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return length;
}

const BodyLimit &limit_of(const httplib::Request &req) {
    return body_limit_for(req.method, req.path);
}

/// True when the request announces a body above its route's ceiling.
bool declares_too_large_body(const httplib::Request &req) {
    const auto length = declared_length(req);
    return length && *length > limit_of(req).max_body_bytes;
}

HttpResponse body_too_large(const BodyLimit &limit) {
    return HttpResponse::json({{"detail", "Request body is larger than the limit of " +
                                              std::to_string(limit.max_body_bytes) + " bytes"}},
                              413);
}

/// Runs each connection on a thread of its own, starting threads as connections need them, up
/// to `max_threads`; beyond that connections wait in order. The library's fixed pool let a few
/// clients that send their headers slowly hold every thread, so that nobody else was served.
class ConnectionPool final : public httplib::TaskQueue {
public:
    explicit ConnectionPool(std::size_t max_threads) : max_threads_(max_threads) {}

    void enqueue(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (idle_ < jobs_.size() && threads_.size() < max_threads_)
                threads_.emplace_back([this] { work(); });
        }
        wake_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // enqueue() and shutdown() are both called by the listening thread only.
        for (auto &thread : threads_)
            thread.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
                --idle_;
                if (jobs_.empty())
                    return; // stopping
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

/// What a connection is doing, for its deadline.
enum class Phase { headers, body, answer };

/// The stream of one connection, kept across its requests (bytes a client sent ahead stay
/// buffered for the next request). Each read or write waits at most kReadTimeoutSeconds for the
/// socket and never past the deadline of the connection's phase: the headers' total time, or a
/// minimum average rate for a body and an answer.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const ServerTimes &times,
                     const std::atomic<socket_t> &listening)
        : sock_(sock), times_(times), listening_(listening), buffer_(kBufferBytes) {}

    bool is_readable() const override { return buffer_at_ < buffer_end_ || wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT) && peer_reads(); }

    ssize_t read(char *ptr, size_t size) override {
        if (buffer_at_ == buffer_end_) {
            if (!wait(POLLIN))
                return -1;
            const ssize_t got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            if (got <= 0)
                return got;
            buffer_at_ = 0;
            buffer_end_ = static_cast<std::size_t>(got);
        }
        const std::size_t taken = std::min(size, buffer_end_ - buffer_at_);
        std::memcpy(ptr, buffer_.data() + buffer_at_, taken);
        buffer_at_ += taken;
        if (phase_ == Phase::body)
            phase_bytes_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char *ptr, size_t size) override {
        if (!wait(POLLOUT))
            return -1;
        const ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        if (sent > 0 && phase_ == Phase::answer)
            phase_bytes_ += static_cast<std::size_t>(sent);
        return sent;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            describe(address, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            describe(address, ip, port);
    }
    socket_t socket() const override { return sock_; }

    /// Starts `phase`: its deadline counts from now.
    void begin(Phase phase) {
        phase_ = phase;
        phase_start_ = Clock::now();
        phase_bytes_ = 0;
    }
    /// Moves the phase's deadline on by `waited`, time the server (not the client) took.
    void pause(Clock::duration waited) { phase_start_ += waited; }

    /// Begins the headers of the next request and waits for its first byte at most
    /// `keep_alive`; false when none came or the server stops.
    bool await_request(std::chrono::seconds keep_alive) {
        begin(Phase::headers);
        answered = false;
        if (buffer_at_ < buffer_end_)
            return true;
        return poll_until(POLLIN, phase_start_ + keep_alive);
    }

    /// Set by the frame when one of its own layers answered the request; an error answer
    /// without it is the library's own refusal.
    bool answered = false;
    /// Set to end the connection after the current answer.
    bool close_requested = false;

private:
    static constexpr std::size_t kBufferBytes = 64 * 1024;

    static int slice_ms(Clock::duration left) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return static_cast<int>(std::clamp<long long>(ms, 1, 100));
    }

    static void describe(const sockaddr_storage &address, std::string &ip, int &port) {
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    Clock::time_point deadline() const {
        if (phase_ == Phase::headers)
            return phase_start_ + times_.header_deadline;
        const auto due = std::chrono::microseconds(
            static_cast<std::int64_t>(phase_bytes_ * 1'000'000 / times_.min_bytes_per_second));
        return phase_start_ + times_.transfer_grace + due;
    }

    // Waits until the socket is ready for `events`; false past the wait for one step or the
    // phase's deadline, and, while headers are awaited, once the server stops.
    bool wait(short events) const {
        return poll_until(
            events, std::min(Clock::now() + std::chrono::seconds(kReadTimeoutSeconds), deadline()));
    }

    // Polls for `events` in short slices, so that a stopping server is seen; false at
    // `until`, on an error, and, while headers are awaited, once the server stops.
    bool poll_until(short events, Clock::time_point until) const {
        for (;;) {
            const auto now = Clock::now();
            if (now >= until)
                return false;
            if (phase_ == Phase::headers && listening_ == INVALID_SOCKET)
                return false;
            pollfd ready{sock_, events, 0};
            const int got = ::poll(&ready, 1, slice_ms(until - now));
            if (got > 0)
                return true;
            if (got < 0 && errno != EINTR)
                return false;
        }
    }

    // False once the client has closed its side (as the library's own stream checks).
    bool peer_reads() const {
        pollfd ready{sock_, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0)
            return true;
        char byte = 0;
        return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    const socket_t sock_;
    const ServerTimes &times_;
    const std::atomic<socket_t> &listening_;
    std::vector<char> buffer_;
    std::size_t buffer_at_ = 0;
    std::size_t buffer_end_ = 0;
    Phase phase_ = Phase::headers;
    Clock::time_point phase_start_ = Clock::now();
    std::size_t phase_bytes_ = 0;
};

/// The connection the current thread serves; handlers switch its phase.
thread_local ConnectionStream *t_connection = nullptr;

/// The library's server with the connection loop of our own: each connection runs on one
/// ConnectionStream, so that its requests keep to their deadlines.
class FrameServer final : public httplib::Server {
public:
    ServerTimes times;

    /// The library listens with a backlog of 5: a burst of connections (a page's, or slow
    /// clients') beyond it waits a second or more for the kernel to retry. Listening again on
    /// the bound socket widens it.
    void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

private:
    // The library's own loop, with the deadlines: wait for a request (keep-alive), serve it,
    // until the client or the server ends the connection.
    bool process_and_close_socket(socket_t sock) override {
        bool served = false;
        {
            ConnectionStream connection(sock, times, svr_sock_);
            t_connection = &connection;
            for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
                if (!connection.await_request(std::chrono::seconds(keep_alive_timeout_sec_)))
                    break;
                bool closed = false;
                served = process_request(connection, left == 1, closed, nullptr);
                if (!served || closed || connection.close_requested)
                    break;
            }
            t_connection = nullptr;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }
};

/// Sends the answer whole and then makes the library drop the connection: the unread body
/// that follows must not be taken for the next request on it. A content provider that reports
/// failure after writing everything is the library's only way to end a connection from a
/// handler.
void close_after_answer(httplib::Response &res) {
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    res.set_header("Connection", "close");
    res.set_content_provider(
        body->size(), type,
        [body](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            sink.write(body->data() + offset, length);
            return false;
        });
}

/// "127.0.0.1:{port}" or "localhost:{port}", letter case of the name ignored.
bool is_own_host(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    if (port <= 0 || host.size() <= suffix.size() ||
        host.substr(host.size() - suffix.size()) != suffix)
        return false;
    std::string name(host.substr(0, host.size() - suffix.size()));
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "127.0.0.1" || name == "localhost";
}

/// The first kUnsharedBodyBytes of every connection's body are read without a share: the body
/// budget proper is what is left of kBodyMemoryBudget when each connection holds that (twice).
constexpr std::size_t kUnsharedBodiesBytes = std::size_t{kMaxConnections} * 2 * kUnsharedBodyBytes;
constexpr std::size_t kSharedBodyBudget = kBodyMemoryBudget - kUnsharedBodiesBytes;
// The largest share fits beside every unshared body, so a share never waits on bodies that
// themselves wait for a share.
static_assert(2 * kModelBodyBytes <= kSharedBodyBudget);

/// Solver blocks kept when the idle service trims its memory: what it warms at start
/// (warm_solver_blocks), so that the next solve still finds them faulted in. The heap is
/// trimmed whole: the part the process runtime warms lies at its bottom and is asked for on
/// huge pages, and the kernel fills such ranges in again on its own (it collapses a 2 MiB
/// range with a single page left into a huge page), so keeping a free top as well would hold
/// that much twice.
constexpr std::size_t kIdleSolverKeptBytes = std::size_t{192} << 20;
/// How long the service must have been idle before it trims its heap.
constexpr auto kIdleBeforeTrim = std::chrono::seconds(1);
/// The resident level at start is taken at the first idle moment this long after start, once
/// the start-up warming is done.
constexpr auto kSettleAfterStart = std::chrono::seconds(10);
constexpr auto kWatchInterval = std::chrono::milliseconds(100);

std::size_t resident_bytes() {
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int got = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return got == 2 ? static_cast<std::size_t>(resident) *
                          static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))
                    : 0;
}

/// True once the client has closed its side of `fd` (or the connection broke).
bool peer_closed(int fd) {
    pollfd ready{fd, POLLRDHUP, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool is_health(const httplib::Request &req) { return req.path == "/api/health"; }

} // namespace

struct APIServer::Impl {
    /// A request whose work the watchdog may stop: its connection, its flag and its deadline.
    struct Watched {
        int fd;
        gw::StopFlag flag;
        Clock::time_point deadline;
    };

    /// Registers the current request with the watchdog and installs its stop flag on this
    /// thread while it lives.
    class RequestWatch {
    public:
        RequestWatch(Impl &impl, const httplib::Request &req)
            : impl_(impl), budget_(impl.time_budget_of(req)),
              counts_(!is_health(req)), entry_{t_connection ? t_connection->socket() : -1,
                                               {},
                                               Clock::now() + budget_},
              scope_(&entry_.flag), outer_(std::exchange(t_watch, this)) {
            std::lock_guard lock(impl_.watch_mutex);
            impl_.watched.push_back(&entry_);
            if (counts_)
                ++impl_.busy;
        }
        ~RequestWatch() {
            t_watch = outer_;
            std::lock_guard lock(impl_.watch_mutex);
            std::erase(impl_.watched, &entry_);
            if (counts_) {
                --impl_.busy;
                impl_.last_done = Clock::now();
                impl_.trimmed = false;
            }
        }
        RequestWatch(const RequestWatch &) = delete;
        RequestWatch &operator=(const RequestWatch &) = delete;

        std::chrono::milliseconds budget() const { return budget_; }

        /// The watch of the request the current thread serves, if any.
        static inline thread_local RequestWatch *t_watch = nullptr;

    private:
        Impl &impl_;
        const std::chrono::milliseconds budget_;
        const bool counts_;
        Watched entry_;
        gw::StopScope scope_;
        RequestWatch *outer_;
    };

    ServiceContext &context;
    std::vector<CompiledRoute> routes;
    FrameServer server;
    std::atomic<int> port{-1};
    std::thread thread;
    MemoryBudget body_budget{kSharedBodyBudget};

    std::mutex watch_mutex;
    std::condition_variable watch_wake;
    std::vector<Watched *> watched;
    int busy = 0;                  // requests in their handlers, /api/health aside
    Clock::time_point last_done{}; // when the last of them ended
    bool trimmed = true;           // nothing ran since the last trim
    bool watch_stopping = false;
    const Clock::time_point serving_since = Clock::now();
    std::optional<std::size_t> resident_at_start;
    std::thread watchdog;

    std::chrono::milliseconds time_budget_of(const httplib::Request &req) const {
        std::chrono::milliseconds budget = limit_of(req).time_budget;
        if (server.times.time_budget_cap.count() > 0)
            budget = std::min(budget, server.times.time_budget_cap);
        return budget;
    }

    // The watchdog: raises the stop flags of requests whose client went away or whose time
    // ran out, trims the heap once the service is idle, and counts what stays resident.
    void watch() {
        pthread_setname_np(pthread_self(), "gorewright-watch");
        std::unique_lock lock(watch_mutex);
        while (!watch_stopping) {
            watch_wake.wait_for(lock, kWatchInterval);
            const auto now = Clock::now();
            for (Watched *entry : watched) {
                if (entry->fd >= 0 && peer_closed(entry->fd))
                    entry->flag.raise(gw::StopReason::abandoned);
                if (now >= entry->deadline)
                    entry->flag.raise(gw::StopReason::out_of_time);
            }
            const bool idle = busy == 0 && now - last_done >= kIdleBeforeTrim;
            const bool trim = idle && !trimmed;
            if (trim)
                trimmed = true;
            lock.unlock();
            if (trim) {
                malloc_trim(0);
                gw::trim_kept_solver_blocks(kIdleSolverKeptBytes);
            }
            count_kept_memory(idle && now - serving_since >= kSettleAfterStart);
            lock.lock();
        }
    }

    // What is resident above the level at start and not held by any share stays out of the
    // work budget: a service that kept memory lets fewer requests compute at once.
    void count_kept_memory(bool settled_and_idle) {
        if (!resident_at_start) {
            if (settled_and_idle)
                resident_at_start = resident_bytes();
            return;
        }
        const std::size_t resident = resident_bytes();
        const std::size_t above = resident > *resident_at_start ? resident - *resident_at_start : 0;
        const std::size_t held = body_budget.in_use() + context.work_budget.in_use();
        context.work_budget.set_kept(above > held ? above - held : 0);
    }

    /// A request refused for its Host or its Origin, before anything of its body is read.
    bool refused_before_body(const httplib::Request &req) const {
        if (req.get_header_value_count("Host") != 1 ||
            !is_own_host(req.get_header_value("Host"), port.load()))
            return true;
        const bool safe_method =
            req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
        return !safe_method && req.has_header("Origin") &&
               !is_allowed_origin(req.get_header_value("Origin"));
    }

    ~Impl() {
        {
            std::lock_guard lock(watch_mutex);
            watch_stopping = true;
        }
        watch_wake.notify_all();
        if (watchdog.joinable())
            watchdog.join();
    }

    Impl(ServiceContext &ctx, std::vector<Route> route_list) : context(ctx) {
        for (auto &route : route_list) {
            auto segments = pattern_segments(route.pattern);
            routes.push_back({std::move(route), std::move(segments)});
        }
        server.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };
        server.set_payload_max_length(kMaxRequestBytes);
        server.set_read_timeout(kReadTimeoutSeconds, 0);
        server.set_write_timeout(kReadTimeoutSeconds, 0);
        server.set_keep_alive_max_count(100);
        // An idle keep-alive connection holds a worker until this runs out, and stop() waits
        // for the workers: keep it short so that the service stops within the launcher's wait.
        server.set_keep_alive_timeout(2);
        server.set_tcp_nodelay(true);
        // The library's default adds SO_REUSEPORT, which lets a second process bind a port that
        // is already serving and share its connections; a busy port must fail to bind.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        const auto handler = [this](const httplib::Request &req, httplib::Response &res) {
            handle(req, res);
        };
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);
        server.Patch(".*", handler);
        server.Delete(".*", handler);
        server.Options(".*", handler);
        // A request with a body comes here instead, before its body is read.
        const auto body_handler = [this](const httplib::Request &req, httplib::Response &res,
                                         const httplib::ContentReader &reader) {
            read_body_and_handle(req, res, reader);
        };
        server.Post(".*", body_handler);
        server.Put(".*", body_handler);
        server.Patch(".*", body_handler);
        server.Delete(".*", body_handler);
        // Runs before the body is read. A POST without Content-Length (curl -X POST with no
        // data) has no body; the library would refuse it with a bare 400 before any layer sees
        // it. A body declared larger than the limit is refused at once: the library would first
        // read and discard it, waiting out its read timeout for a client that never sends it.
        server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            if (t_connection)
                t_connection->begin(Phase::body);
            // Range headers are ignored: the library would cut the body of our whole answer
            // and leave its status 200.
            const_cast<httplib::Request &>(req).ranges.clear();
            // A page of another site must not make the service read (or wait to read) a body
            // it refuses anyway.
            const bool has_body =
                declared_length(req).value_or(0) > 0 || req.has_header("Transfer-Encoding");
            if (declares_too_large_body(req) || (has_body && refused_before_body(req))) {
                handle(req, res);
                close_after_answer(res);
                return httplib::Server::HandlerResponse::Handled;
            }
            const bool sends_body = req.method == "POST" || req.method == "PUT" ||
                                    req.method == "PATCH" || req.method == "DELETE";
            // The library would read a chunked body of any other method whole, unbounded.
            if (!sends_body && req.has_header("Transfer-Encoding")) {
                answer_directly(
                    req, res,
                    HttpResponse::json({{"detail", req.method + " requests take no chunked body"}},
                                       400));
                close_after_answer(res);
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!sends_body || req.has_header("Content-Length") ||
                req.has_header("Transfer-Encoding"))
                return httplib::Server::HandlerResponse::Unhandled;
            handle(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });
        // A client that asks before sending its body (curl does for large ones) is told no
        // instead of "100 Continue".
        server.set_expect_100_continue_handler(
            [this](const httplib::Request &req, httplib::Response &res) {
                if (!declares_too_large_body(req) && !refused_before_body(req))
                    return 100;
                handle(req, res);
                close_after_answer(res);
                return res.status;
            });
        // The library's own refusals (a request line or headers it cannot read, or that did not
        // come in time) come before any handler, with any body unread: they get a "detail" and
        // the connection ends after them. A Range header it cannot read is ignored as any
        // other: the request is served whole.
        server.set_error_handler(httplib::Server::HandlerWithResponse(
            [this](const httplib::Request &req, httplib::Response &res) {
                if (!t_connection || t_connection->answered)
                    return httplib::Server::HandlerResponse::Unhandled;
                t_connection->close_requested = true;
                if (res.status >= 500)
                    return httplib::Server::HandlerResponse::Unhandled;
                const_cast<httplib::Request &>(req).ranges.clear();
                if (res.status == 416 && (req.method == "GET" || req.method == "HEAD")) {
                    handle(req, res);
                    return httplib::Server::HandlerResponse::Handled;
                }
                const char *detail = res.status == 414   ? "Request target is too long"
                                     : res.status == 416 ? "Range header could not be read"
                                                         : "Request could not be read";
                const HttpResponse refusal = HttpResponse::json({{"detail", detail}}, res.status);
                res.set_content(refusal.body, refusal.content_type.c_str());
                return httplib::Server::HandlerResponse::Handled;
            }));
        watchdog = std::thread([this] { watch(); });
        // handle() catches everything itself; this only keeps a stray failure from leaking the
        // library's own answer.
        server.set_exception_handler(
            [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
                res.status = 500;
                res.set_content("Internal Server Error", "text/plain; charset=utf-8");
            });
    }

    bool is_allowed_origin(const std::string &origin) const {
        const int bound = port.load();
        if (bound <= 0)
            return false;
        const std::string suffix = ":" + std::to_string(bound);
        return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
    }

    void handle(const httplib::Request &const_req, httplib::Response &res);
    void read_body_and_handle(const httplib::Request &const_req, httplib::Response &res,
                              const httplib::ContentReader &reader);
    void answer_directly(const httplib::Request &req, httplib::Response &res,
                         const HttpResponse &response);
    HttpResponse host_layer(httplib::Request &req, HttpRequest &request);
    HttpResponse cross_origin_layer(httplib::Request &req, HttpRequest &request);
    HttpResponse error_layer(httplib::Request &req, HttpRequest &request);
    HttpResponse route(httplib::Request &req, HttpRequest &request);
};

void APIServer::Impl::handle(const httplib::Request &const_req, httplib::Response &res) {
    const auto started = Clock::now();
    // The library hands the request as const, but it is the connection's own object and is not
    // used again after this handler: bodies and uploads are moved out instead of copied.
    auto &req = const_cast<httplib::Request &>(const_req);
    // Compressing answers on the loopback only costs time (the library would pick brotli at its
    // slowest setting for large JSON answers).
    req.headers.erase("Accept-Encoding");

    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto &[name, value] : req.headers)
        request.headers.emplace(name, value);
    if (t_connection)
        t_connection->answered = true;
    // A request with a body is watched from the moment its body is in; any other from here.
    std::optional<RequestWatch> watch;
    if (!RequestWatch::t_watch)
        watch.emplace(*this, req);

    auto elapsed_ms = [&started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)
            .count();
    };
    HttpResponse response;
    try {
        response = host_layer(req, request);
    } catch (...) {
        std::string message;
        try {
            throw;
        } catch (const std::exception &e) {
            message = e.what();
        } catch (...) {
        }
        backend_log(context.paths.backend_log,
                    "REQUEST crashed method=" + request.method + " path=" +
                        valid_utf8(request.path) + " durationMs=" + std::to_string(elapsed_ms()) +
                        " error=" + short_type_name(abi::__cxa_current_exception_type()) + ": " +
                        one_line(valid_utf8(message)));
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain; charset=utf-8");
        if (t_connection)
            t_connection->begin(Phase::answer);
        return;
    }
    const auto duration = elapsed_ms();

    res.status = response.status;
    for (const auto &[name, value] : response.headers)
        res.set_header(name, value);
    if (!response.body.empty() || (response.status != 304 && response.status != 204))
        res.set_header("Content-Type", response.content_type);
    // The library would claim byte ranges for HEAD; they are not served.
    if (request.method == "HEAD")
        res.set_header("Accept-Ranges", "none");
    res.body = std::move(response.body);
    if (t_connection)
        t_connection->begin(Phase::answer);

    if (request.path.rfind("/api/", 0) == 0 && request.path != "/api/health")
        backend_log(context.paths.backend_log, "REQUEST method=" + request.method +
                                                   " path=" + valid_utf8(request.path) +
                                                   " status=" + std::to_string(response.status) +
                                                   " durationMs=" + std::to_string(duration));
}

// Reads the body of a POST, PUT, PATCH or DELETE itself, so that it is counted as it comes (a
// chunked body declares no length) and cut off at its route's ceiling, and so that the request
// holds its memory shares while its body is read and handled. The body share is taken once the
// first kUnsharedBodyBytes are in: a client that trickles its body holds none.
void APIServer::Impl::read_body_and_handle(const httplib::Request &const_req,
                                           httplib::Response &res,
                                           const httplib::ContentReader &reader) {
    auto &req = const_cast<httplib::Request &>(const_req);
    const BodyLimit &limit = limit_of(req);
    const std::uint64_t expected = declared_length(req).value_or(limit.max_body_bytes);
    MemoryBudget::Share body_share;
    bool shared = expected <= kUnsharedBodyBytes;
    std::string *target = nullptr; // the string that takes nearly the whole body
    bool target_reserved = false;

    std::uint64_t received = 0;
    bool over = false;
    const auto count = [&](std::size_t bytes) {
        received += bytes;
        over = received > limit.max_body_bytes;
        if (over)
            return false;
        if (!shared && received > kUnsharedBodyBytes) {
            const auto asked = Clock::now();
            body_share = body_budget.reserve(static_cast<std::size_t>(2 * expected));
            if (t_connection)
                t_connection->pause(Clock::now() - asked); // the client did not make us wait
            shared = true;
        }
        // One allocation instead of doubling, once the memory is ours.
        if (shared && target && !target_reserved && expected <= limit.max_body_bytes) {
            target->reserve(static_cast<std::size_t>(expected));
            target_reserved = true;
        }
        return true;
    };
    bool read = false;
    if (req.is_multipart_form_data()) {
        httplib::MultipartFormDataMap::iterator part;
        read = reader(
            [&](const httplib::MultipartFormData &header) {
                part = req.files.emplace(header.name, header);
                if (!target && header.name == "file")
                    target = &part->second.content;
                return true;
            },
            [&](const char *data, std::size_t size) {
                if (!count(size))
                    return false;
                part->second.content.append(data, size);
                return true;
            });
    } else {
        target = &req.body;
        read = reader([&](const char *data, std::size_t size) {
            if (!count(size))
                return false;
            req.body.append(data, size);
            return true;
        });
    }
    if (over) {
        req.body = std::string();
        req.files.clear();
        answer_directly(req, res, body_too_large(limit));
        close_after_answer(res);
        return;
    }
    if (!read) {
        answer_directly(req, res,
                        HttpResponse::json({{"detail", "Request body could not be read"}}, 400));
        close_after_answer(res);
        return;
    }
    RequestWatch watch(*this, req);
    try {
        MemoryBudget::Share work_share;
        if (limit.work_bytes_per_body_byte > 0)
            work_share = context.work_budget.reserve(static_cast<std::size_t>(received) *
                                                     limit.work_bytes_per_body_byte);
        handle(req, res);
    } catch (const gw::WorkStopped &stopped) {
        // Stopped while it waited for its work share.
        answer_directly(req, res, *known_error_answer(stopped, watch.budget()));
    }
}

// A refusal that no layer needs to see: answered and logged as handle() would.
void APIServer::Impl::answer_directly(const httplib::Request &req, httplib::Response &res,
                                      const HttpResponse &response) {
    res.status = response.status;
    for (const auto &[name, value] : response.headers)
        res.set_header(name, value);
    res.set_content(response.body, response.content_type.c_str());
    if (t_connection) {
        t_connection->answered = true;
        t_connection->begin(Phase::answer);
    }
    if (req.path.rfind("/api/", 0) == 0)
        backend_log(context.paths.backend_log,
                    "REQUEST method=" + req.method + " path=" + valid_utf8(req.path) +
                        " status=" + std::to_string(response.status) + " durationMs=0");
}

// A page on any web site can point its own host name at 127.0.0.1 (DNS rebinding) and then
// read the service as a same-origin page; the Host header still names that site. Only the
// names under which the service itself is reached are served.
HttpResponse APIServer::Impl::host_layer(httplib::Request &req, HttpRequest &request) {
    const bool one_host = req.get_header_value_count("Host") == 1;
    if (!one_host || !is_own_host(req.get_header_value("Host"), port.load())) {
        const std::string own = std::to_string(port.load());
        const std::string message =
            "Request refused: the Host header must be 127.0.0.1:" + own + " or localhost:" + own;
        return HttpResponse::json({{"detail", message}}, 400);
    }
    return cross_origin_layer(req, request);
}

HttpResponse APIServer::Impl::cross_origin_layer(httplib::Request &req, HttpRequest &request) {
    const auto origin = find_header(request, "Origin");
    const bool allowed = origin && is_allowed_origin(*origin);
    if (request.method == "OPTIONS" && origin &&
        find_header(request, "Access-Control-Request-Method")) {
        HttpResponse preflight;
        preflight.content_type = "text/plain; charset=utf-8";
        preflight.headers.emplace_back("Vary", "Origin");
        if (!allowed) {
            preflight.status = 400;
            preflight.body = "Disallowed CORS origin";
            return preflight;
        }
        preflight.body = "OK";
        preflight.headers.emplace_back("Access-Control-Allow-Origin", *origin);
        preflight.headers.emplace_back("Access-Control-Allow-Credentials", "true");
        preflight.headers.emplace_back("Access-Control-Allow-Methods",
                                       "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
        if (const auto asked = find_header(request, "Access-Control-Request-Headers"))
            preflight.headers.emplace_back("Access-Control-Allow-Headers", *asked);
        preflight.headers.emplace_back("Access-Control-Max-Age", "600");
        return preflight;
    }
    // A page from another origin may still send "simple" requests (a form post, a text/plain
    // body) without a preflight; it could not read the answer, but the request would act. Any
    // request that can change something is refused when a browser names a foreign origin.
    const bool safe_method =
        request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS";
    if (origin && !allowed && !safe_method) {
        HttpResponse refused =
            HttpResponse::json({{"detail", "Cross-origin request refused"}}, 403);
        refused.headers.emplace_back("Vary", "Origin");
        return refused;
    }
    HttpResponse response = error_layer(req, request);
    if (origin)
        response.headers.emplace_back("Vary", "Origin");
    if (allowed) {
        response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
        response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
    }
    return response;
}

HttpResponse APIServer::Impl::error_layer(httplib::Request &req, HttpRequest &request) {
    try {
        return route(req, request);
    } catch (const std::exception &e) {
        const auto *watch = RequestWatch::t_watch;
        if (auto answer =
                known_error_answer(e, watch ? watch->budget() : std::chrono::milliseconds{}))
            return std::move(*answer);
        throw; // handle() logs it as a crash
    }
}

HttpResponse APIServer::Impl::route(httplib::Request &req, HttpRequest &request) {
    if (declares_too_large_body(req))
        return body_too_large(limit_of(req));
    const bool reads = request.method == "GET" || request.method == "HEAD";
    if (reads && request.path.rfind("/static/", 0) == 0)
        return serve_static_file(context.paths.static_dir, request.path.substr(8), request);

    const std::string_view target(req.target);
    const auto segments = decoded_segments(target.substr(0, target.find('?')));
    const std::string wanted = request.method == "HEAD" ? "GET" : request.method;
    const CompiledRoute *found = nullptr;
    std::string allowed_methods;
    for (const auto &candidate : routes) {
        if (candidate.segments.size() != segments.size())
            continue;
        std::map<std::string, std::string> params;
        bool match = true;
        for (std::size_t i = 0; i < segments.size() && match; ++i) {
            const auto &part = candidate.segments[i];
            if (is_parameter(part)) {
                match = !segments[i].empty();
                params[part.substr(1, part.size() - 2)] = segments[i];
            } else {
                match = part == segments[i];
            }
        }
        if (!match)
            continue;
        if (candidate.route.method != wanted) {
            allowed_methods += (allowed_methods.empty() ? "" : ", ") + candidate.route.method;
            continue;
        }
        found = &candidate;
        request.path_params = std::move(params);
        break;
    }
    if (!found) {
        if (allowed_methods.empty())
            return HttpResponse::json({{"detail", "Not Found"}}, 404);
        auto refused = HttpResponse::json({{"detail", "Method Not Allowed"}}, 405);
        refused.headers.emplace_back("Allow", allowed_methods);
        return refused;
    }

    switch (found->route.body) {
    case BodyKind::none:
        request.body = std::move(req.body);
        break;
    case BodyKind::json_object:
    case BodyKind::optional_json: {
        request.body = std::move(req.body);
        const bool optional = found->route.body == BodyKind::optional_json;
        if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
            if (!optional)
                return unprocessable("missing", {"body"}, "Field required");
            request.json = nullptr;
            break;
        }
        request.json = parse_json_text(request.body);
        if (request.json.is_discarded())
            return unprocessable("json_invalid", {"body"}, "JSON decode error");
        if (!request.json.is_object() && !(optional && request.json.is_null()))
            return unprocessable("dict_type", {"body"}, "Input should be a valid dictionary");
        break;
    }
    case BodyKind::multipart_file: {
        const auto file = req.files.find("file");
        if (!req.is_multipart_form_data() || file == req.files.end())
            return unprocessable("missing", {"body", "file"}, "Field required");
        request.upload = Upload{file->second.filename, std::move(file->second.content)};
        break;
    }
    }
    return found->route.handler(request);
}

APIServer::APIServer(ServiceContext &context, std::vector<Route> routes)
    : impl_(std::make_unique<Impl>(context, std::move(routes))) {}

APIServer::~APIServer() { stop(); }

void APIServer::set_times(const ServerTimes &times) { impl_->server.times = times; }

int APIServer::bind(int port) {
    int bound = -1;
    if (port == 0)
        bound = impl_->server.bind_to_any_port("127.0.0.1");
    else if (impl_->server.bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0)
        throw std::runtime_error("Could not bind 127.0.0.1:" + std::to_string(port));
    impl_->server.widen_backlog();
    impl_->port = bound;
    return bound;
}

void APIServer::serve() {
    if (impl_->port.load() < 0)
        bind(0);
    backend_log(impl_->context.paths.backend_log, startup_banner(impl_->context.paths));
    impl_->server.listen_after_bind();
}

void APIServer::start() {
    if (impl_->port.load() < 0)
        bind(0);
    impl_->thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "gorewright-api");
        serve();
    });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!impl_->server.is_running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void APIServer::stop() {
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

bool APIServer::is_running() const { return impl_->server.is_running(); }

int APIServer::port() const { return impl_->port.load(); }

std::string APIServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

} // namespace gw::service
