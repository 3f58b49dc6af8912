/*
 * Writes timestamped entries to the console and a log file, trims old entries from that file, and
 * turns exceptions into text for it. Entries go through log_startup, which formats a line, takes
 * the shared mutex, then writes to stderr and through append_to_log. prune_startup_log reads the
 * file back, uses parse_log_line_ts to find lines older than a cutoff, and swaps in the shortened
 * text. install_global_exception_logging installs on_terminate, which sends an uncaught exception
 * through describe_exception and failure_trace_text into the log before the process ends.
 */
#include "desktop/core/startup_log.hpp"

#include "desktop/core/utf8_chars.hpp"
#include "service/app/backend_log.hpp"
#include "service/app/service_setup.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace gw::desktop {

namespace fs = std::filesystem;

namespace {

// One lock for the console and the file: entries from the main thread, bridge workers and the
// service thread keep the same order in both and never interleave inside a line.
std::mutex &log_mutex() {
    // A function-local static is created on first use and thread-safely, so logging also works
    // from code that runs before main.
    static std::mutex mutex;
    return mutex;
}

// write may take only part of the text, so the loop drops what was taken and goes on with the
// rest; an error or a zero result ends it silently.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The file is opened by path for each entry, so once prune_startup_log has renamed a new file into
// place, later entries go to that one. O_APPEND puts each write at the current end of the file. If
// the file cannot be opened the entry is skipped here, with the console copy already written.
void append_to_log(const std::string &line) {
    const fs::path log = startup_log_path();
    std::error_code ec;
    if (log.has_parent_path())
        fs::create_directories(log.parent_path(), ec);
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_all(fd, line);
    ::close(fd);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view strip(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// Reads an unsigned decimal of `min_digits` to `max_digits` digits at the front of `text`.
std::optional<int> take_number(std::string_view &text, std::size_t min_digits,
                               std::size_t max_digits) {
    // The callers ask for six digits at most, so value stays at or below 999999 and cannot
    // overflow.
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && digits < max_digits && text[digits] >= '0' &&
           text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    // On failure text is left unmoved; on success just the digits are removed, and the caller goes
    // on with the separator.
    if (digits < min_digits)
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

bool take_char(std::string_view &text, char expected) {
    if (text.empty() || text.front() != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

// Builds the local wall-clock time field by field as a LogTime, so it compares directly with what
// parse_log_line_ts returns. localtime_r gives whole seconds, so the microseconds come from the
// system clock's own count.
LogTime local_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t whole = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&whole, &local);
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    const local_days day{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
    return LogTime{day} + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec} +
           microseconds{micros < 0 ? micros + 1'000'000 : micros};
}

// The returned views point into text, which has to outlive them. Empty lines in the middle are
// kept, but a final break adds no extra line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
    return lines;
}

std::string short_type_name(const std::type_info *type) {
    if (type == nullptr)
        return "unknown";
    int status = 0;
    // __cxa_demangle returns memory from malloc, so it is released with free. If demangling fails,
    // the raw type name is used.
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type->name();
    // The last component outside template brackets: "std::runtime_error" -> "runtime_error".
    int depth = 0;
    // start moves behind each "::" found at depth 0, so "std::vector<std::string>" gives
    // "vector<std::string>" and is not cut inside the brackets.
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name.compare(i, 2, "::") == 0)
            start = i + 2;
    }
    return name.substr(start);
}

std::string stack_trace_text() {
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    if (count <= 0)
        return "";
    // backtrace_symbols returns one malloc block that holds both the array and its strings, so a
    // single free releases it all.
    std::unique_ptr<char *, void (*)(void *)> symbols(::backtrace_symbols(frames, count),
                                                      &std::free);
    if (!symbols)
        return "";
    std::string text = "Stack (most recent call first):\n";
    for (int i = 0; i < count; ++i) {
        text += "  #";
        text += std::to_string(i);
        text += ' ';
        text += symbols.get()[i];
        text += '\n';
    }
    return text;
}

// Runs as the terminate handler. The exception pointer is null when std::terminate was called with
// no exception being handled, and that case gets its own entry. A short summary goes to stderr
// after the log entries.
[[noreturn]] void on_terminate() noexcept {
    const std::exception_ptr failure = std::current_exception();
    std::string console;
    if (failure) {
        log_uncaught(failure);
        try {
            const auto described = describe_exception(failure);
            console = described.kind + ": " + described.message + "\n";
        } catch (...) {
        }
    } else {
        log_startup("UNCAUGHT exception: terminate: std::terminate called without an exception");
        console = "terminate called without an exception\n";
    }
    write_all(STDERR_FILENO, console);
    // _Exit ends the process at once, without running destructors or atexit handlers in a program
    // whose state is no longer known.
    std::_Exit(1);
}

} // namespace

fs::path launcher_data_dir() { return gw::service::data_dir_from_environment(); }

fs::path startup_log_path() { return launcher_data_dir() / "startup.log"; }

// Never throws, so it can be called from catch blocks and from the terminate handler.
void log_startup(std::string_view message) noexcept {
    try {
        std::string line;
        line.reserve(message.size() + 32);
        line += '[';
        line += gw::service::log_timestamp(std::chrono::system_clock::now());
        line += "] ";
        line.append(message);
        line += '\n';
        // The line is complete before the lock is taken, so the lock covers only the output. Each
        // target has its own try block, so an exception from one does not keep the entry from the
        // other.
        std::lock_guard lock(log_mutex());
        try {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        } catch (...) {
        }
        try {
            append_to_log(line);
        } catch (...) {
        }
    } catch (...) {
        // Logging never stops the caller.
    }
}

