// The launcher's parts that need no display: the command line, the port search, the service
// thread and the readiness wait.

#include "desktop/env_fixture.hpp"
#include "desktop/launcher_options.hpp"
#include "desktop/local_service.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/routes.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gw::desktop {
namespace {

namespace fs = std::filesystem;

// A loopback socket that listens on `port` (0: any free port) until destroyed.
struct Listener {
    // Stays -1 when nothing is listening. ok() and the destructor both test for it, so a failed
    // listener is never closed a second time.
    int sock = -1;
    // The port really bound, filled in only after bind and listen succeed; a failed listener keeps
    // 0.
    int port = 0;
    // Does not throw when the port cannot be taken. The caller has to check ok() before relying on
    // the port being held.
    explicit Listener(int wanted) {
        sock = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(wanted));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Failure here is an expected outcome: the search for 100 free ports uses it to learn that
        // a port is in use.
        if (::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(sock, 4) != 0) {
            ::close(sock);
            sock = -1;
            return;
        }
        // With `wanted` 0 the kernel picks the number during bind, so it has to be read back from
        // the socket, in network byte order.
        socklen_t size = sizeof address;
        ::getsockname(sock, reinterpret_cast<sockaddr *>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (sock >= 0)
            ::close(sock);
    }
    bool ok() const { return sock >= 0; }
};

TEST(LauncherCommandLine, ReadsOptionsAndRefusesWhatItCannotRead) {
    struct Case {
        std::vector<std::string> arguments;
        bool run;
        int exit_status;
        int port;
        bool debug;
        bool no_window;
    };
    // The rows fix the accepted range at 1 to 65535: both ends pass, while 0 and 65536 are
    // refused. A repeated --port takes the last value, so 1 followed by 65535 gives 65535. "80x"
    // is refused whole instead of being read as 80.
    const Case cases[] = {
        {{}, true, 0, 8000, false, false},
        {{"--port", "8123"}, true, 0, 8123, false, false},
        {{"--port=9", "--debug"}, true, 0, 9, true, false},
        {{"--no-window", "--port", "1", "--port", "65535"}, true, 0, 65535, false, true},
        {{"--help"}, false, 0, 8000, false, false},
        {{"--port", "eighty"}, false, 2, 8000, false, false},
        {{"--port", "80x"}, false, 2, 8000, false, false},
        {{"--port", "-1"}, false, 2, 8000, false, false},
        {{"--port", "0"}, false, 2, 8000, false, false},
        {{"--port", "65536"}, false, 2, 8000, false, false},
        {{"--port="}, false, 2, 8000, false, false},
        {{"--port"}, false, 2, 8000, false, false},
        {{"--verbose"}, false, 2, 8000, false, false},
    };
    for (const auto &c : cases) {
        // Names the row in a failure message, since every row runs through the same expectations.
        std::string joined;
        for (const auto &arg : c.arguments)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        const CommandLine line = parse_launcher_command_line(c.arguments);
        EXPECT_EQ(line.run, c.run);
        EXPECT_EQ(line.exit_status, c.exit_status);
        // The options are compared only for rows that run; the 8000 in the refused rows is never
        // checked.
        if (c.run) {
            EXPECT_EQ(line.options.port, c.port);
            EXPECT_EQ(line.options.debug, c.debug);
            EXPECT_EQ(line.options.no_window, c.no_window);
        } else {
            // rfind with position 0 can match only at the very start, so this is a prefix test:
            // both help and errors open with the usage text.
            EXPECT_EQ(line.output.rfind("usage: gorewright [-h] [--port PORT]", 0), 0u);
        }
        if (c.exit_status == 2) {
            EXPECT_NE(line.output.find("gorewright: error: "), std::string::npos);
        }
    }
    EXPECT_NE(parse_launcher_command_line({"-h"}).output.find("Gorewright desktop launcher"),
              std::string::npos);
    // An argument that is not UTF-8 is quoted without its broken bytes.
    const auto quoted = parse_launcher_command_line({"--port", "8\xff"}).output;
    // The byte 0xff can never occur in UTF-8, so "8\xff" must appear in the message as '8'.
    EXPECT_NE(quoted.find("'8'"), std::string::npos);
}

TEST(FindAvailablePort, TakesThePreferredPortOrTheNextFreeOne) {
    Listener busy(0);
    ASSERT_TRUE(busy.ok());
    const int chosen = find_available_port(busy.port);
    // Strictly greater, because the preferred port is held by `busy`. The search covers 100
    // numbers including the preferred one: for 40000, the answer must lie in 40001 to 40099.
    EXPECT_GT(chosen, busy.port);
    EXPECT_LT(chosen, busy.port + 100);
    // The port just found is free, so asking for it gives it back.
    EXPECT_EQ(find_available_port(chosen), chosen);
}

TEST(FindAvailablePort, FailsWhenAllHundredCandidatesAreBusy) {
    // Looks for a run of 100 ports that can all be held at once.
    std::vector<std::unique_ptr<Listener>> held;
    int first = 0;
    // Tries 23000, 24000 and so on up to 59000, and stops at the first base whose 100 ports are
    // all held.
    for (int base = 23000; base < 60000 && held.size() < 100; base += 1000) {
        // Releases a partial run before the next try. If base + 37 was taken, 37 listeners are
        // still held at this point.
        held.clear();
        first = base;
        for (int port = base; port < base + 100; ++port) {
            auto listener = std::make_unique<Listener>(port);
            if (!listener->ok())
                break;
            held.push_back(std::move(listener));
        }
    }
    ASSERT_EQ(held.size(), 100u) << "no run of 100 free ports";
    try {
        // `held` still owns first to first + 99 here, so each candidate is busy during the search.
        find_available_port(first);
        FAIL() << "a port was found";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()),
                  "No available local port found starting at " + std::to_string(first));
    }
}

