#pragma once
/// Runs a short system command and returns what it printed, for the diagnostics block; and
/// starts a program without waiting for it, for showing a folder.

#include <string>
#include <vector>

namespace gw::desktop {

/// Starts `argv[0]` (looked up on PATH) with the arguments `argv[1..]` directly, without a
/// shell, standard input from /dev/null, and collects its standard output and standard error
/// for at most `time_limit_s` seconds; the exit status is not examined.
/// Result: the standard output when not empty, else the standard error, with surrounding blanks
/// removed, or "(no output)" when that leaves nothing. Invalid UTF-8 becomes U+FFFD.
/// "(unavailable: {error})" when the program cannot be started, when the time limit passes (the
/// process is then killed and reaped) or anything else fails. Never throws.
std::string command_output(const std::vector<std::string> &argv, double time_limit_s = 3.0);

/// Starts `argv` like command_output but does not wait for it: a detached thread reaps the
/// process when it ends, so no zombie stays. Throws std::runtime_error when it cannot be
/// started ("Could not start {program}: {reason}").
void start_detached(const std::vector<std::string> &argv);

} // namespace gw::desktop
