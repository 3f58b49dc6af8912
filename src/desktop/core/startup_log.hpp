#pragma once
/// The launcher's startup log: "[YYYY-MM-DD HH:MM:SS.mmm] message" entries on standard error and
/// in DATA_DIR/startup.log, written from the first moment of a run; its two-day pruning; and
/// the hook that records a failure nobody handled.

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gw::desktop {

/// The data directory: `GOREWRIGHT_DATA_DIR` when set and not empty (unchanged), otherwise
/// home / "Library" / "Application Support" / "Gorewright" on every system; the service's rule.
/// Read anew at each call; not created here.
std::filesystem::path launcher_data_dir();

/// launcher_data_dir() / "startup.log".
std::filesystem::path startup_log_path();

/// Writes "[timestamp] message" plus a line break to standard error (flushed), then creates the
/// log's folder when missing and appends the same line in one write to startup_log_path(). The
/// timestamp is local time with the microseconds cut (not rounded) to milliseconds. Entries
/// from several threads never interleave inside a line (one lock around both writes); a message
/// with line breaks stands as continuation lines without their own timestamp. Each of the two
/// writes may fail on its own and is then ignored: never throws.
void log_startup(std::string_view message) noexcept;

/// A log line's timestamp as a local wall-clock time.
using LogTime = std::chrono::local_time<std::chrono::microseconds>;

/// The timestamp of one log line: the line begins with "[", the text up to the first "]" is not
/// empty and, with surrounding blanks removed, reads as "YYYY-MM-DD HH:MM:SS" optionally followed
/// by "." and one to six digits of a fraction of a second (month, day, hour, minute and second
/// of one or two digits; a real calendar date; seconds up to 59). Nothing otherwise.
std::optional<LogTime> parse_log_line_ts(std::string_view line);

/// The lines of `text` (split at "\n", "\r\n" or "\r") whose timestamp is at or after
/// `cutoff`, and every line without a readable timestamp, in their order, each followed by
/// "\n". "" when no line remains.
std::string pruned_log_text(std::string_view text, LogTime cutoff);

/// Keeps the lines of the startup log whose timestamp is at or after now (local time) minus
/// `days`, and every line without a readable timestamp (continuation lines of an old entry
/// survive their first line), in their order. Bytes that are not UTF-8 are dropped. The file is
/// rewritten whole (emptied, not deleted, when no line remains) through a temporary file and a
/// rename, so any failure leaves it as it was; failures are ignored. A missing log is left
/// missing.
void prune_startup_log(int days = 2) noexcept;

/// The short type name of an exception ("runtime_error" for std::runtime_error, "int" for a
/// thrown int), and its what() text ("" for a type that has none). Nothing is rethrown out.
struct ExceptionDescription {
    std::string kind;
    std::string message;
};
ExceptionDescription describe_exception(const std::exception_ptr &failure);

/// The trace text of a failure: the call stack of the calling thread where the platform
/// provides it, then "{kind}: {message}", with trailing blanks removed. Never throws.
std::string failure_trace_text(const std::exception_ptr &failure) noexcept;

/// Writes "UNCAUGHT exception: {kind}: {message}" and then one entry with failure_trace_text. For a
/// top-level catch in main and for the terminate handler. Never throws.
void log_uncaught(const std::exception_ptr &failure) noexcept;

/// Installs a std::terminate handler: it logs the current exception with log_uncaught (an
/// "UNCAUGHT exception: terminate: …" entry when there is none), prints "{kind}: {message}" to
/// standard error and ends the process with exit status 1. A failure thrown on the main thread
/// and caught nowhere reaches it before the stack unwinds, so its trace shows the throwing call.
/// Link the executable with -rdynamic to see function names in traces.
void install_global_exception_logging();

} // namespace gw::desktop
