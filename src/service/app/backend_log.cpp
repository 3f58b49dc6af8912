/*
 * Turns messages and structured stage records into timestamped lines, prints them and appends them
 * to the log file. The append functions build a record's text recursively by value type;
 * `backend_log` then adds the time and holds one process-wide lock over both writes.
 * `HeldUnwrapLog` formats a line when it is made but keeps it, with its moment, until `release`,
 * after which its sink writes straight through. The functions that write lines swallow exceptions,
 * so a failed log call costs a line and not the caller's work.
 */
#include "service/app/backend_log.hpp"

#include "service/http/service_context.hpp"
#include "service/json/json_writer.hpp"
#include "service/unwrap/record_keys.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace gw::service {

namespace {

// One lock for every append: lines from several worker threads never interleave, and the
// console copy keeps the same order as the file.
std::mutex &log_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Opens and closes the file for each line, so a log moved away or deleted between two lines is
// created again. Failures are dropped silently. The caller holds `log_mutex`, which keeps the size
// taken here valid against this process's other threads until the cut below.
void append_line(const std::filesystem::path &log_file, const std::string &line) {
    std::error_code ec;
    // A bare file name has an empty parent path and needs no folder. The error code is not looked
    // at, because a folder that could not be made shows up as a failing open.
    if (log_file.has_parent_path())
        std::filesystem::create_directories(log_file.parent_path(), ec);
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat before {};
    // Only a regular file has a length to go back to; a pipe or a device does not.
    const bool sized = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    const char *data = line.data();
    std::size_t left = line.size();
    // write may take only part of the buffer, so the loop carries on from the first byte not yet
    // taken.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // A line cut short (a full disk takes what fits in the last block) would run into the next
    // line once there is room again: the file goes back to its whole lines.
    if (left > 0 && left < line.size() && sized) {
        // If 60 bytes of a 100-byte line were taken, `left` is 40 and the file returns to its
        // earlier length. If none were taken, `left` is still 100 and there is nothing to undo.
        [[maybe_unused]] const int undone = ::ftruncate(fd, before.st_size);
    }
    ::close(fd);
}

// Control bytes are escaped so that a text value cannot break the one-line form. Bytes from 0x80
// up pass unchanged, which keeps UTF-8 text readable.
void append_quoted(std::string &out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\'';
    for (const char ch : text) {
        // char may be signed: without the cast, a byte such as 0xc3 would be negative, pass the
        // test below 0x20 and index `kHex` out of range.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                // Two hex digits, high half first: byte 0x1b becomes \x1b.
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '\'';
}

// Declared ahead because objects and values call each other for nested data.
void append_json_object(std::string &out, const nlohmann::ordered_json &object, bool round_entries);

/// A JSON value in the log notation; a double is rounded only where `top_level` holds.
void append_json_value(std::string &out, const nlohmann::ordered_json &value, bool top_level) {
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded:
        out += "None";
        return;
    case nlohmann::ordered_json::value_t::boolean:
        out += value.get<bool>() ? "True" : "False";
        return;
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
        out += value.dump();
        return;
    case nlohmann::ordered_json::value_t::number_float:
        out += float_repr(top_level ? round_decimal(value.get<double>(), 6) : value.get<double>());
        return;
    case nlohmann::ordered_json::value_t::string:
        append_quoted(out, value.get_ref<const std::string &>());
        return;
    case nlohmann::ordered_json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += ", ";
            first = false;
            // Passing false keeps doubles inside a list unrounded, at whatever depth they sit.
            append_json_value(out, element, false);
        }
        out += ']';
        return;
    }
    case nlohmann::ordered_json::value_t::object:
        append_json_object(out, value, false);
        return;
    case nlohmann::ordered_json::value_t::binary:
        out += "None";
        return;
    }
}

/// "{'key': value, ...}"; the entries' own doubles are rounded when `round_entries` holds.
void append_json_object(std::string &out, const nlohmann::ordered_json &object,
                        bool round_entries) {
    out += '{';
    bool first = true;
    for (const auto &[key, element] : object.items()) {
        if (!first)
            out += ", ";
        first = false;
        append_quoted(out, key);
        out += ": ";
        append_json_value(out, element, round_entries);
    }
    out += '}';
}

void append_value(std::string &out, const gw::FieldValue &value, bool top_level);

/// "{'name': value, ...}"; the fields' own doubles are rounded when `round_entries` holds.
void append_mapping(std::string &out, const gw::Fields &values, bool round_entries) {
    out += '{';
    bool first = true;
    for (const auto &field : values) {
        if (!first)
            out += ", ";
        first = false;
        append_quoted(out, field.name);
        out += ": ";
        append_value(out, field.value, round_entries);
    }
    out += '}';
}

// std::to_string would print a double with six fixed decimals and lose digits, so doubles go
// through `float_repr`. Any other element type must be one that std::to_string accepts.
template <typename T> void append_list(std::string &out, const std::vector<T> &values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ", ";
        if constexpr (std::is_same_v<T, double>)
            out += float_repr(values[i]);
        else
            out += std::to_string(values[i]);
    }
    out += ']';
}

void append_value(std::string &out, const gw::FieldValue &value, bool top_level) {
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            // The branch is picked at compile time for each alternative of the variant. Whatever
            // is not named here falls through to `append_list`, so a new alternative that is not a
            // vector needs its own branch.
            if constexpr (std::is_same_v<T, std::monostate>)
                out += "None";
            else if constexpr (std::is_same_v<T, bool>)
                out += v ? "True" : "False";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                out += std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                out += float_repr(top_level ? round_decimal(v, 6) : v);
            else if constexpr (std::is_same_v<T, std::string>)
                append_quoted(out, v);
            else if constexpr (std::is_same_v<T, gw::Fields>)
                append_mapping(out, v, false);
            else
                append_list(out, v);
        },
        value.data);
}

} // namespace

