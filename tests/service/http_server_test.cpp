/*
 * Runs the HTTP service on a real port and checks what surrounds its handlers: routing, body
 * parsing, error answers, log lines, Origin and Host checks, static files and the stopping of
 * work. The fixture adds test routes whose handlers throw, echo what they received, or use the
 * Rendezvous and Spinner it owns. Tests send requests through the client, or as raw bytes over a
 * socket where they need a malformed or abandoned request, and then compare the answer and often
 * the log. Handlers run while the test goes on, so Rendezvous guards its counter with a mutex and
 * Spinner reports its end through a promise.
 */
#include "service_fixture.hpp"

#include "core/errors.hpp"
#include "core/stop_request.hpp"
#include "service/json/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

// Sets the access time along with the modification time. The assertion needs a void function and,
// when it fails, leaves only this helper; the calling test carries on.
void set_mtime(const fs::path &path, long long seconds, long nanoseconds) {
    struct timespec times[2];
    times[0] = {static_cast<time_t>(seconds), nanoseconds};
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

/// Answers once `kConcurrent` requests are inside the handler at the same time; a pool that ran
/// them one by one would leave each waiting until its time limit and answer 500.
struct Rendezvous {
    // The test sends exactly this many requests. With fewer, or with fewer threads to serve them,
    // the count is never reached and each handler waits out its five seconds.
    static constexpr int kConcurrent = 4;
    std::mutex mutex;
    std::condition_variable arrived;
    int inside = 0;

    HttpResponse meet() {
        std::unique_lock lock(mutex);
        // The count is never lowered, so it tells how many have arrived and not how many are still
        // waiting. Once it has reached kConcurrent, later calls pass straight through.
        ++inside;
        arrived.notify_all();
        // Waiting releases the mutex, which lets the next request in to raise the count. The
        // predicate is checked again after each wake-up, and its value at the time limit is what
        // is returned, so a late or spurious wake-up cannot pass for a meeting.
        const bool met = arrived.wait_for(lock, std::chrono::seconds(5),
                                          [this] { return inside >= kConcurrent; });
        return HttpResponse::json({{"met", met}}, met ? 200 : 500);
    }
};

/// Resident bytes of this process.
std::size_t resident_bytes() {
    // The first two fields are the total and the resident size, both in pages. If the file cannot
    // be read, resident stays 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

/// Leaves 200 MiB of freed heap that the allocator cannot give back by itself: many blocks
/// below its mapping threshold, freed below one that stays (the heap's top cannot shrink past
/// it).
HttpResponse churn_heap() {
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<char *> blocks;
    // 200 MiB in blocks of 64 KiB makes 3200 blocks.
    for (std::size_t i = 0; i < (std::size_t{200} << 20) / kBlock; ++i) {
        blocks.push_back(static_cast<char *>(std::malloc(kBlock)));
        // Writing to the block makes its pages resident. Memory that is only reserved would not
        // show in resident_bytes, and there would be nothing to give back.
        std::memset(blocks.back(), 1, kBlock);
    }
    static char *pin = nullptr; // kept for the process: it holds the heap's top up
    std::free(pin);
    // The new pin has to be allocated before the blocks are freed; afterwards it could land in one
    // of their gaps and no longer sit above them.
    pin = static_cast<char *>(std::malloc(kBlock));
    for (char *block : blocks)
        std::free(block);
    return HttpResponse::json({{"churned", true}});
}

/// Work that runs until it is stopped (20 s at most), as the engine's long loops do; tells how
/// it ended.
struct Spinner {
    // A promise takes one value, so a Spinner serves one request; a second spin would throw when
    // it sets the result. Each test gets a fresh one with its fixture.
    std::promise<gw::StopReason> ended;

    HttpResponse spin() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        try {
            while (std::chrono::steady_clock::now() < until) {
                // This is the only place where the loop notices a stop. With a sleep of 5 ms per
                // turn, the work ends a few milliseconds after the stop is requested.
                gw::throw_if_stopped();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (const gw::WorkStopped &stopped) {
            // The reason is handed to the test before the exception travels on. The rethrow is
            // needed so that the server sees the stop and can answer 503 in place of a normal
            // result.
            ended.set_value(stopped.reason);
            throw;
        }
        // Reached only when the 20 s pass without a stop; the tests then see a reason other than
        // the one they expect.
        ended.set_value(gw::StopReason::none);
        return HttpResponse::json({{"spun", true}});
    }
};

} // namespace

class FrameTest : public ServiceTest {
protected:
    // The handlers for meet and spin keep a pointer to the fixture, so they may only run while it
    // lives. The time budget test calls this again to give a second server the same routes, and
    // both servers then share one spinner.
    std::vector<Route> extra_routes() override {
        return {
            {"POST", "/api/test/crash", BodyKind::none,
             [](const HttpRequest &) -> HttpResponse { throw std::out_of_range("boom\nsecond"); }},
            {"POST", "/api/test/input", BodyKind::none,
             [](const HttpRequest &) -> HttpResponse { throw gw::InputError("bad input"); }},
            {"GET", "/api/test/teapot", BodyKind::none,
             [](const HttpRequest &) -> HttpResponse { throw HttpError(418, "short and stout"); }},
            {"POST", "/api/test/json", BodyKind::json_object,
             [](const HttpRequest &r) {
                 return HttpResponse::json({{"got", r.json}});
             }},
            {"POST", "/api/test/optional", BodyKind::optional_json,
             [](const HttpRequest &r) {
                 return HttpResponse::json({{"got", r.json}});
             }},
            {"POST", "/api/test/file", BodyKind::multipart_file,
             [](const HttpRequest &r) {
                 // The upload can be dereferenced without a check because a body with no file
                 // field is answered 422 before the handler runs.
                 return HttpResponse::json(
                     {{"name", r.upload->filename}, {"size", r.upload->content.size()}});
             }},
            {"GET", "/api/test/items/{item_id}", BodyKind::none,
             [](const HttpRequest &r) {
                 return HttpResponse::json({{"item", r.path_params.at("item_id")}});
             }},
            {"GET", "/api/test/meet", BodyKind::none,
             [this](const HttpRequest &) { return rendezvous.meet(); }},
            {"GET", "/api/test/spin", BodyKind::none,
             [this](const HttpRequest &) { return spinner.spin(); }},
            {"GET", "/api/test/churn", BodyKind::none,
             [](const HttpRequest &) { return churn_heap(); }},
        };
    }

    Rendezvous rendezvous;
    Spinner spinner;
};

TEST_F(FrameTest, HealthAnswersOkWithoutRequestLine) {
    const auto res = client->Get("/api/health");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body), json({{"status", "ok"}}));
    // Health checks leave no request line in the log.
    EXPECT_EQ(log_text().find("path=/api/health"), std::string::npos);
}

