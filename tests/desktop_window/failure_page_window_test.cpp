// The startup failure page in a real web view. Without a bridge, as when it is opened outside
// the desktop window: "Copy Diagnostics" puts the three lines and an empty log on the clipboard
// and shows the empty-log notice; "Show Log Folder" reports that the folder could not be
// opened. With the bridge the log itself follows the three lines. Runs under a virtual display
// (launcher_window_test.py --xvfb-only); a snapshot is saved beside the other window artefacts.

#include "desktop/core/desktop_bridge.hpp"
#include "desktop/core/failure_page.hpp"
#include "desktop/core/startup_log.hpp"
#include "desktop/window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h> // only to read the clipboard the page wrote
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef GOREWRIGHT_ARTEFACTS
#define GOREWRIGHT_ARTEFACTS "desktop-artefacts"
#endif

namespace gw::desktop {
namespace {

namespace fs = std::filesystem;

// Clicks both buttons in turn and reports what the page shows after each.
constexpr const char *kClickBothButtons = R"js(
    const text = (id) => document.getElementById(id).textContent;
    const settled = async () => {
        for (let i = 0; i < 100 && !text("status"); ++i)
            await new Promise((resolve) => setTimeout(resolve, 20));
        return text("status");
    };
    document.getElementById("copy-diagnostics").click();
    const copyStatus = await settled();
    const log = document.getElementById("log");
    const logShown = getComputedStyle(log).display !== "none";
    document.getElementById("status").textContent = "";
    document.getElementById("show-folder").click();
    const folderStatus = await settled();
    return { bridge: typeof window.gorewrightDesktop, copyStatus, logText: log.textContent,
             logShown, folderStatus, logPath: text("log-path"), title: document.title };
)js";

// Clicks "Copy Diagnostics" and reports the status and the log block.
constexpr const char *kClickCopy = R"js(
    document.getElementById("copy-diagnostics").click();
    const status = document.getElementById("status");
    for (let i = 0; i < 100 && !status.textContent; ++i)
        await new Promise((resolve) => setTimeout(resolve, 20));
    return { copyStatus: status.textContent,
             logText: document.getElementById("log").textContent };
)js";

// A data folder whose name needs escaping in HTML, used as GOREWRIGHT_DATA_DIR.
struct DataFolder {
    fs::path path;
    DataFolder() {
        std::string pattern = (fs::temp_directory_path() / "gw_failure_a&b <c>_XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        ::setenv("GOREWRIGHT_DATA_DIR", path.c_str(), 1);
    }
    ~DataFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct PageRun {
    nlohmann::json seen;   ///< what the probe script returned
    std::string clipboard; ///< the clipboard's text right after the script
};

// Shows the failure page for `base_url` in a real window, runs `script`, closes the window.
PageRun show_failure_page(WindowLayer &windows, const std::string &base_url, const char *script,
                          BridgeHandler bridge, const std::string &snapshot_name) {
    PageRun run;
    WindowOptions options;
    options.title = "Gorewright Startup Problem";
    options.width = 900;
    options.height = 720;
    options.html = backend_failure_html(base_url);
    options.base_url = base_url;
    options.bridge = std::move(bridge);
    options.probe.script = script;
    options.probe.on_result = [&run](const std::string &result) {
        run.seen = nlohmann::json::parse(result);
        gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        run.clipboard = text ? text : "(nothing on the clipboard)";
        g_free(text);
    };
    options.probe.screenshot_png = std::string(GOREWRIGHT_ARTEFACTS) + "/" + snapshot_name;
    options.probe.close_window = true;
    windows.create_window(options);
    windows.run();
    EXPECT_FALSE(windows.has_window());
    EXPECT_GT(fs::file_size(options.probe.screenshot_png), 0u);
    return run;
}

constexpr const char *kNothingAnswers = "http://127.0.0.1:9";

std::string diagnostics_head(const std::string &log_path) {
    return "Gorewright startup problem\nLog file: " + log_path +
           "\nBackend checked: " + kNothingAnswers + "/api/health\n\n";
}

TEST(FailurePageWindow, WorksWithoutABridge) {
    std::string why_not;
    auto windows = start_window_layer(why_not);
    if (!windows)
        GTEST_SKIP() << why_not;
    const DataFolder data;
    const std::string log_path = startup_log_path().string();

    const PageRun run =
        show_failure_page(*windows, kNothingAnswers, kClickBothButtons, {}, "failure-window.png");
    EXPECT_EQ(run.seen["bridge"], "undefined");
    EXPECT_EQ(run.seen["title"], "Gorewright Startup Problem");
    EXPECT_EQ(run.seen["logPath"], log_path);
    EXPECT_EQ(run.seen["folderStatus"], "Could not open the folder. Use the path above.");
    EXPECT_TRUE(run.seen["logShown"]);
    EXPECT_EQ(run.seen["logText"], "No startup log content was available.");
    // The window lets its pages write the clipboard, so the text is there.
    EXPECT_EQ(run.seen["copyStatus"], "Diagnostics copied.");
    EXPECT_EQ(run.clipboard, diagnostics_head(log_path));
}

TEST(FailurePageWindow, CopiesTheLogThroughTheBridge) {
    std::string why_not;
    auto windows = start_window_layer(why_not);
    if (!windows)
        GTEST_SKIP() << why_not;
    const DataFolder data;
    log_startup("API server did not become ready before timeout");
    const std::string log_text = [] {
        std::ifstream file(startup_log_path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    DesktopBridge bridge(kNothingAnswers, *windows);

    const PageRun run = show_failure_page(
        *windows, kNothingAnswers, kClickCopy,
        [&bridge](std::string_view method, std::string_view arguments) {
            return bridge.call(method, arguments);
        },
        "failure-window-bridge.png");
    EXPECT_EQ(run.seen["copyStatus"], "Diagnostics copied.");
    EXPECT_EQ(run.seen["logText"], log_text);
    EXPECT_EQ(run.clipboard, diagnostics_head(startup_log_path().string()) + log_text);
}

} // namespace
} // namespace gw::desktop
