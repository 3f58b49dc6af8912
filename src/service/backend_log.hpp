#pragma once
/// The service log: "[YYYY-MM-DD HH:MM:SS.mmm] message" lines on standard output and in
/// backend.log, the structured "[UNWRAP] {stage} {mapping}" form, and the conversion of value
/// trees into plain JSON.

#include "core/fields.hpp"

#include <nlohmann/json.hpp>

#include <Eigen/Core>

#include <chrono>
#include <filesystem>
#include <map>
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

/// The mapping text of an unwrap log line: "{'name': value, ...}" in the caller's order.
/// Top-level doubles are rounded to 6 decimals (exact, ties to even) and written in their
/// shortest round-trip form (0.123457, 2.0, 1e-06); whole numbers in decimal; texts in single
/// quotes with line breaks, quotes and backslashes escaped; null/bools as None/True/False;
/// lists and nested records in the same bracket and brace form with doubles unrounded.
std::string format_unwrap_mapping(const gw::Fields &values);

/// Shortest text that reads back as `value`, with ".0" on whole numbers and exponent form
/// exactly when the decimal exponent is below -4 or at least 16 ("1e-06", "1e+16").
std::string float_repr(double value);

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

/// Plain JSON for a record value: lists stay lists, nested records become objects in field
/// order, null/bool/number/text map directly. Non-finite doubles become null.
nlohmann::ordered_json json_safe(const gw::FieldValue &value);

/// A record as a JSON object in field order.
nlohmann::ordered_json json_safe(const gw::Fields &values);

/// A dense matrix as nested lists: a compile-time vector (one row or one column) becomes a flat
/// list, anything else a list of rows.
template <typename Derived>
nlohmann::ordered_json json_safe(const Eigen::DenseBase<Derived> &matrix) {
    auto out = nlohmann::ordered_json::array();
    if constexpr (Derived::IsVectorAtCompileTime) {
        for (Eigen::Index i = 0; i < matrix.size(); ++i)
            out.push_back(matrix(i));
    } else {
        for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
            auto row = nlohmann::ordered_json::array();
            for (Eigen::Index c = 0; c < matrix.cols(); ++c)
                row.push_back(matrix(r, c));
            out.push_back(std::move(row));
        }
    }
    return out;
}

/// A list as a JSON list of converted elements.
template <typename T> nlohmann::ordered_json json_safe(const std::vector<T> &values) {
    auto out = nlohmann::ordered_json::array();
    for (const auto &v : values) {
        if constexpr (std::is_arithmetic_v<T> || std::is_convertible_v<T, std::string>)
            out.push_back(v);
        else
            out.push_back(json_safe(v));
    }
    return out;
}

/// A map as a JSON object whose keys are turned into text (5 -> "5"), in the map's order.
template <typename K, typename V> nlohmann::ordered_json json_safe(const std::map<K, V> &values) {
    auto out = nlohmann::ordered_json::object();
    for (const auto &[k, v] : values) {
        std::string key;
        if constexpr (std::is_convertible_v<K, std::string>)
            key = k;
        else
            key = std::to_string(k);
        if constexpr (std::is_arithmetic_v<V> || std::is_convertible_v<V, std::string>)
            out[key] = v;
        else
            out[key] = json_safe(v);
    }
    return out;
}

} // namespace gw::service
