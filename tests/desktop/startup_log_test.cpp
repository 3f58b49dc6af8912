/*
 * Exercises the startup log through what it leaves on disk and through its text helpers: entry
 * shape, timestamp parsing, pruning and failure entries. Tests that touch disk hold a
 * LauncherDataDir, write with log_startup or write_file, and read the result back with
 * data.log_text(). The pruning rules are checked on plain strings first and then on the real file.
 * The last tests follow an exception from its description to the entries written when nothing else
 * handles it.
 */
#include "desktop/core/startup_log.hpp"
#include "desktop_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gw::desktop {
namespace {

using namespace gw::desktop::testing;
using namespace std::chrono;

// std::getline strips the newline and yields no extra empty line after a final one, so "a\nb\n"
// gives two lines. A "\r" would stay in the line.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Builds the expected value in local time. The last argument is the whole fraction in
// microseconds, so .123 is written as 123000 and .5 as 500000.
LogTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
    return LogTime{local_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} +
           microseconds{us};
}

TEST(StartupLog, EntryIsOneTimestampedLineAndCreatesTheFolder) {
    LauncherDataDir data;
    EXPECT_EQ(startup_log_path(), data.log());
    log_startup("first entry");
    // A line break inside a message is kept, and only the first line gets a timestamp. Two calls
    // therefore leave three lines in the file.
    log_startup("trace\n  line two");
    const auto lines = lines_of(data.log_text());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(shape_matches(lines[0], "[####-##-## ##:##:##.###] first entry")) << lines[0];
    EXPECT_TRUE(shape_matches(lines[1], "[####-##-## ##:##:##.###] trace")) << lines[1];
    EXPECT_EQ(lines[2], "  line two");
    // The written timestamp reads back as a time.
    EXPECT_TRUE(parse_log_line_ts(lines[0]).has_value());
}

TEST(StartupLog, EntriesFromManyThreadsStayWholeLines) {
    LauncherDataDir data;
    constexpr int kThreads = 8, kEntries = 200;
    // The long filler makes each entry over 300 bytes, so entries mixed together by concurrent
    // writers would break the line shape checked below.
    const std::string filler(300, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &filler] {
            for (int i = 0; i < kEntries; ++i)
                log_startup("thread " + std::to_string(t) + " " + filler);
        });
    for (auto &writer : writers)
        writer.join();
    // Read only after all writers have joined, so the count is final: 8 threads times 200 entries
    // is 1600 lines.
    const auto lines = lines_of(data.log_text());
    ASSERT_EQ(lines.size(), std::size_t{kThreads * kEntries});
    for (const auto &line : lines)
        ASSERT_TRUE(shape_matches(line, "[####-##-## ##:##:##.###] thread # " + filler)) << line;
}

