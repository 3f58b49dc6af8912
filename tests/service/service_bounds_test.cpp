// The service's bounds: body ceilings, memory budgets, slow clients, the kept debug dumps, and
// folders that fail under a running service.

#include "service_fixture.hpp"

#include "core/stop_request.hpp"
#include "service/http/body_limits.hpp"
#include "service/http/memory_budget.hpp"
#include "service/unwrap/unwrap_dump.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

const json kTriangle = {{"vertices", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}}, {"faces", {{0, 1, 2}}}};

/// A loopback connection that stays open until destroyed.
struct OpenSocket {
    int fd = -1;
    explicit OpenSocket(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{30, 0}; // a fail-safe, not a measure
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~OpenSocket() {
        if (fd >= 0)
            ::close(fd);
    }
    OpenSocket(const OpenSocket &) = delete;
    OpenSocket &operator=(const OpenSocket &) = delete;
    bool send_text(const std::string &text) const {
        return fd >= 0 && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(text.size());
    }
    /// True once the server has answered or closed the connection (waits at most `ms`).
    bool ended_by_server(int ms) const {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, ms) > 0;
    }
    std::string receive_all() const {
        std::string answer;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return answer;
            answer.append(chunk, static_cast<std::size_t>(got));
        }
    }
};

} // namespace

TEST(BodyLimits, EachRouteHasTheCeilingOfWhatItTakes) {
    const struct {
        const char *method;
        const char *path;
        std::size_t max_bytes;
        bool takes_work_budget;
    } cases[] = {
        {"POST", "/api/unwrap-pattern", kGeometryBodyBytes, true},
        {"POST", "/api/cut-pattern-mesh", kGeometryBodyBytes, true},
        {"POST", "/api/pattern-risk", kGeometryBodyBytes, true},
        {"POST", "/api/suggest-dart", kGeometryBodyBytes, true},
        {"POST", "/api/export-pattern", kGeometryBodyBytes, true},
        {"POST", "/api/upload-stl", kModelBodyBytes, true},
        {"POST", "/api/open-project", kModelBodyBytes, true},
        {"POST", "/api/save-project", kSaveBodyBytes, false},
        {"POST", "/api/models/abc/scale-preview", kSmallBodyBytes, false},
        {"GET", "/api/unwrap-pattern", kSmallBodyBytes, false},
        {"POST", "/api/unwrap-pattern/more", kSmallBodyBytes, false},
    };
    for (const auto &c : cases) {
        const BodyLimit &limit = body_limit_for(c.method, c.path);
        EXPECT_EQ(limit.max_body_bytes, c.max_bytes) << c.method << " " << c.path;
        EXPECT_EQ(limit.work_bytes_per_body_byte > 0, c.takes_work_budget) << c.path;
        // Every route's work is bounded in time, with room for its largest honest requests.
        EXPECT_GE(limit.time_budget, std::chrono::seconds(60)) << c.path;
        EXPECT_LE(limit.time_budget, std::chrono::seconds(300)) << c.path;
    }
    // Sixteen of the largest geometry requests cannot hold more than the budgets allow.
    EXPECT_LE(kBodyMemoryBudget + kWorkMemoryBudget, std::size_t{12} * kGiB);
}

TEST(MemoryBudget, SharesWaitForEachOtherAndComeBack) {
    MemoryBudget budget(100);
    auto whole = budget.reserve(500); // more than the budget: clamped, runs alone
    EXPECT_EQ(whole.bytes(), 100u);
    EXPECT_EQ(budget.reserve(0).bytes(), 0u); // nothing asked, nothing waited for
    auto waiting = std::async(std::launch::async, [&budget] { return budget.reserve(60).bytes(); });
    EXPECT_EQ(budget.in_use(), 100u);
    whole = MemoryBudget::Share();
    EXPECT_EQ(waiting.get(), 60u);
    EXPECT_EQ(budget.in_use(), 0u); // the share of the finished task came back
}

