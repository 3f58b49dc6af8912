#include "service/json/json_reader.hpp"

#include "core/side_work.hpp"
#include "text/utf8_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace gw::service {

using nlohmann::ordered_json;

namespace {

struct ParseError {
    // Both flags stay false for plain bad syntax; a throw sets at most one of them.
    bool too_deep = false;
    bool too_many_values = false;
};

// The body is read again in order, without helpers (see Reader::document).
struct Restart {};

class Reader {
public:
    // The reader keeps only views and pointers, so the text, the key list and `matrices` must
    // outlive it. With `matrices` null, tables are read into the tree like any other list.
    explicit Reader(std::string_view text, std::span<const std::string_view> matrix_keys = {},
                    std::vector<std::pair<std::string, NumberMatrix>> *matrices = nullptr,
                    std::size_t max_values = SIZE_MAX, bool helpers = false)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
          matrix_keys_(matrix_keys), matrices_(matrices), values_left_(max_values),
          helpers_(helpers) {}

    /// The whole text as one value. With helpers, a ParseError or a table a helper could not
    /// read becomes Restart: only a reading in order tells for sure what such a text holds.
    ordered_json document() {
        try {
            // A leading UTF-8 byte order mark is skipped, but `begin_` stays before it, so
            // `offset()` counts its three bytes.
            if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
                p_ += 3;
            skip_space();
            ordered_json value = parse_value(0);
            skip_space();
            // Only white space may follow the value: `{} x` is refused here.
            if (p_ != end_)
                throw ParseError{};
            // Results are stored only once the whole text has parsed. An empty result means the
            // bracketed text was not a proper table, such as rows of different lengths, which may
            // still be valid JSON for the tree.
            for (auto &[key, table] : pending_) {
                std::optional<NumberMatrix> matrix = table.get();
                if (!matrix)
                    throw Restart{};
                set_matrix(key, std::move(*matrix));
            }
            pending_.clear();
            return value;
        } catch (const ParseError &) {
            // With a table still pending, this error may not be the first one in the text: the
            // unread table may hold an earlier one, or may need to be counted against the value
            // limit. The reading in order settles which.
            if (!pending_.empty())
                throw Restart{};
            throw;
        }
    }

    /// Bytes read so far: where reading stopped after a ParseError.
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // The end of the text counts as a syntax error here, so callers can look at the next character
    // without a bounds check of their own.
    char peek() const {
        if (p_ == end_)
            throw ParseError{};
        return *p_;
    }

