// The startup failure page in a real web view without a bridge, as when it is opened outside
// the desktop window: "Copy Diagnostics" puts the three lines and an empty log on the clipboard
// and shows the empty-log notice; "Show Log Folder" reports that the folder could not be
// opened. Runs under a virtual display (launcher_window_test.py --xvfb-only); a snapshot is
// saved beside the other window artefacts.

#include "desktop/core/failure_page.hpp"
#include "desktop/core/startup_log.hpp"
#include "desktop/window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h> // only to read the clipboard the page wrote
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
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

TEST(FailurePageWindow, WorksWithoutABridge) {
    std::string why_not;
    auto windows = start_window_layer(why_not);
    if (!windows)
        GTEST_SKIP() << why_not;

    // A data folder whose name needs escaping in HTML.
    std::string pattern = (fs::temp_directory_path() / "gw_failure_a&b <c>_XXXXXX").string();
    const fs::path data_dir = ::mkdtemp(pattern.data());
    ::setenv("GOREWRIGHT_DATA_DIR", data_dir.c_str(), 1);
    const std::string base_url = "http://127.0.0.1:9"; // nothing answers there
    const std::string log_path = startup_log_path().string();

    nlohmann::json seen;
    std::string clipboard;
    WindowSpec spec;
    spec.title = "Gorewright Startup Problem";
    spec.width = 900;
    spec.height = 720;
    spec.html = backend_failure_html(base_url);
    spec.base_url = base_url;
    spec.probe.script = kClickBothButtons;
    spec.probe.on_result = [&](const std::string &result) {
        seen = nlohmann::json::parse(result);
        gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        clipboard = text ? text : "(nothing on the clipboard)";
        g_free(text);
    };
    spec.probe.screenshot_png = std::string(GOREWRIGHT_ARTEFACTS) + "/failure-window.png";
    spec.probe.close_window = true;
    windows->create_window(spec);
    windows->run();

    EXPECT_FALSE(windows->has_window());
    EXPECT_EQ(seen["bridge"], "undefined");
    EXPECT_EQ(seen["title"], "Gorewright Startup Problem");
    EXPECT_EQ(seen["logPath"], log_path);
    EXPECT_EQ(seen["folderStatus"], "Could not open the folder. Use the path above.");
    EXPECT_TRUE(seen["logShown"]);
    EXPECT_EQ(seen["logText"], "No startup log content was available.");
    const std::string expected_copy = "Gorewright startup problem\nLog file: " + log_path +
                                      "\nBackend checked: " + base_url + "/api/health\n\n";
    if (seen["copyStatus"] == "Diagnostics copied.") {
        EXPECT_EQ(clipboard, expected_copy);
    } else {
        EXPECT_EQ(seen["copyStatus"], "Could not copy automatically. The log is shown below.");
    }
    EXPECT_GT(fs::file_size(spec.probe.screenshot_png), 0u);

    std::error_code ec;
    fs::remove_all(data_dir, ec);
}

} // namespace
} // namespace gw::desktop