TEST_F(FrameTest, LogsImportLineAndStartupBannerBeforeRequests) {
    // A request has to be made first, or there would be no request line to compare the startup
    // lines with.
    ASSERT_TRUE(client->Get("/api/examples"));
    const std::string log = log_text();
    const auto import =
        log.find("Backend import start version=0.1.74 data_dir=" + paths().data_dir.string());
    const auto banner = log.find("Backend startup version=0.1.74 commit=(unknown) runId=(unknown)");
    const auto request = log.find("REQUEST method=GET path=/api/examples status=200 durationMs=");
    // These checks must precede the comparisons: npos is the largest position, so a missing
    // request line would otherwise count as coming after the banner.
    ASSERT_NE(import, std::string::npos);
    ASSERT_NE(banner, std::string::npos);
    ASSERT_NE(request, std::string::npos);
    EXPECT_LT(import, banner);
    EXPECT_LT(banner, request);
}

TEST_F(FrameTest, UnknownApiPathIsLogged404) {
    const auto res = client->Get("/api/no-such-thing?x=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(json::parse(res->body), json({{"detail", "Not Found"}}));
    // The query is cut off: "?x=1" was sent, but the logged path ends before it.
    EXPECT_TRUE(has_line(log_text(),
                         "[*] REQUEST method=GET path=/api/no-such-thing status=404 durationMs=+"));
}

TEST_F(FrameTest, ErrorsBecomeDetailAnswers) {
    auto res = client->Post("/api/test/input", "", "text/plain");
    ASSERT_TRUE(res);
    // An InputError always maps to 400 here, while an HttpError brings its own status, as the 418
    // below shows. Both pass their message on as the detail.
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json::parse(res->body), json({{"detail", "bad input"}}));
    res = client->Get("/api/test/teapot");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 418);
    EXPECT_EQ(json::parse(res->body), json({{"detail", "short and stout"}}));
    EXPECT_NE(log_text().find("REQUEST method=GET path=/api/test/teapot status=418"),
              std::string::npos);
    // Path parameters are decoded per segment: an encoded "/" stays inside the segment.
    res = client->Get("/api/test/items/a%2Fb%20c");
    ASSERT_TRUE(res);
    // Had the path been decoded before it was split, "a%2Fb%20c" would have become two segments
    // and the route would not have matched.
    EXPECT_EQ(json::parse(res->body)["item"], "a/b c");
}