    void expect_literal(const char *literal, std::size_t length) {
        if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, literal, length) != 0)
            throw ParseError{};
        p_ += length;
    }

    ordered_json parse_value(int depth) {
        // Containers and scalars each cost one from the budget, keys cost nothing, and numbers
        // read through `read_rows` never come here. `[1,2]` costs 3: with a limit of 2, the list
        // and the 1 use it up and the 2 is refused.
        if (values_left_ == 0)
            throw ParseError{false, true};
        --values_left_;
        switch (peek()) {
        case '{':
            // Only containers add depth. The root starts at 0, so a root object parses its members
            // at depth 1, which is what `parse_object` tests before looking for tables.
            return parse_object(depth + 1);
        case '[':
            return parse_array(depth + 1);
        case '"': {
            std::string text;
            parse_string(text);
            return ordered_json(std::move(text));
        }
        case 't':
            expect_literal("true", 4);
            return ordered_json(true);
        case 'f':
            expect_literal("false", 5);
            return ordered_json(false);
        case 'n':
            expect_literal("null", 4);
            return ordered_json(nullptr);
        default:
            return parse_number();
        }
    }

    ordered_json parse_array(int depth) {
        // Checked before any element is read, so the recursion, and with it the call stack, stays
        // bounded however many brackets the text opens.
        if (depth > kMaxJsonDepth)
            throw ParseError{true};
        ++p_; // '['
        skip_space();
        if (peek() == ']') {
            ++p_;
            return ordered_json::array();
        }
        // Elements gather on a shared stack so that the array is allocated once, at its size.
        const std::size_t mark = stack_.size();
        // Nested lists use the same stack above `mark`. For `[1,[2,3]]` the outer mark is 0 and
        // the inner one 1; 2 and 3 go to slots 1 and 2, are moved out, and the finished inner list
        // then takes slot 1.
        while (true) {
            skip_space();
            stack_.push_back(parse_value(depth));
            skip_space();
            const char c = peek();
            ++p_;
            // A trailing comma is not accepted: after `,` the loop asks for another value, and `]`
            // fails as a number.
            if (c == ']')
                break;
            if (c != ',')
                throw ParseError{};
        }
        ordered_json::array_t elements(
            std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(mark)),
            std::make_move_iterator(stack_.end()));
        // Drops the moved-from slots, so an enclosing list finds the stack as it was before this
        // one began.
        stack_.resize(mark);
        // A large outermost list leaves its room behind; give it back while the tree lives.
        if (mark == 0 && stack_.capacity() > kKeptStackValues)
            std::vector<ordered_json>().swap(stack_);
        return ordered_json(std::move(elements));
    }

    ordered_json parse_object(int depth) {
        if (depth > kMaxJsonDepth)
            throw ParseError{true};
        ++p_; // '{'
        ordered_json object = ordered_json::object();
        // Refers to the map inside `object`, so `object` must stay in place until the members are
        // read.
        auto &members = object.get_ref<ordered_json::object_t &>();
        skip_space();
        if (peek() == '}') {
            ++p_;
            return object;
        }
        std::string key;
        while (true) {
            skip_space();
            if (peek() != '"')
                throw ParseError{};
            key.clear();
            parse_string(key);
            skip_space();
            if (peek() != ':')
                throw ParseError{};
            ++p_;
            skip_space();
            // operator[] keeps the first position of a repeated key and takes the later value.
            if (depth == 1 && matrices_ && is_matrix_key(key)) {
                // The first occurrence is still with a helper, whose result would be stored at the
                // end and overwrite this later value, though the later one must win.
                if (is_pending(key))
                    throw Restart{}; // a repeated key: read in order instead
                NumberMatrix matrix;
                if (hand_over_table(key)) {
                    // The null holds the key's position in the tree; `materialize` later puts the
                    // table in that place.
                    members[key] = nullptr;
                } else if (try_matrix(matrix)) {
                    members[key] = nullptr;
                    set_matrix(key, std::move(matrix));
                } else {
                    // The key may have held a table earlier in the text. Dropping it matters
                    // because `JsonBody::member` looks at the tables first and would return the
                    // old one instead of this value.
                    members[key] = parse_value(depth);
                    drop_matrix(key);
                }
            } else {
                members[key] = parse_value(depth);
            }
            skip_space();
            const char c = peek();
            ++p_;
            if (c == '}')
                break;
            if (c != ',')
                throw ParseError{};
        }
        return object;
    }

    unsigned hex4() {
        if (end_ - p_ < 4)
            throw ParseError{};
        // Each digit shifts the earlier ones up by four bits, so `00e9` gives 0xE9. On return `p_`
        // is just past the fourth digit.
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                throw ParseError{};
        }
        return value;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate, which `parse_string` ensures. For
    // example 0xE9 becomes the bytes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    static void append_utf8(std::string &out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Checks one UTF-8 sequence starting at p_ (a byte ≥ 0x80) and moves past it.
    void skip_utf8_sequence() {
        const Utf8Step step =
            utf8_step(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
        if (!step.valid)
            throw ParseError{};
        p_ += step.length;
    }

    void parse_string(std::string &out) {
        // Called with `p_` on the opening quote; appends the decoded text to `out` and leaves `p_`
        // just past the closing quote. `out` is not cleared here, so a caller that reuses a string
        // clears it first.
        ++p_; // opening quote
        while (true) {
            // Plain characters are gathered as one run and appended together; only a quote, a
            // backslash, a control character or the end of the text stops the run.
            const char *run = p_;
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                if (c >= 0x80)
                    skip_utf8_sequence();
                else
                    ++p_;
            }
            out.append(run, p_);
            const char c = peek();
            if (c == '"') {
                ++p_;
                return;
            }
            if (c != '\\')
                throw ParseError{}; // a raw control character
            ++p_;
            switch (peek()) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                ++p_;
                unsigned code = hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        throw ParseError{};
                    p_ += 2;
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        throw ParseError{};
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    throw ParseError{};
                }
                append_utf8(out, code);
                // `hex4` has already moved past the escape, so this must skip the `++p_` below,
                // which steps over the single letter of the other escapes.
                continue;
            }
            default:
                throw ParseError{};
            }
            ++p_;
        }
    }

    // Reads one number token; throws ParseError when the text is not a JSON number.
    JsonNumber scan_number() {
        const char *start = p_;
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative)
            ++p_;
        const auto digit = [&] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
        if (!digit())
            throw ParseError{};
        // A leading zero ends the whole part. `012` therefore reads as 0 and leaves `12`, which
        // the caller refuses because no comma, bracket or end of text follows.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (digit())
                ++p_;
        }
        // Decided by the spelling, not the value: `2.0` and `1e3` count as floating although they
        // are whole.
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (!digit())
                throw ParseError{};
            while (digit())
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digit())
                throw ParseError{};
            while (digit())
                ++p_;
        }
        // Read into locals: the packed record's fields cannot be bound to references.
        JsonNumber number;
        // Negative tokens are tried as signed and others as unsigned, so whole numbers from -2^63
        // to 2^64-1 stay exact. 18446744073709551615 is kept as it is; one more makes it a double.
        if (integral) {
            if (negative) {
                std::int64_t value = 0;
                const auto r = std::from_chars(start, p_, value);
                if (r.ec == std::errc{} && r.ptr == p_) {
                    number.kind = JsonNumber::Kind::signed_integer;
                    number.i = value;
                    return number;
                }
            } else {
                std::uint64_t value = 0;
                const auto r = std::from_chars(start, p_, value);
                if (r.ec == std::errc{} && r.ptr == p_) {
                    number.kind = JsonNumber::Kind::unsigned_integer;
                    number.u = value;
                    return number;
                }
            }
            // Too large for 64 bits: read as a double, as nlohmann does.
        }
        number.kind = JsonNumber::Kind::floating;
        double value = 0;
        const auto r = std::from_chars(start, p_, value);
        // `1e-400` becomes 0 here, while `1e400` is refused. The token is copied because `strtod`
        // needs a terminated string and the text is only a view.
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero (or a subnormal), as strtod gives it; overflow to
            // ±infinity is refused, as nlohmann refuses it.
            const std::string token(start, p_);
            value = std::strtod(token.c_str(), nullptr);
            if (!std::isfinite(value))
                throw ParseError{};
        } else if (r.ec != std::errc{} || r.ptr != p_) {
            throw ParseError{};
        }
        number.d = value;
        return number;
    }

    ordered_json parse_number() { return scan_number().to_json(); }

    bool is_matrix_key(const std::string &key) const {
        for (const std::string_view k : matrix_keys_)
            if (k == key)
                return true;
        return false;
    }

    // Needs `matrices_` to be set. A repeated key replaces its table in place, so there is at most
    // one table per key.
    void set_matrix(const std::string &key, NumberMatrix matrix) {
        for (auto &[k, m] : *matrices_)
            if (k == key) {
                m = std::move(matrix);
                return;
            }
        matrices_->emplace_back(key, std::move(matrix));
    }

    void drop_matrix(const std::string &key) {
        for (auto it = matrices_->begin(); it != matrices_->end(); ++it)
            if (it->first == key) {
                // Erasing invalidates the iterator, so the loop must end here.
                matrices_->erase(it);
                return;
            }
    }

    // Reads [[n, ...], ...] with rows of one length into `matrix`. On anything else (and on
    // any text that is not valid JSON) it moves back to where it started and returns false, so
    // the general reader takes over and judges the text.
    bool try_matrix(NumberMatrix &matrix) {
        // The cursor and the matrix are both restored on failure, since rows before the faulty one
        // have already been stored. A syntax error is swallowed here because the general reader
        // meets it again and reports it with its own position.
        const char *start = p_;
        try {
            if (read_matrix(matrix))
                return true;
        } catch (const ParseError &) {
        }
        p_ = start;
        matrix = NumberMatrix{};
        return false;
    }

    // The count of numbers in the table that starts at p_, from its commas and brackets, so
    // that the table is allocated once at its size, and where it ends; nothing when the text is
    // no table (any character that cannot be in one, or lists nested deeper than two).
    struct TableExtent {
        std::size_t values; // numbers in the table, if it is one
        const char *end;    // just past its closing bracket
    };
    std::optional<TableExtent> table_extent() const {
        // A row of k numbers has one opening bracket and k-1 commas, so numbers = inner commas +
        // rows. `[[1,2],[3,4]]` has 2 commas at depth 2 and 2 rows, giving 4; the comma between
        // the rows is at depth 1 and does not count.
        std::size_t commas = 0, rows = 0;
        int depth = 0;
        for (const char *q = p_; q != end_; ++q) {
            switch (*q) {
            case '[':
                if (++depth > 2)
                    return std::nullopt;
                rows += depth == 2;
                break;
            case ']':
                // `p_` must be on a `[`, so that depth starts at 1 and reaches 0 only at the
                // matching bracket.
                if (--depth == 0)
                    return TableExtent{commas + rows, q + 1};
                break;
            case ',':
                commas += depth == 2;
                break;
            case ' ':
            case '\n':
            case '\r':
            case '\t':
            case '-':
            // Only the characters are checked, not their order: `1e+` passes here and is refused
            // later by `scan_number`.
            case '+':
            case '.':
            case 'e':
            case 'E':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                break;
            default:
                return std::nullopt;
            }
        }
        // The text ended before the outer bracket closed.
        return std::nullopt;
    }

    bool read_matrix(NumberMatrix &matrix) {
        if (peek() != '[')
            return false;
        const auto extent = table_extent();
        if (!extent)
            return false;
        return read_rows(matrix, extent->values);
    }

    // Reads the rows of the table that starts at p_, `values` numbers in all.
    bool read_rows(NumberMatrix &matrix, std::size_t values) {
        // The count is at most the number of characters in the table, so this reservation stays in
        // proportion to the text.
        matrix.values.reserve(values);
        ++p_;
        skip_space();
        while (true) {
            // An empty list `[]` and a flat list `[1,2]` both leave here and end up in the tree.
            if (peek() != '[')
                return false;
            ++p_;
            std::size_t columns = 0;
            while (true) {
                skip_space();
                const char c = peek();
                // An empty row, a deeper list or anything else that does not begin a number means
                // this is no table. Rows that are accepted thus hold at least one number.
                if (c != '-' && (c < '0' || c > '9'))
                    return false;
                matrix.values.push_back(scan_number());
                ++columns;
                skip_space();
                const char next = peek();
                ++p_;
                if (next == ']')
                    break;
                if (next != ',')
                    return false;
            }
            // The first row sets the width and the later ones must match it, which keeps `values`
            // at exactly `rows * columns` numbers.
            if (matrix.rows == 0)
                matrix.columns = columns;
            else if (columns != matrix.columns)
                return false;
            ++matrix.rows;
            skip_space();
            const char next = peek();
            ++p_;
            if (next == ']')
                return true;
            if (next != ',')
                return false;
            skip_space();
        }
    }

    // A table of a megabyte of text or more is read on a thread of its own while this one goes
    // on with the rest of the body: a large region's vertices beside its faces. One helper at a
    // time, so that this thread reads the next large table itself instead of only waiting.
    bool hand_over_table(const std::string &key) {
        // The length is compared before `*p_` is read, so there is a character to look at.
        // `pending_` is emptied only at the end of `document`, so one body hands over at most one
        // table: the first that is large enough.
        if (!helpers_ || !pending_.empty() || end_ - p_ < kHelperTableBytes || *p_ != '[')
            return false;
        const auto extent = table_extent();
        // The rest of the body being long is not enough; the table itself must reach the threshold
        // to be worth a thread.
        if (!extent || extent->end - p_ < kHelperTableBytes)
            return false;
        const std::string_view text(p_, static_cast<std::size_t>(extent->end - p_));
        try {
            // The helper gets its own copies of the view and the extent and runs a static
            // function, so it shares none of this reader's changing state. The view still points
            // into the body text.
            pending_.emplace_back(
                key, run_beside([text, extent] { return read_table(text, extent->values); }));
        } catch (const std::system_error &) {
            return false; // no thread to be had: read it here
        }
        // Reading goes on past the table before anyone knows whether it is valid; `document` finds
        // out when it collects the result.
        p_ = extent->end;
        return true;
    }

    // `text` as one whole table of `values` numbers, or nothing.
    static std::optional<NumberMatrix> read_table(std::string_view text, std::size_t values) {
        // A separate reader with its own cursor, without keys or helpers, so it can run beside the
        // one that handed the table over.
        Reader reader(text);
        NumberMatrix matrix;
        try {
            // The rows must also use up the whole text, not just begin with a table.
            if (reader.read_rows(matrix, values) && reader.p_ == reader.end_)
                return matrix;
        } catch (const ParseError &) {
        }
        return std::nullopt;
    }

    bool is_pending(const std::string &key) const {
        for (const auto &entry : pending_)
            if (entry.first == key)
                return true;
        return false;
    }

    // Reading moves `p_` from `begin_` towards `end_`; only `try_matrix` moves it back.
    const char *begin_;
    const char *p_;
    const char *end_;
    // Elements of the lists now open, outermost first; each `parse_array` owns the part above its
    // mark.
    std::vector<ordered_json> stack_;
    std::span<const std::string_view> matrix_keys_;
    std::vector<std::pair<std::string, NumberMatrix>> *matrices_;
    std::size_t values_left_;
    bool helpers_;
    // Tables handed over to helpers, in the order of the text.
    std::vector<std::pair<std::string, SideWork<std::optional<NumberMatrix>>>> pending_;
    // 65,536 elements: a smaller stack is kept so that later lists can reuse its room.
    static constexpr std::size_t kKeptStackValues = std::size_t{1} << 16;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    static constexpr std::ptrdiff_t kHelperTableBytes = 64; // fuzz inputs are a few kilobytes
