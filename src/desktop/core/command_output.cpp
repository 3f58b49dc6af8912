/*
 * Runs system programs without a shell, either capturing what they print within a time limit or
 * leaving them to run on their own. command_output wraps run_and_capture, which gives the child
 * two pipes, polls both until they close or the deadline passes, reaps the child and picks the
 * text to return; an exception on the way becomes an "(unavailable: …)" text. start_detached uses
 * the same spawn with no pipes and leaves the reaping to a thread. A pid returned by spawn must be
 * passed to reap once, or the ended child stays a zombie.
 */
#include "desktop/core/command_output.hpp"

#include "text/utf8_text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace gw::desktop {

namespace {

/// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        // Forgetting the number keeps a later reset or the destructor from closing it again, when
        // the system may already have given the same number to another file.
        fd = -1;
    }
};

// One pipe with both ends owned. O_CLOEXEC keeps these descriptors out of the started programs;
// the copies that spawn makes with dup2 do not carry the flag, so the child still gets its output
// streams.
struct Pipe {
    Fd read_end, write_end;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        read_end.fd = ends[0];
        write_end.fd = ends[1];
    }
};

/// posix_spawn's attribute and file-action records, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    SpawnSetup() { posix_spawn_file_actions_init(&actions); }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
};

// Builds the null-terminated array posix_spawnp expects. The pointers refer into the strings of
// argv, so they are valid only while argv lives unchanged.
std::vector<char *> argv_pointers(const std::vector<std::string> &argv) {
    std::vector<char *> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto &arg : argv)
        pointers.push_back(const_cast<char *>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

/// Starts argv with its standard output and error on the given descriptors (-1: /dev/null).
pid_t spawn(const std::vector<std::string> &argv, int out_fd, int err_fd) {
    if (argv.empty() || argv.front().empty())
        throw std::runtime_error("no program given");
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, out_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, err_fd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto pointers = argv_pointers(argv);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, so the message below is made
    // from `failed`.
    const int failed = ::posix_spawnp(&pid, argv.front().c_str(), &setup.actions, nullptr,
                                      pointers.data(), environ);
    if (failed != 0)
        throw std::runtime_error("Could not start " + gw::valid_utf8(argv.front()) + ": " +
                                 std::strerror(failed));
    return pid;
}

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string strip(const std::string &text) {
    const char *blanks = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    // At least one non-blank character exists here, so the second search cannot fail: "  ok\n"
    // gives first 2 and last 3, hence length 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string command_text(const std::vector<std::string> &argv) {
    std::string text;
    for (const auto &arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return gw::valid_utf8(text);
}

std::string run_and_capture(const std::vector<std::string> &argv, double time_limit_s) {
    Pipe out, err;
    const pid_t pid = spawn(argv, out.write_end.fd, err.write_end.fd);
    // The parent must drop its own write ends: while one stays open, the read end never reports
    // end of stream and the loop below would run to the deadline.
    out.write_end.reset();
    err.write_end.reset();

    // A negative, zero, infinite or NaN limit becomes 0, which ends the loop before its first poll
    // and takes the timeout path.
    const auto limit = std::chrono::duration<double>(
        std::isfinite(time_limit_s) && time_limit_s > 0 ? time_limit_s : 0.0);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
    std::array<std::string, 2> captured;
    std::array<pollfd, 2> watched{pollfd{out.read_end.fd, POLLIN, 0},
                                  pollfd{err.read_end.fd, POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than one whole millisecond left already counts as
        // expired.
        if (left.count() <= 0)
            break;
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            ::kill(pid, SIGKILL);
            reap(pid);
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            // Any event leads to a read, not only POLLIN: a closed pipe without data may report
            // just POLLHUP, and the read returning 0 is what ends that stream.
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(watched[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                captured[i].append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll ignores negative descriptors, so the other stream is still watched. An
                // interrupted read does not get here and is repeated after the next poll.
                watched[i].fd = -1; // end of this stream
                --open_count;
            }
        }
    }
    if (open_count > 0) {
        // Over the limit: the process is stopped and reaped, its output discarded.
        ::kill(pid, SIGKILL);
        reap(pid);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", time_limit_s);
        throw std::runtime_error("Command '" + command_text(argv) + "' timed out after " + seconds +
                                 " seconds");
    }
    // Both streams closed; the process has ended or is about to.
    reap(pid);
    // Standard error stands in only when standard output is empty before stripping.
    const std::string result =
        strip(gw::valid_utf8(!captured[0].empty() ? captured[0] : captured[1]));
    // Standard output of "\n" with "warning" on standard error gives "(no output)", because the
    // choice was made before stripping.
    return result.empty() ? "(no output)" : result;
}

} // namespace

std::string command_output(const std::vector<std::string> &argv, double time_limit_s) {
    try {
        return run_and_capture(argv, time_limit_s);
    } catch (const std::exception &error) {
        return "(unavailable: " + gw::valid_utf8(error.what()) + ")";
    } catch (...) {
        return "(unavailable: unknown failure)";
    }
}

void start_detached(const std::vector<std::string> &argv) {
    // Started on the calling thread, so a failure to start reaches the caller as an exception;
    // only the wait moves to the thread.
    const pid_t pid = spawn(argv, -1, -1);
    std::thread([pid] { reap(pid); }).detach();
}

} // namespace gw::desktop