std::string log_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<microseconds>(when.time_since_epoch()).count();
    auto seconds = since_epoch / 1'000'000;
    auto micros = since_epoch % 1'000'000;
    // Division truncates towards zero, so a moment before 1970 leaves a negative remainder. For -1
    // microsecond, seconds 0 and micros -1 become seconds -1 and micros 999999, printed as .999 of
    // the second before.
    if (micros < 0) {
        micros += 1'000'000;
        seconds -= 1;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r fills the caller's own struct, where localtime would share one buffer between
    // threads.
    localtime_r(&whole, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(micros / 1000));
    return text;
}

void backend_log(const std::filesystem::path &log_file, std::string_view message) noexcept {
    backend_log(log_file, message, std::chrono::system_clock::now());
}

void backend_log(const std::filesystem::path &log_file, std::string_view message,
                 std::chrono::system_clock::time_point when) noexcept {
    try {
        std::string line;
        // The frame adds 27 characters: two brackets, a space, the line break and the 23 of the
        // timestamp. The reserve therefore covers the whole line in one allocation.
        line.reserve(message.size() + 32);
        line += '[';
        line += log_timestamp(when);
        line += "] ";
        line.append(message);
        line += '\n';
        // Taken only once the line is complete, so other threads wait for the two writes and not
        // for the formatting.
        std::lock_guard lock(log_mutex());
        try {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        } catch (...) {
        }
        try {
            append_line(log_file, line);
        } catch (...) {
        }
    } catch (...) {
        // Logging never stops the caller.
    }
}

// Scaling, rounding and dividing back would add binary errors of its own, so the rounding is done
// on decimal text. For example, 0.125 to 2 digits is an exact tie and gives 0.12.
double round_decimal(double value, int digits) {
    // Doubles of 2^53 and above are whole numbers already.
    if (!std::isfinite(value) || std::fabs(value) >= 9007199254740992.0)
        return value;
    // to_chars with a precision prints the exact binary value correctly rounded, ties to even;
    // reading that text back gives the nearest double to the rounded decimal.
    char text[64];
    // Below 2^53 a value has at most 16 whole digits, so with a sign, a point and 6 decimals it
    // takes 24 characters. A digit count too large for the buffer makes to_chars report an error,
    // and the value comes back unrounded.
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (written.ec != std::errc{})
        return value;
    double rounded = value;
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

std::string format_unwrap_mapping(const gw::Fields &values) {
    std::string out;
    append_mapping(out, values, true);
    return out;
}

namespace {

// A stage that carries a counter record shows it under its answer keys, as the answers do.
std::string unwrap_message(std::string_view stage, const gw::Fields &values) {
    std::string message = "[UNWRAP] ";
    message.append(stage);
    message += ' ';
    const std::optional<gw::Fields> record = answer_keyed_log_values(stage, values);
    message += format_unwrap_mapping(record ? *record : values);
    return message;
}

} // namespace

void unwrap_log(const std::filesystem::path &log_file, std::string_view stage,
                const gw::Fields &values) noexcept {
    // Building the text can throw before `backend_log` is entered, and an exception leaving a
    // noexcept function would end the process.
    try {
        backend_log(log_file, unwrap_message(stage, values));
    } catch (...) {
    }
}

void unwrap_log_json(const std::filesystem::path &log_file, std::string_view stage,
                     const nlohmann::ordered_json &mapping) noexcept {
    try {
        std::string text = "[UNWRAP] ";
        text += stage;
        text += ' ';
        append_json_object(text, mapping, true);
        backend_log(log_file, text);
    } catch (...) {
        // Logging never stops the caller.
    }
}

gw::LogSink unwrap_log_sink(const ServiceContext &context) {
    // The path is copied into the sink, which therefore does not depend on `context` staying
    // alive.
    return
        [log_file = context.paths.backend_log](std::string_view stage, const gw::Fields &values) {
            unwrap_log(log_file, stage, values);
        };
}

gw::LogSink HeldUnwrapLog::sink() {
    return [this](std::string_view stage, const gw::Fields &values) { hold(stage, values); };
}

void HeldUnwrapLog::hold(std::string_view stage, const gw::Fields &values) noexcept {
    try {
        // The moment is taken first, so neither formatting nor waiting for the lock shifts the
        // time shown.
        const auto when = std::chrono::system_clock::now();
        std::string message = unwrap_message(stage, values);
        std::lock_guard lock(mutex_);
        // Read under the mutex that `release` holds throughout, so a line either joins the list
        // before it is written out or is written directly afterwards; none is left behind in
        // between.
        if (released_)
            backend_log(log_file_, message, when);
        else
            lines_.push_back({when, std::move(message)});
    } catch (...) {
        // Logging never stops the caller.
    }
}

// Keeping the mutex during the writes makes a line that arrives meanwhile land after the older
// ones. Held lines carry their original times, so timestamps in the file can step backwards here.
// A second call, such as the destructor's after an explicit release, finds an empty list and
// writes nothing.
void HeldUnwrapLog::release() noexcept {
    std::lock_guard lock(mutex_);
    for (const Line &line : lines_)
        backend_log(log_file_, line.message, line.when);
    lines_.clear();
    released_ = true;
}

} // namespace gw::service
