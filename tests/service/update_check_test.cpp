/*
 * Exercises version parsing, version comparison and the update check, first by direct calls and
 * then through the /api/version-check route. The update check is given a base URL, and the tests
 * point it at an in-process HTTP or HTTPS server whose two manifests, macos.json and windows.json,
 * they fill beforehand. The result is a JSON object that keeps its shape on failure: an
 * unreachable server, a 404 or a bad manifest turns into an error text beside default download
 * links. The tests that need a dead address start a server, keep its URL and let it go out of
 * scope.
 */
#include "service_fixture.hpp"

#include "service/update/update_check.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ordered_json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Numbers come back as text without leading zeros, so "007.0" gives 7 and 0. Parsing starts at the
// first digit run and ends where a dot is not followed by a digit: "v1..2" yields only 1, and in
// "v0.2-beta.9" the 9 is not reached. A fifth number is dropped, a JSON number is accepted like a
// string, and input without digits or a null gives nullopt rather than an empty list.
TEST(ParseVersion, FirstDottedRunOfUpToFourNumbers) {
    using Numbers = std::vector<std::string>;
    EXPECT_EQ(gw::service::parse_version("7.10.5.1.3"), (Numbers{"7", "10", "5", "1"}));
    EXPECT_EQ(gw::service::parse_version("release v0.2-beta.9"), (Numbers{"0", "2"}));
    EXPECT_EQ(gw::service::parse_version("v1..2"), (Numbers{"1"}));
    EXPECT_EQ(gw::service::parse_version("007.0"), (Numbers{"7", "0"}));
    EXPECT_EQ(gw::service::parse_version(3), (Numbers{"3"}));
    EXPECT_EQ(gw::service::parse_version("none"), std::nullopt);
    EXPECT_EQ(gw::service::parse_version(nullptr), std::nullopt);
}

// The result is -1, 0 or 1 for left against right. A side with no version in it makes the pair
// equal, so callers see "no update" instead of a guess. The 23-digit case exceeds 64-bit integers
// and still has to differ by its second number, which rules out converting the parts to built-in
// integers.
TEST(CompareVersions, PadsWithZerosAndComparesNumerically) {
    struct Case {
        ordered_json left, right;
        int expected;
    };
    const std::vector<Case> cases = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"0.1.74", "release 0.2", -1},
        {"abc", "1.0", 0},
        {"1.0", nullptr, 0},
        {"99999999999999999999999.1", "99999999999999999999999.2", -1},
        {"2", "1.99.99.99", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gw::service::compare_versions(c.left, c.right), c.expected)
            << c.left << " vs " << c.right;
    }
}

