#pragma once
/// A fast JSON text writer for large answers and dump files.
///
/// Writes the same text as nlohmann's `dump` (compact, or pretty with an indent; non-ASCII
/// text kept as UTF-8), with numbers from std::to_chars: every double is written in its
/// shortest form that reads back as the same double, laid out like nlohmann lays out its own
/// (1.0, 0.001, 1e-05, 1e+16). Non-finite doubles are written as null. It avoids building
/// a JSON value tree for arrays that are already in memory. Also the conversion of engine value
/// trees (records, matrices, lists, maps) into plain JSON, and the short text of one double.

#include "core/fields.hpp"
#include "service/json/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <Eigen/Core>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace gw::service {

/// Most characters `write_json_double` or `write_json_integer` writes.
inline constexpr std::size_t kMaxJsonNumberChars = 32;

/// Writes `value` as a JSON number (see above) at `out`; returns the end of what it wrote.
char *write_json_double(char *out, double value);

/// Writes `value` as a JSON integer at `out`; returns the end of what it wrote.
char *write_json_integer(char *out, std::int64_t value);

/// A text written through a pointer, for hot loops: `room(n)` gives a pointer with at least n
/// writable characters, `commit(end)` marks them used up to `end`. In memory (the default) it
/// grows in large steps and `take()` hands the text over; made with `to_file` it passes its
/// text on to the file whenever its buffer fills, so a large text never sits in memory whole
/// (`finish()` writes the rest and reports whether every write succeeded).
class JsonText {
public:
    explicit JsonText(std::size_t expected = 1 << 16) { text_.resize(expected); }

    /// A text that streams into `file` through a buffer of `buffer_size` characters. The buffer
    /// is zeroed when made, which a small dump pays for in full: 64 KiB writes a 20 MB dump as
    /// fast as a megabyte did.
    static JsonText to_file(std::FILE *file, std::size_t buffer_size = 1 << 16) {
        JsonText text(buffer_size);
        text.file_ = file;
        return text;
    }

    char *room(std::size_t n) {
        if (used_ + n > text_.size()) {
            if (file_)
                flush();
            if (used_ + n > text_.size())
                text_.resize(std::max(text_.size() * 2, used_ + n + (std::size_t{1} << 16)));
        }
        return text_.data() + used_;
    }
    void commit(const char *end) { used_ = static_cast<std::size_t>(end - text_.data()); }
    void append(std::string_view s) {
        if (file_ && s.size() > text_.size()) {
            // Longer than the whole buffer (a table laid out on another thread): straight to
            // the file, rather than growing the buffer to its size.
            flush();
            if (std::fwrite(s.data(), 1, s.size(), file_) != s.size())
                failed_ = true;
            return;
        }
        char *p = room(s.size());
        std::copy(s.begin(), s.end(), p);
        commit(p + s.size());
    }
    std::size_t size() const { return used_; }
    std::string take() {
        text_.resize(used_);
        used_ = 0;
        return std::move(text_);
    }
    /// Writes what is left to the file; false when any write to it failed.
    bool finish() {
        flush();
        return !failed_;
    }

private:
    void flush() {
        if (used_ > 0 && std::fwrite(text_.data(), 1, used_, file_) != used_)
            failed_ = true;
        used_ = 0;
    }

    std::string text_;
    std::size_t used_ = 0;
    std::FILE *file_ = nullptr;
    bool failed_ = false;
};

/// Appends `value` as a JSON number (see above).
void append_json_double(std::string &out, double value);

/// Appends `value` as a JSON integer.
void append_json_integer(std::string &out, std::int64_t value);

/// Appends `text` as a quoted JSON string with nlohmann's escapes.
void append_json_string(std::string &out, std::string_view text);

/// Appends `value` as JSON text. `indent` < 0: compact (no spaces at all); otherwise one line
/// per member with `indent` spaces per level, ": " after keys, starting at nesting `level`.
void append_json(std::string &out, const nlohmann::ordered_json &value, int indent = -1,
                 int level = 0);

/// The same, into a `JsonText`.
void append_json(JsonText &out, const nlohmann::ordered_json &value, int indent = -1,
                 int level = 0);

/// Appends a number table as the list of lists it was read from, laid out like `append_json`.
/// A table of 65,536 numbers or more is laid out by two threads, the later half of its rows
/// held as one more text in memory until it is appended.
void append_json(JsonText &out, const NumberMatrix &matrix, int indent = -1, int level = 0);

/// Appends a request body: its tree, with the members kept aside as number tables written in
/// their places, exactly as `append_json` would write `body.materialize()`.
void append_json(JsonText &out, const JsonBody &body, int indent = -1, int level = 0);

/// Shortest text that reads back as `value`, with ".0" on whole numbers and exponent form
/// exactly when the decimal exponent is below -4 or at least 16 ("1e-06", "1e+16").
std::string float_repr(double value);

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