TEST_F(FrameTest, CrashIsGeneric500AndOneCrashLine) {
    const auto res = client->Post("/api/test/crash", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    // The text of an unexpected exception goes to the log only; the client gets a plain text
    // answer without it.
    EXPECT_EQ(res->body.find("detail"), std::string::npos);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain", 0), 0u);
    const std::string log = log_text();
    // The exception text is "boom\nsecond". Its line break is logged as a space, so that one crash
    // stays one line.
    EXPECT_TRUE(has_line(log, "[*] REQUEST crashed method=POST path=/api/test/crash durationMs=+ "
                              "error=out_of_range: boom second"));
    // The crash line replaces the usual request line; a crashed request is not logged twice.
    EXPECT_EQ(log.find("REQUEST method=POST path=/api/test/crash"), std::string::npos);
    // The service keeps answering.
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

TEST_F(FrameTest, BodiesThatDoNotFitAreRefusedWith422) {
    struct Case {
        const char *path;
        const char *body;
        int status;
        const char *type; // of the first problem when 422
    };
    // An empty body and a null are different faults where an object is required: "missing" and
    // "dict_type". The optional route takes both as no body, yet still refuses a 7, since a value
    // that is present must be an object.
    const Case cases[] = {
        {"/api/test/json", R"({"a": [1, 2]})", 200, ""},
        {"/api/test/json", "", 422, "missing"},
        {"/api/test/json", "[1, 2]", 422, "dict_type"},
        {"/api/test/json", "null", 422, "dict_type"},
        {"/api/test/json", "{broken", 422, "json_invalid"},
        {"/api/test/optional", "", 200, ""},
        {"/api/test/optional", "null", 200, ""},
        {"/api/test/optional", R"({"k": 1})", 200, ""},
        {"/api/test/optional", "7", 422, "dict_type"},
    };
    for (const auto &c : cases) {
        const auto res = client->Post(c.path, c.body, "application/json");
        ASSERT_TRUE(res) << c.path << " " << c.body;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
        if (c.status != 422)
            continue;
        const auto detail = json::parse(res->body)["detail"];
        // Checked with an assertion because the lines below index into the list.
        ASSERT_TRUE(detail.is_array());
        EXPECT_EQ(detail[0]["type"], c.type) << c.body;
        EXPECT_EQ(detail[0]["loc"], json::array({"body"}));
        EXPECT_TRUE(detail[0]["msg"].is_string());
    }
    // Key order of the body survives into the handler.
    const auto res = client->Post("/api/test/json", R"({"z": 1, "a": 2})", "application/json");
    // Compared as text to show the order: keys sorted on the way would give {"a":2,"z":1}.
    EXPECT_EQ(json::parse(res->body)["got"].dump(), R"({"z":1,"a":2})");
}

TEST_F(FrameTest, MultipartRouteNeedsAFileField) {
    const httplib::MultipartFormDataItems other = {{"notfile", "x", "a.stl", "model/stl"}};
    // Two ways to lack the file: a multipart body whose field has another name, and a body that is
    // not multipart at all. Both must point at the same place, body then file.
    for (const auto &res : {client->Post("/api/test/file", other),
                            client->Post("/api/test/file", "{}", "application/json")}) {
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 422);
        EXPECT_EQ(json::parse(res->body)["detail"][0]["loc"], json::array({"body", "file"}));
    }
    const httplib::MultipartFormDataItems good = {{"file", std::string(3000, 'x'), "a.stl", ""}};
    const auto res = client->Post("/api/test/file", good);
    ASSERT_TRUE(res);
    // The size counts the file's 3000 bytes alone, without the boundaries and part headers sent
    // around them.
    EXPECT_EQ(json::parse(res->body), json({{"name", "a.stl"}, {"size", 3000}}));
}

TEST_F(FrameTest, CrossOriginGrantedOnlyToOwnOrigins) {
    for (const char *host : {"127.0.0.1", "localhost"}) {
        // These are the headers a browser sends when it asks for permission ahead of a
        // cross-origin JSON post.
        const httplib::Headers preflight = {{"Origin", origin(host)},
                                            {"Access-Control-Request-Method", "POST"},
                                            {"Access-Control-Request-Headers", "content-type"}};
        const auto res = client->Options("/api/upload-stl", preflight);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // The origin is repeated exactly instead of "*", because browsers reject the wildcard for
        // requests with credentials.
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin(host));
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Credentials"), "true");
        EXPECT_NE(res->get_header_value("Access-Control-Allow-Methods").find("POST"),
                  std::string::npos);
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "content-type");
        const auto get = client->Get("/api/health", {{"Origin", origin(host)}});
        EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), origin(host));
    }
    // The last entry is the service's own address with another port. An origin includes its port,
    // so this one is foreign too; "null" is what browsers send for pages without an origin of
    // their own.
    for (const std::string &foreign : {std::string("https://example.com"), std::string("null"),
                                       std::string("http://127.0.0.1:1")}) {
        const auto res = client->Options(
            "/api/upload-stl", {{"Origin", foreign}, {"Access-Control-Request-Method", "POST"}});
        ASSERT_TRUE(res);
        EXPECT_NE(res->status, 200);
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << foreign;
        // A foreign GET is still served, but without the grant header the browser keeps the answer
        // from the page that asked.
        const auto get = client->Get("/api/health", {{"Origin", foreign}});
        EXPECT_EQ(get->status, 200);
        EXPECT_FALSE(get->has_header("Access-Control-Allow-Origin")) << foreign;
        // A simple cross-site post never reaches the handler.
        const auto post =
            client->Post("/api/test/file", {{"Origin", foreign}}, "x=1", "text/plain");
        ASSERT_TRUE(post);
        // The 403 shows that the origin is checked ahead of the body: this body has no file field
        // and would otherwise have earned a 422.
        EXPECT_EQ(post->status, 403) << foreign;
        EXPECT_EQ(json::parse(post->body)["detail"], "Cross-origin request refused");
    }
    const auto own =
        client->Post("/api/test/file", {{"Origin", origin("127.0.0.1")}}, "{}", "application/json");
    ASSERT_TRUE(own);
    // The counterpart to the 403 above: an own origin passes the check, and the request fails only
    // at the missing file.
    EXPECT_EQ(own->status, 422);
    EXPECT_NE(log_text().find("REQUEST method=OPTIONS path=/api/upload-stl status=200"),
              std::string::npos);
    EXPECT_NE(log_text().find("REQUEST method=OPTIONS path=/api/upload-stl status=400"),
              std::string::npos);
}