// Memory the process kept narrows what shares may hold, but one share always gets in; a wait
// ends once the waiting request is stopped.
TEST(MemoryBudget, KeptMemoryNarrowsTheSharesAndStoppedWaitsEnd) {
    MemoryBudget budget(100);
    budget.set_kept(70);
    EXPECT_EQ(budget.reserve(90).bytes(), 90u); // nothing else held: it runs
    const auto held = budget.reserve(10);
    gw::StopFlag flag;
    auto waiting = std::async(std::launch::async, [&] {
        gw::StopScope scope(&flag);
        try {
            return static_cast<int>(budget.reserve(25).bytes());
        } catch (const gw::WorkStopped &) {
            return -1;
        }
    });
    // 10 held + 70 kept + 25 do not fit.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    flag.raise(gw::StopReason::out_of_time);
    EXPECT_EQ(waiting.get(), -1);
    budget.set_kept(0);
    EXPECT_EQ(budget.reserve(90).bytes(), 90u);
}

class BoundsTest : public ServiceTest {};

// A body larger than its route takes is refused before any of it is sent, with the route's own
// ceiling in the "detail", and the service goes on answering.
TEST_F(BoundsTest, DeclaredBodyOverTheRouteCeilingIsRefusedAtOnce) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    const struct {
        const char *path;
        std::size_t ceiling;
    } cases[] = {
        {"/api/unwrap-pattern", kGeometryBodyBytes},
        {"/api/pattern-risk", kGeometryBodyBytes},
        {"/api/save-project", kSaveBodyBytes},
        {"/api/models/abc/scale-preview", kSmallBodyBytes},
    };
    for (const auto &c : cases) {
        const std::string answer = raw_exchange(
            server->port(), std::string("POST ") + c.path + " HTTP/1.1\r\n" + host +
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(c.ceiling + 1) + "\r\n\r\n{\"vertices\": [");
        ASSERT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << c.path << "\n" << answer;
        EXPECT_EQ(json::parse(raw_body(answer))["detail"],
                  "Request body is larger than the limit of " + std::to_string(c.ceiling) +
                      " bytes")
            << c.path;
    }
    EXPECT_TRUE(
        has_line(log_text(), "[*] REQUEST method=POST path=/api/save-project status=413 *"));
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

