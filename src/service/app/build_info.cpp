/*
 * Gathers what identifies a build: fields of a JSON file, the version line of a project file and
 * the commit of a git checkout. `startup_banner` joins the first two sources into one line and
 * fills gaps with fallbacks. `git_commit` is separate and runs git as a child process under a time
 * limit. Input that is missing or does not parse gives an empty object, the built-in version or no
 * value.
 */
#include "service/app/build_info.hpp"
#include "service/json/json_reader.hpp"

#include "service/app/service_setup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char **environ;

namespace gw::service {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

std::string trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Null, false, zero and empty strings, arrays or objects count as unset, which sends the banner to
// its fallback. The string "0" is not empty and so counts as set.
bool truthy(const ordered_json &value) {
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<long long>() != 0;
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    if (value.is_string())
        return !value.get_ref<const std::string &>().empty();
    return !value.empty();
}

// Strings are returned directly because dump would put JSON quotes around them.
std::string text_form(const ordered_json &value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "False";
    return value.dump();
}

} // namespace

// The result is an object in every case, so callers can look up keys without checking its type
// first.
ordered_json build_info(const fs::path &path) {
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return ordered_json::object();
        std::stringstream text;
        text << file.rdbuf();
        auto value = parse_json_text(text.str());
        if (value.is_object())
            return value;
    } catch (...) {
    }
    return ordered_json::object();
}

std::string project_version(const fs::path &project_file) {
    std::ifstream file(project_file, std::ios::binary);
    if (!file)
        return kAppVersion;
    std::string line;
    while (std::getline(file, line)) {
        const std::string trimmed = trim(line);
        // The first line that starts this way decides the result; later ones are not read.
        if (trimmed.rfind("version", 0) != 0)
            continue;
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos)
            return kAppVersion;
        std::string value = trim(trimmed.substr(equals + 1));
        const auto first = value.find_first_not_of('"');
        if (first == std::string::npos)
            return {};
        // For version = "1.2.3" the value still has its quotes: `first` is 1, the last other
        // character is at 5, and 5 characters are kept.
        return value.substr(first, value.find_last_not_of('"') - first + 1);
    }
    return kAppVersion;
}

std::optional<std::string> git_commit(const fs::path &dir, std::chrono::milliseconds limit) {
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of other child processes. The dup2 below gives git its own
    // copy of the write end as standard output, without that flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char arg0[] = "git", arg1[] = "rev-parse", arg2[] = "HEAD";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "git", &actions, nullptr, argv, environ);
    // The parent's write end is closed straight after this. While it stayed open, read would not
    // see the end of output and the loop would run to its deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }

    std::string output;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Worked out afresh in each round, so interrupted waits and output arriving in pieces do
        // not extend the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd watch{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        char buffer[512];
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // end of output
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    // Killed before the wait, which could otherwise block past the limit. The wait is still needed
    // afterwards to collect the ended child.
    if (timed_out)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    output = trim(output);
    if (output.empty())
        return std::nullopt;
    return output;
}

std::string startup_banner(const ServicePaths &paths) {
    const ordered_json info = build_info(paths.build_info_path);
    auto pick = [&info](const char *key) -> std::optional<std::string> {
        const auto found = info.find(key);
        if (found == info.end() || !truthy(*found))
            return std::nullopt;
        return text_form(*found);
    };
    // The argument of value_or is evaluated first, so the project file is read even when the build
    // info has a version.
    const std::string version = pick("version").value_or(project_version(paths.project_file));
    return "Backend startup version=" + version +
           " commit=" + pick("commit").value_or("(unknown)") +
           " runId=" + pick("runId").value_or("(unknown)");
}

} // namespace gw::service