// A release server on a free loopback port that serves fixed bodies below /releases/latest
// and remembers the request headers it saw.
class ReleaseServer {
public:
    // Takes an optional ready-made server so that the HTTPS test can pass an SSLServer; without
    // one a plain server is created. The thread is started in the constructor body, after every
    // member exists, because the handler uses the mutex and the maps declared below the thread.
    explicit ReleaseServer(std::unique_ptr<httplib::Server> server = nullptr)
        : server_(server ? std::move(server) : std::make_unique<httplib::Server>()) {
        // The capture group holds whatever follows /releases/latest/, and that text is the key
        // into the bodies. Headers are stored before the lookup, so a request that ends in 404 is
        // remembered too.
        server_->Get(R"(/releases/latest/(.*))",
                     [this](const httplib::Request &req, httplib::Response &res) {
                         std::lock_guard lock(mutex_);
                         accept_ = req.get_header_value("Accept");
                         user_agent_ = req.get_header_value("User-Agent");
                         const auto it = bodies_.find(req.matches[1]);
                         if (it == bodies_.end()) {
                             res.status = 404;
                             return;
                         }
                         res.set_content(it->second, "application/json");
                     });
        // Binding happens here, on the constructing thread, so the port is known before anyone
        // asks for base(); only the blocking accept loop moves to the other thread.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waits until the accept loop runs. httplib's stop() acts only on a running server, so
        // destroying the object earlier could leave the join in the destructor waiting forever.
        while (!server_->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The order matters: stop() ends the accept loop, which lets join() return. A std::thread
    // destroyed while still joinable would terminate the program.
    ~ReleaseServer() {
        server_->stop();
        thread_.join();
    }
    // Replaces an earlier body of the same name, so one server can play several cases in turn. The
    // lock is needed because handlers run on the server's threads.
    void serve(const std::string &name, const std::string &body) {
        std::lock_guard lock(mutex_);
        bodies_[name] = body;
    }
    // The scheme only changes the text of the URL; whether the server speaks TLS depends on the
    // object given to the constructor. There is no trailing slash, so callers append "/macos.json"
    // and the like.
    std::string base(const std::string &scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + "/releases/latest";
    }
    // Returns copies of the Accept and User-Agent values taken under the lock. Both are empty
    // until a first request arrives, and each later request overwrites them.
    std::pair<std::string, std::string> last_headers() {
        std::lock_guard lock(mutex_);
        return {accept_, user_agent_};
    }

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    // Guards the bodies and the two header strings, which the test thread and the server's threads
    // share.
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::string accept_, user_agent_;
};

// The commit may be nullopt or an empty string, and both occur in the tests. The three-second
// timeout keeps a test against a dead or silent address short.
gw::service::UpdateCheckInput input_for(const std::string &base, const std::string &version,
                                        std::optional<std::string> commit) {
    gw::service::UpdateCheckInput input;
    input.current_version = version;
    input.current_commit = std::move(commit);
    input.release_base_url = base;
    input.fetch.timeout = std::chrono::seconds(3);
    return input;
}

TEST(CheckForUpdates, UnreachableServerGivesTheDefaultResultWithAnError) {
    // Nothing listens on this port once the server is gone.
    std::string base;
    {
        ReleaseServer gone;
        base = gone.base();
    }
    // The commit is passed as an empty string and must be reported as null, the same as an absent
    // one.
    const ordered_json result = gw::service::check_for_updates(input_for(base, "0.1.74", ""));
    const std::string prefix = base + "/Gorewright-0.1.74";
    // A list of pairs that each start with a string becomes a JSON object in nlohmann's
    // initializer syntax. The first two keys share one default file.
    const ordered_json expected_downloads = {
        {"macos", prefix + "-macos-apple-silicon.dmg"},
        {"macosAppleSilicon", prefix + "-macos-apple-silicon.dmg"},
        {"macosIntel", prefix + "-macos-intel.dmg"},
        {"windows", prefix + "-windows.zip"},
        {"windowsInstaller", prefix + "-Setup-windows.exe"},
    };
    // ordered_json keeps insertion order, so collecting the keys checks their sequence as well as
    // their presence.
    std::vector<std::string> keys;
    for (const auto &[key, value] : result.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"current", "latest", "updateAvailable", "checked",
                                              "error", "downloads"}));
    EXPECT_EQ(result["current"].dump(), R"({"version":"0.1.74","commit":null})");
    EXPECT_TRUE(result["latest"].is_null());
    EXPECT_EQ(result["updateAvailable"], false);
    EXPECT_EQ(result["checked"], false);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the message depends on the platform's connection error.
    EXPECT_EQ(result["error"].get<std::string>().rfind("Could not check for updates: ", 0), 0u);
    EXPECT_EQ(result["downloads"].dump(), expected_downloads.dump());
}

// When both commits are known they decide alone: equal commits mean no update although 0.2.0 is
// above 0.1.74, and abc against abd means an update at the same version. Otherwise the versions
// are compared.
TEST(CheckForUpdates, DecisionsFromManifests) {
    struct Case {
        const char *label;
        std::string version;
        std::optional<std::string> commit;
        std::string macos, windows;
        bool update;
        ordered_json latest_version, latest_commit;
    };
    // A manifest that is valid JSON but no object, such as [1, 2], counts as one without values,
    // so version and commit come from the Windows manifest; 0.1.70 is below 0.1.74, hence no
    // update. A numeric version 2 is reported as the string "2". Two empty manifests still count
    // as a completed check.
    const std::vector<Case> cases = {
        {"newer version", "0.1.74", std::nullopt, R"({"version": "0.1.80"})", "{}", true, "0.1.80",
         nullptr},
        {"same commit, higher version", "0.1.74", "abc", R"({"version": "0.2.0", "commit": "abc"})",
         R"({"version": "0.2.0", "commit": "abc"})", false, "0.2.0", "abc"},
        {"other commit, same version", "0.1.74", "abc", R"({"version": "0.1.74", "commit": "abd"})",
         "{}", true, "0.1.74", "abd"},
        {"macOS manifest a list", "0.1.74", std::nullopt, "[1, 2]",
         R"({"version": "0.1.70", "commit": "w1"})", false, "0.1.70", "w1"},
        {"number version", "1.0", std::nullopt, R"({"version": 2})", "{}", true, "2", nullptr},
        {"nothing to compare", "1.0", std::nullopt, "{}", "{}", false, nullptr, nullptr},
    };
    ReleaseServer server;
    // Both bodies are overwritten on each pass, so no case sees the manifest of the one before it.
    for (const auto &c : cases) {
        server.serve("macos.json", c.macos);
        server.serve("windows.json", c.windows);
        const ordered_json result =
            gw::service::check_for_updates(input_for(server.base(), c.version, c.commit));
        EXPECT_EQ(result["error"], nullptr) << c.label << ": " << result["error"];
        EXPECT_EQ(result["checked"], true) << c.label;
        EXPECT_EQ(result["updateAvailable"], c.update) << c.label;
        EXPECT_EQ(result["latest"]["version"], c.latest_version) << c.label;
        EXPECT_EQ(result["latest"]["commit"], c.latest_commit) << c.label;
        EXPECT_EQ(result["latest"]["macosManifest"], server.base() + "/macos.json");
        EXPECT_EQ(result["latest"]["windowsManifest"], server.base() + "/windows.json");
    }
    EXPECT_EQ(server.last_headers(),
              std::make_pair(std::string("application/json"), std::string("Gorewright")));
}