#else
    static constexpr std::ptrdiff_t kHelperTableBytes = std::ptrdiff_t{1} << 20;
#endif
};

} // namespace

ordered_json JsonNumber::to_json() const {
    // Copies first: the value tree's constructor takes a reference, which a field of the packed
    // record cannot give (it may sit at any address).
    switch (kind) {
    case Kind::unsigned_integer: {
        const std::uint64_t value = u;
        return ordered_json(value);
    }
    case Kind::signed_integer: {
        const std::int64_t value = i;
        return ordered_json(value);
    }
    case Kind::floating:
        break;
    }
    const double value = d;
    return ordered_json(value);
}

// The pointer refers into `matrices` and holds only until that list changes. Null means the key
// was not read as a table; it may still be in the tree.
const NumberMatrix *JsonBody::matrix(std::string_view key) const {
    for (const auto &[k, m] : matrices)
        if (k == key)
            return &m;
    return nullptr;
}

namespace {

ordered_json matrix_json(const NumberMatrix &matrix) {
    ordered_json::array_t rows;
    rows.reserve(matrix.rows);
    for (std::size_t r = 0; r < matrix.rows; ++r) {
        ordered_json::array_t row;
        row.reserve(matrix.columns);
        // Values lie row by row: with 3 columns, row 2 and column 1 are at 2 * 3 + 1 = 7.
        for (std::size_t c = 0; c < matrix.columns; ++c)
            row.push_back(matrix.values[r * matrix.columns + c].to_json());
        rows.emplace_back(std::move(row));
    }
    return ordered_json(std::move(rows));
}

} // namespace

