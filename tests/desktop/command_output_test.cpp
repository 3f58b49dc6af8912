#include "desktop/core/command_output.hpp"
#include "desktop_fixture.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace gw::desktop {
namespace {

using namespace gw::desktop::testing;

TEST(CommandOutput, ResultFollowsTheStreams) {
    struct Case {
        std::vector<std::string> argv;
        std::string expected;
    };
    const Case cases[] = {
        {{"printf", "  hello\\nworld \\n\\n"}, "hello\nworld"},
        {{"sh", "-c", "echo only-error >&2; exit 3"}, "only-error"},
        {{"sh", "-c", "echo out; echo err >&2"}, "out"},
        {{"true"}, "(no output)"},
        // Standard output that is only blanks still wins over standard error.
        {{"sh", "-c", "echo ' '; echo err >&2"}, "(no output)"},
        {{"printf", "caf\\303\\251 \\377"}, "caf\xc3\xa9 \xef\xbf\xbd"},
        {{"sh", "-c", "head -c 200000 /dev/zero | tr '\\0' a"}, std::string(200000, 'a')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(command_output(c.argv), c.expected) << c.argv.back();
}

TEST(CommandOutput, ProgramThatCannotStartIsUnavailable) {
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"gorewright-no-such-program"}, std::vector<std::string>{},
          std::vector<std::string>{"/"}}) {
        const std::string result = command_output(argv);
        EXPECT_EQ(result.rfind("(unavailable: ", 0), 0u) << result;
        EXPECT_EQ(result.back(), ')');
    }
}

TEST(CommandOutput, ProgramOverTheLimitIsKilledAndReaped) {
    TempDir temp;
    const fs::path pid_file = temp.path / "pid";
    // The default limit of 3 s leaves the shell ample time to record its pid on a busy machine.
    const std::string result = command_output(
        {"sh", "-c", "echo $$ > '" + pid_file.string() + "'; echo partial; exec sleep 60"});
    EXPECT_EQ(result.rfind("(unavailable: ", 0), 0u) << result;
    EXPECT_NE(result.find("timed out"), std::string::npos) << result;
    const std::string pid_text = read_file(pid_file);
    ASSERT_FALSE(pid_text.empty()) << "the shell did not start within the limit";
    const pid_t pid = std::stoi(pid_text);
    // Reaped as well as killed: not even a zombie answers.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
} // namespace gw::desktop