// Each download key is decided separately. An empty string falls back to the default link, while a
// non-empty object is passed through unchanged. A key counts only in the manifest of its own
// platform, so "windows" in macos.json is ignored, and overriding "macos" leaves
// "macosAppleSilicon" at its default.
TEST(CheckForUpdates, DownloadsTakeTruthyManifestValues) {
    ReleaseServer server;
    server.serve("macos.json", R"({"downloads": {"macos": "https://x/m.dmg", "macosIntel": "",
                                   "windows": "https://x/not-from-here.zip"}})");
    server.serve("windows.json", R"({"downloads": {"windowsInstaller": {"url": "x"}}})");
    const ordered_json result =
        gw::service::check_for_updates(input_for(server.base(), "1.0", std::nullopt));
    const std::string prefix = server.base() + "/Gorewright-1.0";
    EXPECT_EQ(result["downloads"]["macos"], "https://x/m.dmg");
    EXPECT_EQ(result["downloads"]["macosAppleSilicon"], prefix + "-macos-apple-silicon.dmg");
    EXPECT_EQ(result["downloads"]["macosIntel"], prefix + "-macos-intel.dmg");
    EXPECT_EQ(result["downloads"]["windows"], prefix + "-windows.zip");
    EXPECT_EQ(result["downloads"]["windowsInstaller"].dump(), R"({"url":"x"})");
}