TEST(FindAvailablePort, StopsAtTheLargestPortNumber) {
    Listener busy(65535);
    if (!busy.ok())
        GTEST_SKIP() << "port 65535 is in use";
    // 65535 is the only candidate left. Going on to 65536 would wrap to 0 in a 16-bit port field,
    // which asks the kernel for any free port, so the search has to fail instead.
    EXPECT_THROW(find_available_port(65535), std::runtime_error);
}

// A service with a temporary install root and data folder; the startup log lands there too.
class ServiceThreadTest : public ::testing::Test {
protected:
    fs::path root;
    // The server is built on this context, so the context must outlive it; being declared first,
    // it is also destroyed last.
    std::unique_ptr<gw::service::ServiceContext> context;
    std::unique_ptr<gw::service::APIServer> server;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gw_launcher_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string.
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "install" / "backend" / "static");
        // Opening a stream creates the file but no folders, so the static folder has to exist
        // before this line.
        std::ofstream(root / "install" / "backend" / "static" / "index.html") << "<html></html>";
        ::setenv("GOREWRIGHT_DATA_DIR", (root / "data").c_str(), 1);
        context = gw::service::setup_service(
            gw::service::make_service_paths(root / "install", root / "data"));
        server =
            std::make_unique<gw::service::APIServer>(*context, gw::service::all_routes(*context));
    }
    void TearDown() override {
        // The server goes before its files are removed. The error_code overload below keeps a
        // failed clean-up from throwing out of the fixture.
        server.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Gives an empty string when no log was written, so a missing file shows up as a failed search
    // in the test.
    std::string startup_log() const {
        std::ifstream file(root / "data" / "startup.log");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(ServiceThreadTest, ServesUntilStoppedAndIsJoined) {
    const int port = find_available_port(20000);
    ServiceThread service = start_service_thread(*server, port);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(wait_for_server(base + "/api/health", 10.0));
    // A wait that ran out while the service still runs is reported as the wait.
    EXPECT_EQ(not_ready_reason(service, base + "/api/health", 0.5),
              "The service did not answer " + base + "/api/health within 0.5 s");
    // Only a 2xx answer counts as ready.
    EXPECT_FALSE(wait_for_server(base + "/api/no-such-route", 0.4));
    EXPECT_TRUE(stop_service_thread(*server, service, std::chrono::seconds(3)));
    // A std::thread stops being joinable once joined, so this shows the stop waited for the thread
    // and did not merely signal it.
    EXPECT_FALSE(service.thread.joinable());
    EXPECT_FALSE(wait_for_server(base + "/api/health", 0.3));
}

// A proxy for everything, as company desktops set one: the readiness wait still reaches the
// service directly, whether the proxy refuses connections or does not exist.
TEST_F(ServiceThreadTest, ReadinessWaitIgnoresProxiesFromTheEnvironment) {
    testing::RefusingProxy proxy;
    ASSERT_GT(proxy.port(), 0);
    const int port = find_available_port(20000);
    ServiceThread service = start_service_thread(*server, port);
    const std::string health = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
    // A braced list in a range-for needs one element type, so the plain literal is wrapped in
    // std::string to match the two concatenations.
    for (const std::string &proxy_url :
         {"http://127.0.0.1:" + std::to_string(proxy.port()), std::string("http://127.0.0.1:9"),
          "socks5h://127.0.0.1:" + std::to_string(proxy.port())}) {
        // Lives for one pass of the loop, so each proxy address is set up separately.
        testing::ProxyEnvironment environment(proxy_url);
        EXPECT_TRUE(wait_for_server(health, 10.0)) << proxy_url;
    }
    EXPECT_TRUE(stop_service_thread(*server, service, std::chrono::seconds(3)));
    // Successful waits alone could also come from a direct retry after a failed proxy attempt;
    // zero connections rules that out.
    EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(ServiceThreadTest, LogsACrashWhenItsPortWasTaken) {
    Listener taken(0);
    ASSERT_TRUE(taken.ok());
    ServiceThread service = start_service_thread(*server, taken.port);
    // The service must have ended before the reason is asked for; otherwise the answer could
    // describe a wait that ran out, as in the test above.
    ASSERT_EQ(service.finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The launcher without a window reports the crash as the reason it serves nothing.
    EXPECT_EQ(not_ready_reason(service, "http://127.0.0.1:1/api/health", 12.0),
              "The service stopped before it answered: Could not bind 127.0.0.1:" +
                  std::to_string(taken.port));
    // Stopping must also succeed for a service that has already ended by itself.
    EXPECT_TRUE(stop_service_thread(*server, service, std::chrono::seconds(3)));
    // Read only after the stop, so the service thread is no longer writing to the log.
    const std::string log = startup_log();
    EXPECT_NE(log.find("] APIServer.run crashed: Could not bind 127.0.0.1:" +
                       std::to_string(taken.port) + "\n"),
              std::string::npos)
        << log;
    // The crash leaves a second entry that names the exception type along with the same message.
    EXPECT_NE(log.find("] runtime_error: Could not bind"), std::string::npos) << log;
}

} // namespace
} // namespace gw::desktop
