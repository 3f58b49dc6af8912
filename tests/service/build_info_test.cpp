#include "service_fixture.hpp"

#include "service/app/build_info.hpp"

#include <algorithm>
#include <chrono>

namespace gw::service::testing {

TEST(ProjectVersion, FirstVersionLineDecides) {
    // The first line that starts with "version" settles the result, even when it is unusable:
    // "versioning" has no "=", so the fallback 0.1.74 is returned and the good line after it is
    // not tried. The value is what follows the first "=", with blanks and quotes stripped from its
    // ends only, so the inner quote in the last case stays.
    const std::pair<const char *, const char *> cases[] = {
        {"[project]\nname = \"x\"\nversion = \"1.2.3\"\n", "1.2.3"},
        {"  version   =  2.0  \n", "2.0"},
        {"version=\"\"\"3.1\"\"\"\nversion = \"9\"\n", "3.1"},
        {"versioning\nversion = \"9.9.9\"\n", "0.1.74"}, // first line has no "="
        {"name = \"x\"\n", "0.1.74"},
        {"version = \"4.0\" = odd\n", "4.0\" = odd"},
    };
    TempDir temp;
    for (const auto &[text, expected] : cases) {
        write_file(temp.path / "project.toml", text);
        EXPECT_EQ(project_version(temp.path / "project.toml"), expected) << text;
    }
    EXPECT_EQ(project_version(temp.path / "missing.toml"), "0.1.74");
}

TEST(BuildInfo, OnlyAJsonObjectCounts) {
    TempDir temp;
    const fs::path path = temp.path / "build_info.json";
    // The file does not exist yet, which counts the same as the unusable contents below.
    EXPECT_EQ(build_info(path), nlohmann::ordered_json::object());
    for (const char *text : {"[1, 2]", "{broken", "\"text\"", ""}) {
        write_file(path, text);
        EXPECT_EQ(build_info(path), nlohmann::ordered_json::object()) << text;
    }
    write_file(path, R"({"version": "2.0.0", "commit": "abc"})");
    EXPECT_EQ(build_info(path)["commit"], "abc");
}

TEST(BuildInfo, BannerTakesTruthyValuesAsText) {
    TempDir temp;
    const ServicePaths paths = make_service_paths(temp.path, temp.path / "data");
    write_file(paths.project_file, "version = \"5.6.7\"\n");
    EXPECT_EQ(startup_banner(paths),
              "Backend startup version=5.6.7 commit=(unknown) runId=(unknown)");
    // The empty version gives way to the project file's 5.6.7 and the 0 to "(unknown)", while 42
    // is printed as text.
    write_file(paths.build_info_path, R"({"version": "", "commit": 0, "runId": 42})");
    EXPECT_EQ(startup_banner(paths), "Backend startup version=5.6.7 commit=(unknown) runId=42");
    write_file(paths.build_info_path, R"({"version": "2.0.0", "commit": "abc123", "runId": true})");
    EXPECT_EQ(startup_banner(paths), "Backend startup version=2.0.0 commit=abc123 runId=True");
}

TEST(GitCommit, ReadsHeadOrNothing) {
    TempDir temp;
    EXPECT_FALSE(git_commit(temp.path)); // not a repository
    const std::string repo = temp.path.string();
    // The name and email are passed on the command line, so the commit does not depend on the
    // machine's git settings.
    const std::string make = "git -C '" + repo + "' init -q && git -C '" + repo +
                             "' -c user.name=t -c user.email=t@t commit -q --allow-empty -m t";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "git is not available";
    const auto commit = git_commit(temp.path);
    ASSERT_TRUE(commit);
    // A SHA-1 commit id is 40 hexadecimal digits, so a trailing newline from git would show up
    // here.
    EXPECT_EQ(commit->size(), 40u);
    EXPECT_TRUE(std::all_of(commit->begin(), commit->end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    })) << *commit;
}

TEST(GitCommit, GivesUpAtItsTimeLimit) {
    // A "git" that never answers: the child is killed at the limit.
    TempDir temp;
    write_file(temp.path / "git", "#!/bin/sh\nexec sleep 30\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(temp.path / "git", fs::perms::owner_all);
    // PATH belongs to the whole process. The old value is copied because setenv may invalidate the
    // pointer from getenv, and it is put back before the expectations so that later tests find the
    // real git.
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", temp.path.c_str(), 1);
    // A steady clock is not moved when the system time is set during the wait.
    const auto started = std::chrono::steady_clock::now();
    const auto commit = git_commit(temp.path, std::chrono::milliseconds(200));
    const auto waited = std::chrono::steady_clock::now() - started;
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(commit);
    EXPECT_LT(waited, std::chrono::seconds(10));
}

} // namespace gw::service::testing
