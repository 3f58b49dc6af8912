#pragma once
/// A fast JSON text writer for large answers and dump files.
///
/// Writes the same text as nlohmann's `dump` (compact, or pretty with an indent; non-ASCII
/// text kept as UTF-8), with numbers from std::to_chars: every double is written in its
/// shortest form that reads back as the same double, laid out like nlohmann lays out its own
/// (1.0, 0.001, 1e-05, 1e+16). Non-finite doubles are written as null. It avoids building
/// a JSON value tree for arrays that are already in memory.

#include "service/json_reader.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

    /// A text that streams into `file` through a buffer of `buffer_size` characters.
    static JsonText to_file(std::FILE *file, std::size_t buffer_size = 1 << 20) {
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
void append_json(JsonText &out, const NumberMatrix &matrix, int indent = -1, int level = 0);

/// Appends a request body: its tree, with the members kept aside as number tables written in
/// their places, exactly as `append_json` would write `body.materialize()`.
void append_json(JsonText &out, const JsonBody &body, int indent = -1, int level = 0);

} // namespace gw::service