TEST_F(FrameTest, StartPageCarriesTheLaterModificationSecond) {
    const fs::path static_dir = paths().static_dir;
    // The files are dated 1700000000.5 and 1700000001.9. The page must carry 1700000001: the later
    // of the two, with its fraction dropped and not rounded up to 1700000002.
    set_mtime(static_dir / "app.js", 1700000000, 500000000);
    set_mtime(static_dir / "index.html", 1700000001, 900000000);
    auto res = client->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->body, "<script src=\"/static/app.js?v=1700000001\"></script>"
                         "<link href=\"/static/app.css?v=1700000001\">");
    // app.js newer: its second wins, and the page is read anew.
    set_mtime(static_dir / "app.js", 1800000000, 999999999);
    res = client->Get("/");
    // The closing quote in the search text makes sure that no further digits follow the second.
    EXPECT_NE(res->body.find("v=1800000000\""), std::string::npos);
    EXPECT_EQ(log_text().find("path=/ "), std::string::npos); // no request line for "/"
}

TEST_F(FrameTest, StartPageFailures) {
    const fs::path static_dir = paths().static_dir;
    // The page needs the modification time of app.js. When that cannot be read, the
    // filesystem_error is treated as a crash, hence the 500 without a detail.
    fs::remove(static_dir / "app.js");
    auto res = client->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body.find("detail"), std::string::npos);
    EXPECT_TRUE(has_line(log_text(), "[*] REQUEST crashed method=GET path=/ durationMs=+ "
                                     "error=filesystem_error: *"));

    // app.js is still gone at this point, yet the answer is now the one with a detail. The start
    // page must therefore be looked for before any modification time is read.
    fs::remove(static_dir / "index.html");
    res = client->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(json::parse(res->body), json({{"detail", "Frontend entrypoint is missing"}}));
}

