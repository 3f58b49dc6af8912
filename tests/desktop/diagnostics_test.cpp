/*
 * Checks how the enclosing app folder is derived from an executable path, and which rows the
 * diagnostics block writes to the startup log. The second test depends on Linux, since it compares
 * with /proc/self/exe and `uname`.
 */
#include "desktop/core/command_output.hpp"
#include "desktop/core/diagnostics.hpp"
#include "desktop_fixture.hpp"

#include <gtest/gtest.h>

namespace gw::desktop {
namespace {

using namespace gw::desktop::testing;

TEST(Diagnostics, BundleIsTheNearestEnclosingAppFolder) {
    struct Case {
        const char *executable;
        std::optional<fs::path> bundle;
    };
    // The search goes upwards and stops at the first match, so the inner of two nested bundles
    // wins. The ending is case-sensitive, and a folder named just ".app" does not count.
    const Case cases[] = {
        {"/Applications/Gorewright.app/Contents/MacOS/gorewright", "/Applications/Gorewright.app"},
        {"/x/Outer.app/Contents/Inner.app/Contents/MacOS/g", "/x/Outer.app/Contents/Inner.app"},
        {"/x/Gorewright.APP/Contents/MacOS/g", std::nullopt},
        {"/x/.app/bin/g", std::nullopt},
        {"/usr/bin/gorewright", std::nullopt},
        {"/x/Tool.app", std::nullopt}, // the executable itself is not a folder around it
        {"relative/Gorewright.app/g", "relative/Gorewright.app"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app_bundle_of(c.executable), c.bundle) << c.executable;
    EXPECT_EQ(app_bundle_path(), std::nullopt); // the test runs from the build folder
}

TEST(Diagnostics, BlockHasTheRowsOfThisSystemInOrder) {
    // Must exist before the call below, as it directs the log to a temporary folder.
    LauncherDataDir data;
    log_system_diagnostics();
    std::vector<std::string> messages;
    std::istringstream in(data.log_text());
    for (std::string line; std::getline(in, line);) {
        ASSERT_TRUE(shape_matches(line, "[####-##-## ##:##:##.###] *")) << line;
        // The prefix has a fixed width: "[", 23 characters of date and time, and "] " make 26. The
        // assertion before it ensures that the line is long enough.
        messages.push_back(line.substr(26));
    }
    // Stops the test on a wrong count, before the fixed indexes below could run past the end.
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_EQ(messages[0], "System diagnostics begin");
    EXPECT_EQ(messages[1], "Launcher executable: " + fs::canonical("/proc/self/exe").string());
    EXPECT_TRUE(shape_matches(messages[2], "Runtime: C* GCC *")) << messages[2];
    EXPECT_EQ(messages[3], "Platform: linux");
    EXPECT_EQ(messages[4], "Machine architecture: " + command_output({"uname", "-m"}));
    EXPECT_TRUE(shape_matches(messages[5], "OS release: Linux *")) << messages[5];
    EXPECT_EQ(messages[6], "System diagnostics end");
}

} // namespace
} // namespace gw::desktop