// The macOS manifest is good and offers 9.0 with its own link, yet nothing of it may show once the
// Windows manifest fails: the result is all or nothing.
TEST(CheckForUpdates, FailuresAfterTheFirstManifestKeepTheDefaults) {
    ReleaseServer server;
    server.serve("macos.json", R"({"version": "9.0", "downloads": {"macos": "https://x"}})");
    // A manifest is read like every JSON text of the service: one value, nested at most
    // kMaxJsonDepth deep, and the error quotes none of its bytes.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Built by count because a string literal converted to std::string would end at the NUL.
    const std::string nul(1, '\0');
    // In order: truncated JSON, a byte that can't occur in UTF-8, Latin-1 letters, a complete
    // object followed by a NUL and more text, and balanced brackets nested 100000 deep. The last
    // is well-formed, so only the depth limit can reject it.
    for (const std::string &windows :
         {std::string("{broken"), std::string("\"\xff\""), std::string("{\"v\": \"Gr\xFC\xDF\"}"),
          R"({"version": "9.1"})" + nul + "junk", R"({"downloads": {"windows": )" + deep + "}}"}) {
        server.serve("windows.json", windows);
        const ordered_json result =
            gw::service::check_for_updates(input_for(server.base(), "1.0", std::nullopt));
        EXPECT_EQ(result["checked"], false);
        EXPECT_TRUE(result["latest"].is_null());
        EXPECT_EQ(result["updateAvailable"], false);
        EXPECT_EQ(result["downloads"]["macos"],
                  server.base() + "/Gorewright-1.0-macos-apple-silicon.dmg");
        const std::string error = result["error"].get<std::string>();
        EXPECT_EQ(error.rfind("Could not check for updates: ", 0), 0u);
        // nlohmann's dump() throws on invalid UTF-8 by default, so an error that carried raw
        // manifest bytes could not be serialized into a response.
        EXPECT_TRUE(gw::service::testing::is_valid_utf8(error)) << error;
    }
    ReleaseServer empty; // 404 for both
    const ordered_json missing =
        gw::service::check_for_updates(input_for(empty.base(), "1.0", std::nullopt));
    EXPECT_NE(missing["error"].get<std::string>().find("404"), std::string::npos);
}

// A CA and a certificate for 127.0.0.1 signed by it, made with the openssl command line.
struct TestPki {
    fs::path dir;
    TestPki() {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("gw-pki-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string d = dir.string();
        // The commands are chained with && so the first failure stops the script. The
        // subjectAltName entry is what lets a client match the certificate to the IP address it
        // connects to.
        const std::string script =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=GorewrightTestCA "
            "-keyout ca.key -out ca.pem && "
            "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key "
            "-out server.csr && "
            "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile san.ext -out server.pem";
        // The parentheses make the redirection cover the whole chain, not just its last command.
        ok = std::system(("( " + script + " ) > /dev/null 2>&1").c_str()) == 0;
    }
    ~TestPki() { fs::remove_all(dir); }
    bool ok = false;
};

// The PKI object is declared before the server, so its directory is removed only after the server
// has stopped.
TEST(CheckForUpdates, HttpsTrustsTheProgramBundleAndVerifiesTheServer) {
    TestPki pki;
    ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
    ReleaseServer server(std::make_unique<httplib::SSLServer>((pki.dir / "server.pem").c_str(),
                                                              (pki.dir / "server.key").c_str()));
    server.serve("macos.json", R"({"version": "2.0"})");
    server.serve("windows.json", "{}");

    auto input = input_for(server.base("https"), "1.0", std::nullopt);
    input.fetch.ca_bundle = pki.dir / "ca.pem";
    const ordered_json trusted = gw::service::check_for_updates(input);
    EXPECT_EQ(trusted["error"], nullptr) << trusted["error"];
    EXPECT_EQ(trusted["updateAvailable"], true);

    // Without the bundle file the system store applies, which does not know the test CA.
    input.fetch.ca_bundle = pki.dir / "missing.pem";
    const ordered_json untrusted = gw::service::check_for_updates(input);
    EXPECT_EQ(untrusted["checked"], false);
    EXPECT_EQ(untrusted["error"].get<std::string>().rfind("Could not check for updates: ", 0), 0u);

    // The bundle's CA does not vouch for another host name.
    input.fetch.ca_bundle = pki.dir / "ca.pem";
    input.release_base_url = server.base("https");
    const auto at = input.release_base_url.find("127.0.0.1");
    input.release_base_url.replace(at, 9, "127.0.0.2");
    // 127.0.0.2 reaches the same loopback listener only where the stack routes it; either way
    // the check must fail (name mismatch or no connection).
    EXPECT_EQ(gw::service::check_for_updates(input)["checked"], false);
}

class VersionRouteTest : public gw::service::testing::ServiceTest {};

TEST_F(VersionRouteTest, CurrentBuildFromBuildInformationAgainstTheManifests) {
    ReleaseServer releases;
    releases.serve("macos.json", R"({"version": "0.1.74", "commit": "abd"})");
    releases.serve("windows.json", "{}");
    // The base URL must be in the context before the request, since the route passes it on to the
    // check.
    context->release_base_url = releases.base();
    gw::service::testing::write_file(root / "backend" / "build_info.json",
                                     R"({"version": "0.1.74", "commit": "abc", "runId": 7})");

    const auto res = client->Get("/api/version-check");
    // An httplib result is false when no response arrived, and reading the status would then be
    // invalid, so this assertion ends the test.
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const ordered_json result = ordered_json::parse(res->body);
    // The extra runId from the build information does not appear in the current build.
    EXPECT_EQ(result["current"].dump(), R"({"version":"0.1.74","commit":"abc"})");
    EXPECT_EQ(result["updateAvailable"], true); // another commit, same version
    EXPECT_EQ(result["latest"]["macosManifest"], releases.base() + "/macos.json");
}

// A failed check is reported inside the body, so clients must read "checked" and "error" rather
// than the HTTP status.
TEST_F(VersionRouteTest, FailedCheckStillAnswers200) {
    {
        ReleaseServer gone;
        context->release_base_url = gone.base();
    }
    // No build information: the project version, and no commit outside a git checkout.
    const auto res = client->Get("/api/version-check");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const ordered_json result = ordered_json::parse(res->body);
    EXPECT_EQ(result["current"].dump(), R"({"version":"0.1.74","commit":null})");
    EXPECT_EQ(result["checked"], false);
    EXPECT_EQ(result["error"].get<std::string>().rfind("Could not check for updates: ", 0), 0u);
    EXPECT_EQ(result["downloads"]["windows"],
              context->release_base_url + "/Gorewright-0.1.74-windows.zip");
}

} // namespace