TEST_F(FrameTest, StaticFilesWithTypesAndValidators) {
    const fs::path static_dir = paths().static_dir;
    write_file(static_dir / "js" / "viewer.mjs", "export {};\n");
    write_file(static_dir / "css" / "app.css", "body{}");
    write_file(static_dir / "shapes.svg", "<svg/>");
    const std::pair<const char *, const char *> types[] = {
        {"/static/app.js", "text/javascript; charset=utf-8"},
        {"/static/js/viewer.mjs", "text/javascript; charset=utf-8"},
        {"/static/css/app.css", "text/css; charset=utf-8"},
        {"/static/shapes.svg", "image/svg+xml"},
    };
    for (const auto &[path, type] : types) {
        const auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), type) << path;
    }

    const auto first = client->Get("/static/app.js");
    EXPECT_EQ(first->body, "export const ready = true;\n");
    const std::string etag = first->get_header_value("ETag");
    const std::string modified = first->get_header_value("Last-Modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());
    // The ETag and the modification time are each enough to get a 304. A tag that does not match
    // brings the whole file again.
    auto res = client->Get("/static/app.js", {{"If-None-Match", etag}});
    EXPECT_EQ(res->status, 304);
    EXPECT_TRUE(res->body.empty());
    res = client->Get("/static/app.js", {{"If-Modified-Since", modified}});
    EXPECT_EQ(res->status, 304);
    res = client->Get("/static/app.js", {{"If-None-Match", "\"stale\""}});
    EXPECT_EQ(res->status, 200);

    res = client->Head("/static/app.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body.empty());
    // The length of the script with its final line break, as a GET would send it, although a HEAD
    // answer has no body.
    EXPECT_EQ(res->get_header_value("Content-Length"), "27");
    EXPECT_EQ(res->get_header_value("ETag"), etag);
    EXPECT_TRUE(log_text().find("path=/static") == std::string::npos);
}

TEST_F(FrameTest, StaticMountNeverLeavesItsFolder) {
    const fs::path static_dir = paths().static_dir;
    write_file(root / "secret.txt", "secret");
    // Both links have a path that stays inside the folder and a target that does not, so comparing
    // path text is not enough to refuse them; the links have to be resolved.
    fs::create_symlink(root / "secret.txt", static_dir / "escape.txt");
    fs::create_directory_symlink(root, static_dir / "up");
    fs::create_directories(static_dir / "folder");
    // Folders and the mount itself are answered 404 like a missing file, so the answer does not
    // tell which of these exist. The parent steps come plain, with encoded dots and with encoded
    // slashes.
    for (const char *path :
         {"/static/missing.js", "/static/../secret.txt", "/static/%2e%2e/secret.txt",
          "/static/js/..%2F..%2Fsecret.txt", "/static/escape.txt", "/static/up/secret.txt",
          "/static/folder", "/static/", "/static"}) {
        const auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        // The word is both the file's content and part of its name, so the answer may repeat
        // neither.
        EXPECT_EQ(res->body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(FrameTest, BusyPortFailsToBind) {
    APIServer second(*context, {});
    // Binding to a taken port must throw instead of sharing it with the first server, which has to
    // go on answering afterwards.
    EXPECT_THROW(second.bind(server->port()), std::runtime_error);
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

// Every JSON body is one JSON text, nested at most kMaxJsonDepth deep, whatever route reads it.
// Deeper bodies used to overflow the stack when copied or written out, ending the process and
// every model loaded in it; a NUL byte used to end the text early for some routes.
TEST_F(FrameTest, JsonBodiesAreOneTextOfBoundedDepth) {
    // A depth of 3 gives "[[[]]]".
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    const std::string deep = nested(100000);
    // Built with an explicit length, since a literal "\0" would turn into an empty string.
    const std::string nul(1, '\0');
    struct Case {
        const char *path;
        std::string body;
        int status;
    };
    // The first two cases sit on both sides of the limit. The object counts as one level, so
    // kMaxJsonDepth - 1 lists inside it reach the limit exactly and pass, and one list more is
    // refused.
    const Case cases[] = {
        // The object itself is the first level.
        {"/api/test/json", R"({"a": )" + nested(kMaxJsonDepth - 1) + "}", 200},
        {"/api/test/json", R"({"a": )" + nested(kMaxJsonDepth) + "}", 422},
        {"/api/save-project", R"({"model_id": "m", "workspace": {"w": )" + deep + "}}", 422},
        {"/api/save-project", R"({"model_id": )" + deep + R"(, "workspace": {}})", 422},
        {"/api/models/m/scale-preview", R"({"scale": )" + deep + "}", 422},
        {"/api/models/m/reduce-preview", R"({"target_face_count": )" + deep + "}", 422},
        {"/api/models/m/scale-preview", R"({"scale": [2, 2, 2]})" + nul + "anything", 422},
        {"/api/save-project", R"({"model_id": "m", "workspace": {}})" + nul, 422},
        {"/api/models/m/reduce-preview", "null" + nul, 422},
        {"/api/test/json", "{} {}", 422},
    };
    for (const auto &c : cases) {
        const auto res = client->Post(c.path, c.body, "application/json");
        // Only the start of the body goes into the message; the deep ones are more than 200000
        // characters long.
        ASSERT_TRUE(res) << c.path << " " << c.body.substr(0, 60);
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body.substr(0, 60);
        if (c.status == 422) {
            // The same type on every route shows that the text is judged before its fields are:
            // nothing was uploaded here, yet the requests naming model "m" get this answer and not
            // one about the model.
            EXPECT_EQ(json::parse(res->body)["detail"][0]["type"], "json_invalid") << c.path;
        }
    }
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

// A page of any site can have its own name resolve to 127.0.0.1 and read the service as if it
// were its own origin; its requests still carry that name in Host.
TEST_F(FrameTest, OnlyRequestsForThisServiceAreServed) {
    const std::string port = std::to_string(server->port());
    // The name and port must match as a whole, with case ignored. A missing port, another port and
    // a longer name that merely begins with the right address are all refused.
    const std::pair<std::string, int> hosts[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"attacker.example", 400},
        {"attacker.example:" + port, 400},
        {"127.0.0.1", 400},
        {"localhost", 400},
        {"127.0.0.1:1", 400},
        {"127.0.0.1:" + port + ".attacker.example", 400},
        {"", 400},
    };
    for (const auto &[host, status] : hosts) {
        // An API route, the start page and a static file, because the check has to stand in front
        // of each kind of answer.
        for (const char *path : {"/api/examples", "/", "/static/app.js"}) {
            const auto res = client->Get(path, {{"Host", host}});
            ASSERT_TRUE(res) << host << path;
            EXPECT_EQ(res->status, status) << host << path;
            if (status == 400) {
                EXPECT_NE(json::parse(res->body)["detail"].get<std::string>().find("Host"),
                          std::string::npos);
                EXPECT_EQ(res->body.find("export const"), std::string::npos);
            }
        }
    }
    // No Host at all, or two of them.
    const std::string plain = "GET /api/examples HTTP/1.0\r\n\r\n";
    // The first of the two headers is the right one, so a server that looked only at the first
    // would accept this request. The plain request uses HTTP/1.0, where leaving Host out is
    // allowed.
    const std::string twice = "GET /api/examples HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                              "\r\nHost: attacker.example\r\nConnection: close\r\n\r\n";
    for (const std::string &request : {plain, twice}) {
        const std::string answer = raw_exchange(server->port(), request);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    }
    EXPECT_TRUE(has_line(log_text(), "[*] REQUEST method=GET path=/api/examples status=400 *"));
}

// A body over the limit is answered at once, before it is read, like any other refusal: with a
// "detail" and a request line. (The library alone waited out its read timeout for the body and
// answered a bare 413.)
TEST_F(FrameTest, BodyOverTheLimitIsRefusedAtOnceWithDetail) {
    // The declared length is one byte over the limit. The header block is left open here, because
    // each request below finishes it in its own way.
    const std::string head =
        "POST /api/upload-stl HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(kMaxRequestBytes + 1) + "\r\n";
    // The first request sends a few bytes and then stays silent; the second sends none and asks
    // whether it may. Both need the 413 straight away, the second in place of "100 Continue".
    for (const std::string &request : {head + "\r\nthe first bytes of a body that never ends",
                                       head + "Expect: 100-continue\r\n\r\n"}) {
        const std::string answer = raw_exchange(server->port(), request);
        ASSERT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
        const json body = json::parse(raw_body(answer));
        // The detail names the limit in bytes: 1073741824 is 1024 × 1024 × 1024.
        EXPECT_NE(body["detail"].get<std::string>().find("1073741824"), std::string::npos);
    }
    EXPECT_TRUE(has_line(log_text(), "[*] REQUEST method=POST path=/api/upload-stl status=413 *"));
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

TEST_F(FrameTest, SeveralRequestsComputeAtOnce) {
    std::vector<std::future<int>> answers;
    for (int i = 0; i < Rendezvous::kConcurrent; ++i)
        answers.push_back(std::async(std::launch::async, [this] {
            // Each thread needs a client of its own. A shared one sends its requests one after
            // another, so they would never all be inside the handler together.
            httplib::Client own("127.0.0.1", server->port());
            const auto res = own.Get("/api/test/meet");
            // A missing response becomes -1, which fails the comparison with 200 instead of
            // dereferencing an empty result.
            return res ? res->status : -1;
        }));
    for (auto &answer : answers)
        EXPECT_EQ(answer.get(), 200);
}

// Work whose client has closed its connection is stopped, and answered (to nobody) like any
// other request, not as a crash.
TEST_F(FrameTest, WorkStopsWhenItsClientLeaves) {
    auto ended = spinner.ended.get_future();
    {
        // A bare socket is used because the client would stay connected until it had its answer,
        // and here the connection must close while the work is running.
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        const std::string request =
            "GET /api/test/spin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
            "\r\n\r\n";
        // MSG_NOSIGNAL turns a broken connection into an error return; otherwise SIGPIPE could end
        // the whole test process.
        ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // Gives the request time to reach the handler. If the connection closed earlier, the
        // spinner might never start and its promise would stay unset.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(sock);
    }
    // Within a second of the close (the bound here only keeps a failure from hanging).
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(3)), std::future_status::ready)
        << "the work ran on after its client left";
    EXPECT_EQ(ended.get(), gw::StopReason::abandoned);
    std::string log;
    // The spinner reports before its exception has reached the server, so the request line may
    // come a little later than the promise. The loop looks for it for up to 100 × 20 ms, or 2 s.
    for (int i = 0; i < 100 && log.find("path=/api/test/spin") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = log_text();
    }
    EXPECT_TRUE(has_line(log, "[*] REQUEST method=GET path=/api/test/spin status=503 *"));
    // A stop leaves the handler as an exception, but it must not be logged in the way other
    // unexpected ones are.
    EXPECT_EQ(log.find("crashed"), std::string::npos);
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

// Work that runs past its route's time budget is stopped and answered 503 with a "detail" that
// names the budget.
TEST_F(FrameTest, WorkPastItsTimeBudgetIsAnswered503) {
    APIServer quick(*context, extra_routes());
    ServerTimes times;
    // The cap is set before the server starts. Its 300 ms appear as "0.3 s" in the detail checked
    // below, and they end the spinner long before its own 20 s.
    times.time_budget_cap = std::chrono::milliseconds(300);
    quick.set_times(times);
    quick.start();
    auto ended = spinner.ended.get_future();
    httplib::Client own("127.0.0.1", quick.port());
    own.set_read_timeout(10); // a failure bound, not a measure
    const auto res = own.Get("/api/test/spin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(json::parse(res->body),
              json({{"detail", "The request ran past its time budget of 0.3 s and was stopped"}}));
    // The reason tells this stop from that of a client that left; the status in the log is 503 for
    // both.
    EXPECT_EQ(ended.get(), gw::StopReason::out_of_time);
    EXPECT_TRUE(has_line(log_text(), "[*] REQUEST method=GET path=/api/test/spin status=503 *"));
}

// Range headers are ignored: the whole file comes back with 200, never a cut body under 200
// (the library cut the body of an answer whose status was already set). A Range the library
// cannot read is ignored too instead of its bare 416.
TEST_F(FrameTest, RangeHeadersAreIgnored) {
    // Must stay equal to the app.js that the fixture writes, since whole bodies are compared with
    // it.
    const std::string script = "export const ready = true;\n";
    const httplib::MultipartFormDataItems upload = {
        {"file", read_file(fs::path(GOREWRIGHT_TEST_MESHES) / "fedora.stl"), "fedora.stl", ""}};
    const auto stored = client->Post("/api/upload-stl", upload);
    ASSERT_TRUE(stored);
    // Stops the test here if the upload fails, as the path below is built from the model_id in
    // this answer.
    ASSERT_EQ(stored->status, 200) << stored->body;
    const std::string model_path =
        "/api/models/" + json::parse(stored->body)["model_id"].get<std::string>() + "/file";
    const std::string model = read_file(fs::path(GOREWRIGHT_TEST_MESHES) / "fedora.stl");
    // The ranges cover the start, the end, an open end, several parts, a reversed pair, a start
    // past the end and an unknown unit.
    for (const char *range : {"bytes=0-5", "bytes=-4", "bytes=3-", "bytes=0-1, 4-6", "bytes=5-2",
                              "bytes=99999999-", "pages=1"}) {
        auto res = client->Get("/static/app.js", {{"Range", range}});
        ASSERT_TRUE(res) << range;
        EXPECT_EQ(res->status, 200) << range;
        EXPECT_EQ(res->body, script) << range;
        EXPECT_FALSE(res->has_header("Content-Range")) << range;
        res = client->Get(model_path, {{"Range", range}});
        ASSERT_TRUE(res) << range;
        EXPECT_EQ(res->status, 200) << range;
        // Compared inside EXPECT_TRUE so that a failure prints the size only and not two binary
        // files.
        EXPECT_TRUE(res->body == model) << range << ": " << res->body.size() << " bytes";
    }
    const auto head = client->Head("/static/app.js");
    ASSERT_TRUE(head);
    // Tells clients not to ask for ranges in the first place.
    EXPECT_EQ(head->get_header_value("Accept-Ranges"), "none");
}

// Freed memory the allocator keeps goes back to the kernel once the service is idle.
TEST_F(FrameTest, IdleServiceGivesFreedHeapBack) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kOwnAllocator = true;
#else
    constexpr bool kOwnAllocator = false;
#endif
    if (kOwnAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
    const auto res = client->Get("/api/test/churn");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // Taken right after the answer, while the freed blocks still count as resident; a later
    // reading could miss the drop.
    const std::size_t after_request = resident_bytes();
    std::size_t now = after_request;
    // The sizes are unsigned, so a process that grew would wrap the difference to a huge number
    // and end the loop at once. Taking the smaller value makes the difference 0 in that case. The
    // loop waits at most 40 × 100 ms.
    for (int i = 0; i < 40 && after_request - std::min(now, after_request) < (150u << 20); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = resident_bytes();
    }
    // Written as a sum so that nothing can wrap below zero. Of the 200 MiB freed, more than 150
    // must be gone: from 260 MiB after the request, the process has to fall below 110.
    EXPECT_LT(now + (150u << 20), after_request)
        << "resident " << (after_request >> 20) << " MiB after the request, " << (now >> 20)
        << " MiB 4 s later";
}

} // namespace gw::service::testing