ordered_json JsonBody::member(std::string_view key) const {
    // Tables go first because the tree holds only a null in their place. The nested lists are
    // built anew on each call, so `matrix` is the cheaper way to large tables.
    if (const NumberMatrix *m = matrix(key))
        return matrix_json(*m);
    // Also covers the discarded tree of a failed parse. An absent key gives null too, so the
    // result does not tell it apart from a member that is null.
    if (!tree.is_object())
        return nullptr;
    const auto it = tree.find(key);
    return it == tree.end() ? ordered_json() : *it;
}

ordered_json JsonBody::materialize() const {
    ordered_json whole = tree;
    // Each key already exists in the copy as a null, so assigning fills it in where the text had
    // it.
    for (const auto &[key, m] : matrices)
        whole[key] = matrix_json(m);
    return whole;
}

JsonBody parse_json_body(std::string_view text, std::span<const std::string_view> matrix_members,
                         std::size_t max_tree_values) {
    JsonBody body;
    try {
        try {
            body.tree =
                Reader(text, matrix_members, &body.matrices, max_tree_values, true).document();
        } catch (const Restart &) {
            // Tables stored by the first pass are dropped before reading again. The second reader
            // starts with a full value budget and has no helpers, so nothing can be pending and it
            // cannot throw `Restart` itself.
            body.matrices.clear();
            body.tree = Reader(text, matrix_members, &body.matrices, max_tree_values).document();
        }
    } catch (const ParseError &error) {
        // Errors of either pass arrive here. Tables read before the error are dropped along with
        // the tree, so a failed body holds no partial data; `too_many_values` tells a body over
        // the limit from bad JSON.
        body.tree = ordered_json(ordered_json::value_t::discarded);
        body.matrices.clear();
        body.too_many_values = error.too_many_values;
    }
    return body;
}

ordered_json parse_json_text(std::string_view text) {
    try {
        // Without table keys or a value limit the whole text goes into the tree; only the nesting
        // depth is bounded.
        return Reader(text).document();
    } catch (const ParseError &) {
        return ordered_json(ordered_json::value_t::discarded);
    }
}

ordered_json read_json_text(std::string_view text) {
    // Declared outside the `try` so that the handler can still ask it where reading stopped.
    Reader reader(text);
    try {
        return reader.document();
    } catch (const ParseError &error) {
        // The position can be one past the offending character, because separators are stepped
        // over before they are judged: `[1 2]` reports 4, although the 2 is at offset 3.
        const std::string at = " at byte offset " + std::to_string(reader.offset());
        if (error.too_deep)
            throw JsonTextError("JSON nested deeper than " + std::to_string(kMaxJsonDepth) +
                                " levels" + at);
        throw JsonTextError("invalid JSON" + at);
    }
}

} // namespace gw::service