// Reads a stamp such as "[2024-03-05 14:07:09.25] text" from left to right, each helper removing
// what it has read from the front. The year needs four digits, the other fields one or two, and
// the fraction is optional.
std::optional<LogTime> parse_log_line_ts(std::string_view line) {
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos || close == 1)
        return std::nullopt;
    std::string_view text = strip(line.substr(1, close - 1));
    const auto year_value = take_number(text, 4, 4);
    if (!year_value || !take_char(text, '-'))
        return std::nullopt;
    const auto month_value = take_number(text, 1, 2);
    if (!month_value || !take_char(text, '-'))
        return std::nullopt;
    const auto day_value = take_number(text, 1, 2);
    if (!day_value || !take_char(text, ' '))
        return std::nullopt;
    const auto hour_value = take_number(text, 1, 2);
    if (!hour_value || !take_char(text, ':'))
        return std::nullopt;
    const auto minute_value = take_number(text, 1, 2);
    if (!minute_value || !take_char(text, ':'))
        return std::nullopt;
    const auto second_value = take_number(text, 1, 2);
    if (!second_value)
        return std::nullopt;
    int micros = 0;
    if (take_char(text, '.')) {
        const std::size_t before = text.size();
        const auto fraction = take_number(text, 1, 6);
        if (!fraction)
            return std::nullopt;
        micros = *fraction;
        // Scales the fraction to microseconds by the digits read: ".25" gives 25 and four more
        // tens, so 250000, while ".000250" stays 250.
        for (std::size_t digits = before - text.size(); digits < 6; ++digits)
            micros *= 10;
    }
    // Anything left over, such as a seventh fraction digit or a zone suffix, rejects the stamp.
    if (!text.empty())
        return std::nullopt;

    using namespace std::chrono;
    const year_month_day date{year{*year_value}, month{static_cast<unsigned>(*month_value)},
                              day{static_cast<unsigned>(*day_value)}};
    // date.ok() also rejects days the month lacks, such as 30 February.
    if (!date.ok() || *hour_value > 23 || *minute_value > 59 || *second_value > 59)
        return std::nullopt;
    return LogTime{local_days{date}} + hours{*hour_value} + minutes{*minute_value} +
           seconds{*second_value} + microseconds{micros};
}

std::string pruned_log_text(std::string_view text, LogTime cutoff) {
    std::string kept;
    for (const std::string_view line : split_lines(text)) {
        const auto stamp = parse_log_line_ts(line);
        // A line without a readable stamp is kept, whatever its age, and so is one stamped exactly
        // at the cutoff. Kept lines all end in "\n", whatever break they had before.
        if (stamp && *stamp < cutoff)
            continue;
        kept.append(line);
        kept += '\n';
    }
    return kept;
}

// Reads the whole log into memory, filters it and writes the result to a temporary file beside it.
// A missing or unreadable log ends the call with nothing changed.
void prune_startup_log(int days) noexcept {
    try {
        const fs::path log = startup_log_path();
        std::error_code ec;
        if (!fs::exists(log, ec))
            return;
        std::string bytes;
        {
            std::ifstream in(log, std::ios::binary);
            if (!in)
                return;
            std::ostringstream text;
            text << in.rdbuf();
            bytes = text.str();
        }
        const std::string text = utf8_drop_invalid(bytes);
        const std::string kept = pruned_log_text(text, local_now() - std::chrono::days{days});
        // A rename over the log replaces it whole or not at all.
        fs::path temporary = log;
        // The process id keeps two running processes from sharing a temporary file, and the same
        // folder keeps the rename within one file system.
        temporary += ".prune-" + std::to_string(::getpid());
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << kept;
            // Closing first flushes the buffer, so a full disk shows up in the check below and the
            // short file is removed instead of replacing the log.
            out.close();
            if (!out) {
                fs::remove(temporary, ec);
                return;
            }
        }
        fs::rename(temporary, log, ec);
        if (ec)
            fs::remove(temporary, ec);
    } catch (...) {
        // Pruning is housekeeping: the log stays as it was.
    }
}

// An exception_ptr cannot be inspected directly, so the exception is thrown again and caught by
// type. A null pointer gives the kind "unknown" with an empty message.
ExceptionDescription describe_exception(const std::exception_ptr &failure) {
    ExceptionDescription described{"unknown", ""};
    if (!failure)
        return described;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        // std::exception is polymorphic, so typeid gives the type actually thrown and not the base
        // class.
        described.kind = short_type_name(&typeid(error));
        described.message = error.what();
    } catch (...) {
        // For other types only the type is known: after throw 42 the kind is "int" and the message
        // stays empty.
        described.kind = short_type_name(abi::__cxa_current_exception_type());
    }
    return described;
}

std::string failure_trace_text(const std::exception_ptr &failure) noexcept {
    try {
        const ExceptionDescription described = describe_exception(failure);
        // The stack is that of this call, not one stored when the exception was thrown. Trailing
        // blanks are cut, so an empty message leaves "int:" at the end.
        std::string trace = stack_trace_text() + described.kind + ": " + described.message;
        while (!trace.empty() && is_blank(trace.back()))
            trace.pop_back();
        return trace;
    } catch (...) {
        return "";
    }
}

void log_uncaught(const std::exception_ptr &failure) noexcept {
    try {
        const ExceptionDescription described = describe_exception(failure);
        // The summary goes out before the trace is built, so it is in the log even if the trace
        // turns out empty.
        log_startup("UNCAUGHT exception: " + described.kind + ": " + described.message);
        log_startup(failure_trace_text(failure));
    } catch (...) {
        // The hook must not fail in its turn.
    }
}

// The handler applies to the whole process and only to failures after this call, so it belongs
// early in the start.
void install_global_exception_logging() { std::set_terminate(&on_terminate); }

} // namespace gw::desktop
