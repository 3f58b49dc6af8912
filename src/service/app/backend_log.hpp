#pragma once
/// The service log: "[YYYY-MM-DD HH:MM:SS.mmm] message" lines on standard output and in
/// backend.log, and the structured "[UNWRAP] {stage} {mapping}" form.

#include "core/fields.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gw::service {

struct ServiceContext;

/// "YYYY-MM-DD HH:MM:SS.mmm" in local time; the milliseconds are the first three digits of the
/// microseconds (cut, not rounded).
std::string log_timestamp(std::chrono::system_clock::time_point when);

/// Writes "[timestamp] message" to standard output (flushed) and appends it plus "\n" to
/// `log_file`, creating its folder when missing. One whole line per append, under a lock, so
/// lines from several threads never interleave. Never throws: a failing console or file write
/// is ignored on its own.
void backend_log(const std::filesystem::path &log_file, std::string_view message) noexcept;

/// The same, with the timestamp of `when`: a line made earlier and written now.
void backend_log(const std::filesystem::path &log_file, std::string_view message,
                 std::chrono::system_clock::time_point when) noexcept;

/// The mapping text of an unwrap log line: "{'name': value, ...}" in the caller's order.
/// Top-level doubles are rounded to 6 decimals (exact, ties to even) and written in their
/// shortest round-trip form (0.123457, 2.0, 1e-06); whole numbers in decimal; texts in single
/// quotes with line breaks, quotes and backslashes escaped; null/bools as None/True/False;
/// lists and nested records in the same bracket and brace form with doubles unrounded.
std::string format_unwrap_mapping(const gw::Fields &values);

/// `value` rounded to `digits` decimal places, correctly rounded from the exact double with
/// ties to even. Infinite and NaN values come back unchanged.
double round_decimal(double value, int digits);

/// Writes "[UNWRAP] {stage} {mapping}" through `backend_log`. Never throws.
void unwrap_log(const std::filesystem::path &log_file, std::string_view stage,
                const gw::Fields &values) noexcept;

/// The same line for a mapping held as a JSON object (its values may be lists of lists or of
/// records, which a record cannot hold); top-level doubles are rounded as above. Never throws.
void unwrap_log_json(const std::filesystem::path &log_file, std::string_view stage,
                     const nlohmann::ordered_json &mapping) noexcept;

/// A sink for engine stages that writes each one as an unwrap log line to the context's
/// backend log.
gw::LogSink unwrap_log_sink(const ServiceContext &context);

/// Unwrap log lines held back, each with the moment it was made, and written in their order
/// when released (or when this is dropped): work running beside them writes its own lines
/// ahead of them, so the log keeps the order of the steps.
class HeldUnwrapLog {
public:
    explicit HeldUnwrapLog(std::filesystem::path log_file) : log_file_(std::move(log_file)) {}
    HeldUnwrapLog(const HeldUnwrapLog &) = delete;
    HeldUnwrapLog &operator=(const HeldUnwrapLog &) = delete;
    ~HeldUnwrapLog() { release(); }

    /// A sink whose lines wait for `release`, and are written at once after it. It refers to
    /// this object.
    gw::LogSink sink();
    void release() noexcept;

private:
    struct Line {
        std::chrono::system_clock::time_point when;
        std::string message;
    };

    void hold(std::string_view stage, const gw::Fields &values) noexcept;

    std::filesystem::path log_file_;
    std::mutex mutex_;
    std::vector<Line> lines_;
    bool released_ = false;
};

} // namespace gw::service
