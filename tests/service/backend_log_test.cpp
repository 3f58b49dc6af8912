/*
 * Checks the service's log writer, the text form of logged values, and the conversion of records,
 * arrays and maps to JSON. The log tests work on a file in a TempDir: they append through
 * backend_log or unwrap_log, read the file back and split it with lines_of. Since the timestamps
 * vary from run to run, shape_matches compares a line against a pattern, while the value tests
 * compare exact text.
 */
#include "service_fixture.hpp"

#include "service/app/backend_log.hpp"
#include "service/json/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <thread>

namespace gw::service::testing {

namespace {

// getline drops the newline and yields no extra entry after a final one, so "a\nb\n" gives two
// lines and the size can be compared with the number of log calls.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(BackendLog, TimestampCutsMicrosecondsToMilliseconds) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so a tm_mon of 2 is March.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // -1 lets mktime work out whether daylight saving applies, so the wall time holds in whichever
    // time zone the test runs.
    local.tm_isdst = -1;
    const auto whole = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // Rounding would carry 999999 microseconds into the next second and print 09 as 10.000;
    // cutting keeps .999. In the same way 1999 gives .001, not .002.
    EXPECT_EQ(log_timestamp(whole + std::chrono::microseconds(999999)), "2024-03-05 07:08:09.999");
    EXPECT_EQ(log_timestamp(whole + std::chrono::microseconds(1999)), "2024-03-05 07:08:09.001");
}

TEST(BackendLog, AppendsWholeLinesAndCreatesItsFolder) {
    TempDir temp;
    // Two folder levels are missing here, so creating just the last one would not be enough.
    const fs::path log_file = temp.path / "not" / "yet" / "backend.log";
    backend_log(log_file, "first");
    backend_log(log_file, "second");
    const auto lines = lines_of(read_file(log_file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(shape_matches(lines[0], "[####-##-## ##:##:##.###] first")) << lines[0];
    EXPECT_TRUE(shape_matches(lines[1], "[####-##-## ##:##:##.###] second")) << lines[1];
    // A log that cannot be written is ignored: its "folder" is a file.
    write_file(temp.path / "plain", "x");
    EXPECT_NO_THROW(backend_log(temp.path / "plain" / "backend.log", "lost"));
}

TEST(BackendLog, LinesFromManyThreadsNeverInterleave) {
    TempDir temp;
    const fs::path log_file = temp.path / "backend.log";
    const std::string payload(300, 'x');
    std::vector<std::thread> threads;
    // Each thread takes its own copy of t, because the loop goes on changing it. The path and
    // payload are shared by reference and outlive the threads, which are joined below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                backend_log(log_file, "thread" + std::to_string(t) + " " + payload);
        });
    // Joining comes before the read, so the file is complete, and a std::thread destroyed while
    // still joinable would end the program.
    for (auto &thread : threads)
        thread.join();
    const auto lines = lines_of(read_file(log_file));
    // 8 threads times 100 calls; a lost or broken line changes this count or the shape checked
    // below.
    ASSERT_EQ(lines.size(), 800u);
    // One # is enough for the thread number, as t stays below 8.
    const std::string form = "[####-##-## ##:##:##.###] thread# " + payload;
    for (const auto &line : lines)
        ASSERT_TRUE(shape_matches(line, form)) << line;
}

// A disk with room for only part of a line: the part is taken back, so that the next line does
// not run into it once there is room again. A file size limit cuts the write short here as a
// full disk does.
TEST(BackendLog, LineThatDoesNotFitLeavesNoPartOfItself) {
    TempDir temp;
    const fs::path log_file = temp.path / "backend.log";
    backend_log(log_file, "kept");
    const std::string kept = read_file(log_file);

    {
        // The timestamp, its brackets and the space after them already take 26 characters, so ten
        // bytes cut the line off inside its prefix. The inner block ends the limit before the next
        // write.
        const FileSizeLimit room(kept.size() + 10);
        backend_log(log_file, "a line far longer than the ten bytes that fit");
    }
    EXPECT_EQ(read_file(log_file), kept);

    backend_log(log_file, "after");
    const auto lines = lines_of(read_file(log_file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(shape_matches(lines[1], "[####-##-## ##:##:##.###] after")) << lines[1];
}

TEST(UnwrapLog, FloatsRoundToSixDecimalsInShortestForm) {
    // The expected texts have the form of Python's repr: a whole number keeps ".0", and exponents
    // appear below 0.0001 and from 1e16 upwards. Rounding comes first, so 4e-07 becomes 0.0, and
    // its negative keeps the sign.
    const std::pair<double, const char *> cases[] = {
        {0.1234567, "0.123457"},
        {2.0, "2.0"},
        {1e-06, "1e-06"},
        {4e-07, "0.0"},
        {-4e-07, "-0.0"},
        {0.0078125, "0.007812"}, // an exact tie goes to the even digit
        {2.5e-06, "3e-06"},      // not a tie: 2.5e-06 is slightly above in binary
        {5e-05, "5e-05"},
        {0.0001, "0.0001"},
        {0.30000000000000004, "0.3"},
        {123456789.1234567, "123456789.123457"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {-3.14159265, "-3.141593"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "nan"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(format_unwrap_mapping({{"v", value}}), std::string("{'v': ") + text + "}")
            << value;
}

TEST(UnwrapLog, MappingFormAndLine) {
    // The entries are not in alphabetical order, and the text must list them as given here.
    const gw::Fields values = {
        {"vertices", 12},
        {"ok", true},
        {"missing", nullptr},
        {"name", std::string("it's a\nline \\ end")},
        {"ratios", std::vector<double>{0.1234567, 2.0}},
        {"ids", std::vector<std::int64_t>{3, -1}},
        {"nested", gw::Fields{{"x", 0.1234567}, {"label", "in"}}},
    };
    // The newline inside the name is written as a backslash and an n, which keeps a record on one
    // line of the log.
    EXPECT_EQ(format_unwrap_mapping(values),
              "{'vertices': 12, 'ok': True, 'missing': None, 'name': 'it\\'s a\\nline \\\\ end', "
              "'ratios': [0.1234567, 2.0], 'ids': [3, -1], 'nested': {'x': 0.1234567, 'label': "
              "'in'}}");

    TempDir temp;
    const fs::path log_file = temp.path / "backend.log";
    unwrap_log(log_file, "mesh.precut_input", {{"vertices", 12}, {"faces", 20}});
    const auto lines = lines_of(read_file(log_file));
    ASSERT_EQ(lines.size(), 1u);
    // The first "] " closes the timestamp, so what follows it is compared exactly, "[UNWRAP]"
    // included.
    EXPECT_EQ(lines[0].substr(lines[0].find("] ") + 2),
              "[UNWRAP] mesh.precut_input {'vertices': 12, 'faces': 20}");
}

TEST(JsonSafe, ConvertsRecordsArraysAndMaps) {
    // JSON has no NaN, so it turns into null; "b" stays before "a", as the record has them.
    const gw::Fields record = {{"b", 1},
                               {"a", std::vector<double>{1.5, std::nan("")}},
                               {"inner", gw::Fields{{"z", "t"}, {"y", nullptr}}}};
    EXPECT_EQ(json_safe(record).dump(), R"({"b":1,"a":[1.5,null],"inner":{"z":"t","y":null}})");

    Eigen::Matrix<double, Eigen::Dynamic, 2, Eigen::RowMajor> points(2, 2);
    points << 1, 2, 3, 4;
    // A matrix becomes one list per row, here two rows of two, and its doubles keep ".0".
    EXPECT_EQ(json_safe(points).dump(), "[[1.0,2.0],[3.0,4.0]]");
    Eigen::VectorXi flat(3);
    flat << 7, 8, 9;
    // A vector gives a flat list, not a list of one-element rows.
    EXPECT_EQ(json_safe(flat).dump(), "[7,8,9]");
    // JSON keys are text, so the int keys become strings; std::map orders them, which puts 2
    // before 5.
    EXPECT_EQ(json_safe(std::map<int, std::vector<int>>{{5, {1}}, {2, {}}}).dump(),
              R"({"2":[],"5":[1]})");
}

} // namespace gw::service::testing