// A chunked body declares no length: it is counted as it comes and cut off at the ceiling.
TEST_F(BoundsTest, ChunkedBodyIsCutOffAtTheCeiling) {
    OpenSocket sock(server->port());
    ASSERT_TRUE(sock.send_text("POST /api/models/abc/scale-preview HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(server->port()) +
                               "\r\nContent-Type: application/json\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    // Up to twice the ceiling: the service stops reading and answers after the first.
    for (std::size_t sent = 0; sent < 2 * kSmallBodyBytes; sent += 0x10000)
        if (!sock.send_text(chunk))
            break;
    const std::string answer = sock.receive_all();
    ASSERT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(raw_body(answer).find(std::to_string(kSmallBodyBytes)), std::string::npos);
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

// A body of one-digit numbers in a shape no region has would cost far more to read as a value
// tree than it weighs; past the value bound it is refused instead of being read on.
TEST_F(BoundsTest, RegionBodyWithATreeTooLargeIsRefused) {
    std::string body = "{\"vertices\": [0";
    body.reserve(2 * kMaxRegionTreeValues + 64);
    for (std::size_t i = 0; i < kMaxRegionTreeValues; ++i)
        body += ",0";
    body += "], \"faces\": [[0, 1, 2]]}";
    for (const char *path : {"/api/unwrap-pattern", "/api/suggest-dart", "/api/cut-pattern-mesh"}) {
        const auto res = client->Post(path, body, "application/json");
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 413) << path;
        EXPECT_NE(json::parse(res->body)["detail"].get<std::string>().find("JSON values"),
                  std::string::npos);
    }
    // A small body of the same wrong shape keeps its usual answer.
    const auto small =
        client->Post("/api/unwrap-pattern", R"({"vertices": [0, 0, 0], "faces": [[0, 1, 2]]})",
                     "application/json");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 400);
}

// Clients that open connections and trickle their headers each hold a thread; the others are
// still served, also when there are more of them than a page ever opens.
TEST_F(BoundsTest, SlowClientsDoNotStallOthers) {
    std::mutex mutex;
    std::vector<std::unique_ptr<OpenSocket>> slow;
    // A byte now and then to each, well within the wait for the next one.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            {
                std::lock_guard lock(mutex);
                for (const auto &sock : slow)
                    sock->send_text("o");
            }
            for (int i = 0; i < 10 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    for (int i = 0; i < 100; ++i) {
        auto sock = std::make_unique<OpenSocket>(server->port());
        EXPECT_TRUE(sock->send_text("GET /api/health HTTP/1.1\r\nHo"));
        std::lock_guard lock(mutex);
        slow.push_back(std::move(sock));
    }
    httplib::Client own("127.0.0.1", server->port());
    own.set_connection_timeout(2);
    own.set_read_timeout(2); // a failure bound, not a measure
    for (int i = 0; i < 3; ++i) {
        const auto res = own.Get("/api/health");
        EXPECT_TRUE(res && res->status == 200) << "no answer while slow clients hold connections";
    }
    done = true;
    trickle.join();
}

// A client that trickles its headers or its body, each byte well within the wait for the next
// one, is dropped once the request's total deadline passes.
TEST_F(BoundsTest, TricklingClientsAreDroppedAtTheirDeadline) {
    APIServer quick(*context, all_routes(*context));
    ServerTimes times;
    times.header_deadline = std::chrono::milliseconds(1000);
    times.transfer_grace = std::chrono::milliseconds(1000);
    quick.set_times(times);
    quick.start();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(quick.port()) + "\r\n";
    const struct {
        const char *name;
        std::string sent_whole; // sent at once
        std::string trickled;   // then one byte every 100 ms
    } cases[] = {
        {"headers", "", "GET /api/health HTTP/1.1\r\n" + host + "X-Padding: 0123456789\r\n\r\n"},
        {"body",
         "POST /api/save-project HTTP/1.1\r\n" + host +
             "Content-Type: application/json\r\nContent-Length: 60\r\n\r\n",
         "{\"model_id\": \"x\", \"workspace\": {\"padding\": \"0123456789012345\"}}"},
    };
    for (const auto &c : cases) {
        OpenSocket sock(quick.port());
        ASSERT_TRUE(sock.send_text(c.sent_whole)) << c.name;
        const auto started = std::chrono::steady_clock::now();
        bool dropped = false;
        for (const char byte : c.trickled) {
            if (sock.ended_by_server(100) || !sock.send_text(std::string(1, byte))) {
                dropped = true;
                break;
            }
        }
        // Dropped with a refusal that says so, or closed.
        const std::string answer = sock.receive_all();
        if (!answer.empty()) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << c.name << ": " << answer;
            EXPECT_TRUE(json::parse(raw_body(answer))["detail"].is_string()) << answer;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(dropped) << c.name << ": the whole request was taken after " << seconds << " s";
        EXPECT_LT(seconds, 3.0) << c.name;
    }
    EXPECT_EQ(httplib::Client("127.0.0.1", quick.port()).Get("/api/health")->status, 200);
}

// Uploads that declare the largest bodies and then trickle hold no body share: other requests
// with bodies are served beside them.
TEST_F(BoundsTest, TricklingUploadsDoNotStallOtherBodies) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    std::vector<std::unique_ptr<OpenSocket>> uploads;
    for (const std::size_t declared : {kModelBodyBytes, kModelBodyBytes / 2}) {
        uploads.push_back(std::make_unique<OpenSocket>(server->port()));
        ASSERT_TRUE(uploads.back()->send_text(
            "POST /api/upload-stl HTTP/1.1\r\n" + host +
            "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(declared) + "\r\n\r\n--b\r\nContent-Disposition: form-data; "));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // both are being read
    httplib::Client own("127.0.0.1", server->port());
    own.set_read_timeout(3); // a failure bound, not a measure
    // A small body, and one past the unshared first MiB.
    std::string padded = kTriangle.dump();
    padded.insert(padded.size() - 1, std::string(2 * kMiB, ' '));
    for (const std::string &body : {kTriangle.dump(), padded}) {
        const auto res = own.Post("/api/unwrap-pattern", body, "application/json");
        ASSERT_TRUE(res) << "a " << body.size() << "-byte unwrap waited behind the uploads";
        EXPECT_EQ(res->status, 200) << res->body.substr(0, 200);
    }
}

// The Host and Origin of a request are checked before its body is read or any memory waited
// for: a foreign page's largest body is refused at once, without being sent.
TEST_F(BoundsTest, ForeignRequestsAreRefusedBeforeTheirBody) {
    const std::string port = std::to_string(server->port());
    const std::string head = "POST /api/unwrap-pattern HTTP/1.1\r\nContent-Type: text/plain\r\n"
                             "Content-Length: " +
                             std::to_string(kGeometryBodyBytes) + "\r\n";
    const struct {
        std::string headers;
        const char *status;
    } cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://attacker.example\r\n", "HTTP/1.1 403"},
        {"Host: attacker.example:" + port + "\r\n", "HTTP/1.1 400"},
    };
    for (const auto &c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = raw_exchange(server->port(), head + c.headers + "\r\n{");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
        EXPECT_TRUE(json::parse(raw_body(answer))["detail"].is_string());
        EXPECT_LT(seconds, 2.0); // the read timeout would be 5 s
    }
}

// The debug folder keeps the newest dumps; only files of the dump naming pattern are removed.
TEST(PruneUnwrapDumps, KeepsTheNewestByCountAndSize) {
    TempDir temp;
    const fs::path dir = temp.path;
    const auto dump_name = [](int i) {
        return "unwrap-0000000" + std::to_string(i) + "-0000-4000-8000-000000000000.json";
    };
    for (int i = 0; i < 6; ++i) {
        write_file(dir / dump_name(i), std::string(100, 'x'));
        // Dump i was written i minutes after the first.
        fs::last_write_time(dir / dump_name(i),
                            fs::file_time_type::clock::now() + std::chrono::minutes(i - 10));
    }
    for (const char *other : {"notes.txt", "unwrap-not-a-uuid.json",
                              "unwrap-0000000A-0000-4000-8000-000000000000.json"})
        write_file(dir / other, "keep");

    EXPECT_EQ(prune_unwrap_dumps(dir, 4, 1'000'000), 2u); // by count: 0 and 1 go
    EXPECT_FALSE(fs::exists(dir / dump_name(1)));
    EXPECT_TRUE(fs::exists(dir / dump_name(2)));
    EXPECT_EQ(prune_unwrap_dumps(dir, 50, 250), 2u); // by size: two of 100 bytes stay
    EXPECT_TRUE(fs::exists(dir / dump_name(5)));
    EXPECT_TRUE(fs::exists(dir / dump_name(4)));
    EXPECT_FALSE(fs::exists(dir / dump_name(3)));
    EXPECT_EQ(prune_unwrap_dumps(dir, 50, 10), 1u); // the newest stays even alone too large
    EXPECT_TRUE(fs::exists(dir / dump_name(5)));
    EXPECT_EQ(files_in(dir).size(), 4u); // the newest dump and the three other files
    EXPECT_EQ(prune_unwrap_dumps(dir / "missing", 1, 1), 0u);
}

TEST_F(BoundsTest, UnwrapDumpsStayWithinTheCeiling) {
    for (std::size_t i = 0; i < kMaxUnwrapDumpCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "unwrap-%08zu-0000-4000-8000-000000000000.json", i);
        write_file(paths().debug_dir / name, "{}");
        fs::last_write_time(paths().debug_dir / name,
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const auto res = client->Post("/api/unwrap-pattern", kTriangle.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const fs::path written = json::parse(res->body)["debug"]["inputDumpPath"].get<std::string>();
    EXPECT_TRUE(fs::exists(written));
    EXPECT_EQ(files_in(paths().debug_dir).size(), kMaxUnwrapDumpCount);
    EXPECT_FALSE(
        fs::exists(paths().debug_dir / "unwrap-00000000-0000-4000-8000-000000000000.json"));
}

// Folders removed, unwritable or full under a running service: every route answers as usual or
// with a clear "detail", and the model already stored stays whole.
TEST_F(BoundsTest, FailingFoldersLeaveTheServiceAnswering) {
    const std::string stl = read_file(fs::path(GOREWRIGHT_TEST_MESHES) / "fedora.stl");
    const auto upload = [&] {
        return client->Post("/api/upload-stl", httplib::MultipartFormDataItems{
                                                   {"file", stl, "fedora.stl", "model/stl"}});
    };
    const auto stored = upload();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;
    const std::string id = json::parse(stored->body)["model_id"];

    const auto check_all = [&](const char *situation, bool uploads_work) {
        SCOPED_TRACE(situation);
        EXPECT_EQ(client->Get("/api/health")->status, 200);
        const auto unwrap =
            client->Post("/api/unwrap-pattern", kTriangle.dump(), "application/json");
        ASSERT_TRUE(unwrap);
        EXPECT_EQ(unwrap->status, 200) << unwrap->body;
        const auto again = upload();
        ASSERT_TRUE(again);
        if (uploads_work) {
            EXPECT_EQ(again->status, 200) << again->body;
        } else {
            EXPECT_EQ(again->status, 500);
            EXPECT_NE(json::parse(again->body)["detail"].get<std::string>().find(
                          "Could not store the model file: "),
                      std::string::npos)
                << again->body;
        }
        const auto file = client->Get("/api/models/" + id + "/file");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->body, stl);
    };

    // A debug "folder" that is a file and a log on a full disk: nothing can be written there.
    fs::remove_all(paths().debug_dir);
    write_file(paths().debug_dir, "not a folder");
    fs::remove(paths().backend_log);
    fs::create_symlink("/dev/full", paths().backend_log);
    check_all("debug folder unusable, log disk full", true);

    // The log path a folder, the debug folder gone.
    fs::remove(paths().debug_dir);
    fs::remove(paths().backend_log);
    fs::create_directories(paths().backend_log);
    check_all("log path a folder, debug folder removed", true);

    // The upload folder gone: a new upload fails with a "detail"; the stored model comes back
    // whole once its folder does.
    const fs::path aside = temp.path / "uploads-aside";
    fs::rename(paths().upload_dir, aside);
    const auto refused = upload();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_TRUE(json::parse(refused->body).contains("detail")) << refused->body;
    EXPECT_EQ(client->Get("/api/health")->status, 200);
    fs::rename(aside, paths().upload_dir);
    check_all("upload folder back", true);

    // Room for half a preview (a file size limit cuts the write short as a full disk does): a
    // "detail" that says so, and no part of the file left behind.
    {
        const auto file_count = files_in(paths().upload_dir).size();
        const FileSizeLimit room(stl.size() / 2);
        const auto preview = client->Post("/api/models/" + id + "/scale-preview",
                                          R"({"scale": [2, 2, 2]})", "application/json");
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->status, 500);
        const json answer = json::parse(preview->body, nullptr, false);
        EXPECT_TRUE(answer.is_object() && answer.contains("detail")) << preview->body;
        EXPECT_EQ(files_in(paths().upload_dir).size(), file_count);
    }
    check_all("room again", true);

    if (::geteuid() != 0) { // root writes into read-only folders anyway
        ::chmod(paths().upload_dir.c_str(), 0555);
        check_all("read-only upload folder", false);
        ::chmod(paths().upload_dir.c_str(), 0755);
    }
}

} // namespace gw::service::testing