TEST(StartupLog, ParsesLineTimestamps) {
    struct Case {
        const char *line;
        std::optional<LogTime> expected;
    };
    // A fraction may be absent or have one to six digits, scaled to microseconds. The bracket must
    // be the first character and must be closed; blanks are accepted inside it but not before it.
    // Impossible dates and hours give no value instead of rolling over.
    const Case cases[] = {
        {"[2026-03-04 05:06:07.123] message", at(2026, 3, 4, 5, 6, 7, 123000)},
        {"[2026-03-04 05:06:07.123456] x", at(2026, 3, 4, 5, 6, 7, 123456)},
        {"[2026-03-04 05:06:07.5]", at(2026, 3, 4, 5, 6, 7, 500000)},
        {"[2026-03-04 05:06:07] no fraction", at(2026, 3, 4, 5, 6, 7)},
        {"[  2026-03-04 05:06:07.001  ] blanks inside", at(2026, 3, 4, 5, 6, 7, 1000)},
        {"[2024-02-29 23:59:59.999] leap day", at(2024, 2, 29, 23, 59, 59, 999000)},
        {"[] empty brackets", std::nullopt},
        {"[not a time] text", std::nullopt},
        {"2026-03-04 05:06:07.123 no bracket", std::nullopt},
        {"  [2026-03-04 05:06:07.123] indented", std::nullopt},
        {"[2026-03-04 05:06:07.123 unclosed", std::nullopt},
        {"[2026-03-04 05:06:07.1234567] seven digits", std::nullopt},
        {"[2026-03-04 05:06:07.] empty fraction", std::nullopt},
        {"[2026-02-30 05:06:07] no such day", std::nullopt},
        {"[2026-03-04 24:00:00] hour 24", std::nullopt},
        {"[2026-03-04T05:06:07] T separator", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_log_line_ts(c.line), c.expected) << c.line;
}

TEST(StartupLog, PruningKeepsRecentEntriesAndLinesWithoutTime) {
    // Only a time strictly before this is dropped: 11:59:59.999 goes, 12:00:00.000 stays.
    const LogTime cutoff = at(2026, 5, 10, 12, 0, 0);
    const std::string text = "[2026-05-07 09:00:00.000] three days old\n"
                             "  continuation one\n"
                             "  continuation two\n"
                             "[2026-05-10 11:59:59.999] just before the cutoff\n"
                             "[2026-05-10 12:00:00.000] exactly at the cutoff\n"
                             "[] empty brackets\n"
                             "[2026-05-11 08:00:00] a day old\r\n"
                             "[x] not a time\n";
    // Each line is judged alone, so the continuation lines stay although the entry above them is
    // dropped. Lines whose brackets hold no time stay too, and the "\r\n" ending comes back as
    // "\n".
    EXPECT_EQ(pruned_log_text(text, cutoff), "  continuation one\n"
                                             "  continuation two\n"
                                             "[2026-05-10 12:00:00.000] exactly at the cutoff\n"
                                             "[] empty brackets\n"
                                             "[2026-05-11 08:00:00] a day old\n"
                                             "[x] not a time\n");
    // When every line is dropped the result is empty, without a stray newline.
    EXPECT_EQ(pruned_log_text("[2026-05-01 00:00:00] old\n[2026-05-02 00:00:00] old\n", cutoff),
              "");
}

TEST(StartupLog, PruningRewritesTheFileInPlace) {
    LauncherDataDir data;
    prune_startup_log(); // no log: nothing to do, nothing created
    EXPECT_FALSE(fs::exists(data.log()));

    write_file(data.log(),
               "[2001-01-01 00:00:00.000] old \xff entry\ncontinuation \xfe\xff kept\n");
    // Appends to the file prepared above, so pruning meets an expired entry, a line without a time
    // and a fresh entry together.
    log_startup("recent");
    prune_startup_log();
    const auto lines = lines_of(data.log_text());
    ASSERT_EQ(lines.size(), 2u);
    // The two spaces are those that stood on either side of the removed bytes.
    EXPECT_EQ(lines[0], "continuation  kept"); // undecodable bytes dropped
    EXPECT_TRUE(shape_matches(lines[1], "[*] recent"));

    write_file(data.log(), "[2001-01-01 00:00:00.000] old\n");
    prune_startup_log();
    // A log with nothing left to keep is emptied, not deleted.
    EXPECT_TRUE(fs::exists(data.log()));
    EXPECT_EQ(data.log_text(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(data.dir), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

namespace outer {
// Nested in a namespace so that the test below can show that the reported kind is the bare type
// name, without its qualifiers.
struct PortSearchFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace outer

TEST(StartupLog, DescribesExceptionKinds) {
    const auto kind_and_message = [](const std::exception_ptr &failure) {
        const auto described = describe_exception(failure);
        return described.kind + "|" + described.message;
    };
    EXPECT_EQ(kind_and_message(std::make_exception_ptr(std::runtime_error("boom"))),
              "runtime_error|boom");
    EXPECT_EQ(kind_and_message(std::make_exception_ptr(outer::PortSearchFailed("no port"))),
              "PortSearchFailed|no port");
    // An int carries no what() text, so only its type name is reported and the message stays
    // empty.
    EXPECT_EQ(kind_and_message(std::make_exception_ptr(42)), "int|");
}

[[noreturn]] void fail_without_handler() {
    throw std::runtime_error("No available local port found starting at 8000");
}

// EXPECT_EXIT runs the block in a child process, so the installed handler does not affect this
// one. The pattern is matched against the child's stderr, while the log is read here afterwards,
// because the file outlives the child.
TEST(StartupLogDeathTest, UncaughtFailureIsLoggedWithTraceAndExitsWithOne) {
    LauncherDataDir data;
    EXPECT_EXIT(
        {
            install_global_exception_logging();
            // Escaping a noexcept function reaches std::terminate with the exception current,
            // as an exception that no handler of main catches does (the death test's own
            // statement wrapper would catch it otherwise).
            [&]() noexcept { fail_without_handler(); }();
        },
        ::testing::ExitedWithCode(1), "runtime_error: No available local port found");
    const std::string text = data.log_text();
    EXPECT_TRUE(has_line(text, "[*] UNCAUGHT exception: runtime_error: No available local port "
                               "found starting at 8000"))
        << text;
    // The trace entry follows and ends with the failure itself, no trailing blanks.
    const std::string tail = "\nruntime_error: No available local port found starting at 8000\n";
    // Guards the substr below: with a shorter text the unsigned subtraction would wrap and substr
    // would throw std::out_of_range.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST(StartupLog, TopLevelCatchLogsTheSameEntries) {
    LauncherDataDir data;
    try {
        throw std::invalid_argument("bad port");
    } catch (...) {
        // std::current_exception() is non-null only while an exception is being handled, so this
        // call belongs inside the catch block.
        log_uncaught(std::current_exception());
    }
    const std::string text = data.log_text();
    EXPECT_TRUE(has_line(text, "[*] UNCAUGHT exception: invalid_argument: bad port")) << text;
    EXPECT_TRUE(has_line(text, "invalid_argument: bad port")) << text;
}

} // namespace
} // namespace gw::desktop
