/*
 * Turns JSON value trees, number tables and whole request bodies into text, and engine records
 * into JSON trees. The append_json overloads walk their input recursively, reserving space in a
 * JsonText, writing through the raw pointer and committing the new end. A body hands its members
 * to the tree or the table overload, and both end in the same number writers, so a number looks
 * alike whichever way it was stored. Large tables are split between two threads and joined in row
 * order. The std::string overloads go through a temporary JsonText or a stack array.
 */
#include "service/json/json_writer.hpp"

#include "core/side_work.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace gw::service {

using nlohmann::ordered_json;

// `out` needs room for kMaxJsonNumberChars characters. The longest value, -9223372036854775808,
// takes 20, so the conversion cannot run out of space and its error code is not looked at. No
// terminating NUL is written.
char *write_json_integer(char *out, std::int64_t value) {
    return std::to_chars(out, out + kMaxJsonNumberChars, value).ptr;
}

// Takes the shortest digits and the exponent apart, then lays them out again as plain decimals or
// in exponent form. Nothing here checks bounds, so the caller must provide kMaxJsonNumberChars
// characters at `out`.
char *write_json_double(char *out, double value) {
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if (value == 0.0) {
        // Negative zero compares equal to 0.0, so only the sign bit can tell that the text must be
        // -0.0.
        if (std::signbit(value))
            *out++ = '-';
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e±XX.
    char sci[32];
    const char *end =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char *p = sci;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    // A double needs at most 17 significant digits to read back exactly, so 20 places are enough.
    // After the loop `digits` holds k of them without sign or point: 12.5 arrives as 1.25e+01 and
    // leaves 125 with k = 3.
    char digits[20];
    int k = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[k++] = *p;
    ++p; // 'e'
    const bool negative_exponent = *p == '-';
    // Scientific form has a sign after the 'e' even for positive exponents, so one character can
    // be skipped unconditionally.
    ++p; // sign
    int exponent = 0;
    for (; p < end; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (negative_exponent)
        exponent = -exponent;
    // Laid out as nlohmann lays out its own: the decimal point after digit n.
    const int n = exponent + 1;
    // Plain decimals are used for n from -3 to 15. So 1e14 (n = 15) becomes 100000000000000.0
    // while 1e15 (n = 16) becomes 1e+15, and 0.0001 (n = -3) stays plain while 0.00001 (n = -4)
    // becomes 1e-05.
    constexpr int kMinExp = -4;
    constexpr int kMaxExp = 15;
    const auto count = [](int c) { return static_cast<std::size_t>(c); };
    if (k <= n && n <= kMaxExp) {
        // A whole number: 1500 has digits 15, k = 2 and n = 4, so two zeros are added and then
        // ".0", which makes it read back as a double and not as an integer.
        std::memcpy(out, digits, count(k));
        out += k;
        std::memset(out, '0', count(n - k));
        out += n - k;
        *out++ = '.';
        *out++ = '0';
    } else if (0 < n && n <= kMaxExp) {
        // The point falls inside the digits: 12.5 has digits 125 and n = 2, giving 12, the point,
        // then 5.
        std::memcpy(out, digits, count(n));
        out += n;
        *out++ = '.';
        std::memcpy(out, digits + n, count(k - n));
        out += k - n;
    } else if (kMinExp < n && n <= 0) {
        *out++ = '0';
        *out++ = '.';
        // Below one, -n zeros follow the point: 0.001 has the single digit 1 and n = -2, giving
        // 0.00 and then 1.
        std::memset(out, '0', count(-n));
        out += -n;
        std::memcpy(out, digits, count(k));
        out += k;
    } else {
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, count(k - 1));
            out += k - 1;
        }
        *out++ = 'e';
        // One digit stands before the point here, so the exponent is one less than n. It is padded
        // to at least two digits, and a double's exponent has at most three, which the four places
        // below can hold.
        const int e = n - 1;
        *out++ = e < 0 ? '-' : '+';
        const int magnitude = e < 0 ? -e : e;
        if (magnitude < 10)
            *out++ = '0';
        out = std::to_chars(out, out + 4, magnitude).ptr;
    }
    return out;
}

void append_json_integer(std::string &out, std::int64_t value) {
    char text[kMaxJsonNumberChars];
    out.append(text, write_json_integer(text, value));
}

void append_json_double(std::string &out, double value) {
    char text[kMaxJsonNumberChars];
    out.append(text, write_json_double(text, value));
}

namespace {

// Writes `text` quoted with nlohmann's escapes; `out` needs room for 6 characters per byte + 2.
char *write_string(char *out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '"';
    for (const char ch : text) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // UTF-8 text would be taken for control characters.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            *out++ = ch;
            continue;
        }
        *out++ = '\\';
        switch (byte) {
        case '"':
            *out++ = '"';
            break;
        case '\\':
            *out++ = '\\';
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = kHex[byte >> 4];
            *out++ = kHex[byte & 0xf];
        }
    }
    *out++ = '"';
    return out;
}

// Reserves the worst case once so that the loop needs no checks; the commit then gives back what
// was not used.
void write_string(JsonText &out, std::string_view text) {
    char *p = out.room(text.size() * 6 + 2);
    out.commit(write_string(p, text));
}

// Needs `indent` >= 0, which callers test first: a negative one would turn into a huge size in the
// cast. An indent of 0 gives a bare line break.
void newline_indent(JsonText &out, int indent, int level) {
    const std::size_t spaces = static_cast<std::size_t>(indent) * static_cast<std::size_t>(level);
    char *p = out.room(spaces + 1);
    *p++ = '\n';
    std::memset(p, ' ', spaces);
    out.commit(p + spaces);
}

} // namespace

void append_json_string(std::string &out, std::string_view text) {
    // Sized for the worst case from the start, so the buffer does not have to grow while the
    // string is written.
    JsonText buffer(text.size() * 6 + 2);
    write_string(buffer, text);
    out += buffer.take();
}

// Whoever calls this has already placed the cursor: the value starts right where `out` ends, and
// `level` only sets the indentation of what is nested in it and of its closing bracket.
void append_json(JsonText &out, const ordered_json &value, int indent, int level) {
    switch (value.type()) {
    case ordered_json::value_t::null:
    case ordered_json::value_t::discarded:
        out.append("null");
        return;
    case ordered_json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        return;
    case ordered_json::value_t::number_integer: {
        char *p = out.room(kMaxJsonNumberChars);
        out.commit(write_json_integer(p, value.get_ref<const std::int64_t &>()));
        return;
    }
    // Kept apart from signed integers because values above 9223372036854775807 would not survive a
    // conversion to int64_t.
    case ordered_json::value_t::number_unsigned: {
        char *p = out.room(kMaxJsonNumberChars);
        out.commit(
            std::to_chars(p, p + kMaxJsonNumberChars, value.get_ref<const std::uint64_t &>()).ptr);
        return;
    }
    case ordered_json::value_t::number_float: {
        char *p = out.room(kMaxJsonNumberChars);
        out.commit(write_json_double(p, value.get_ref<const double &>()));
        return;
    }
    case ordered_json::value_t::string:
        write_string(out, value.get_ref<const std::string &>());
        return;
    case ordered_json::value_t::binary:
        // Request bodies never hold binary values; write what nlohmann would.
        out.append(value.dump(indent));
        return;
    case ordered_json::value_t::array: {
        if (value.empty()) {
            out.append("[]");
            return;
        }
        out.append("[");
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out.append(",");
            first = false;
            if (indent >= 0)
                newline_indent(out, indent, level + 1);
            append_json(out, element, indent, level + 1);
        }
        if (indent >= 0)
            newline_indent(out, indent, level);
        out.append("]");
        return;
    }
    case ordered_json::value_t::object: {
        if (value.empty()) {
            out.append("{}");
            return;
        }
        out.append("{");
        bool first = true;
        for (const auto &[key, element] : value.items()) {
            if (!first)
                out.append(",");
            first = false;
            if (indent >= 0)
                newline_indent(out, indent, level + 1);
            write_string(out, key);
            out.append(indent >= 0 ? ": " : ":");
            append_json(out, element, indent, level + 1);
        }
        if (indent >= 0)
            newline_indent(out, indent, level);
        out.append("}");
        return;
    }
    }
}

namespace {

// `kind` says which union member was stored, so it must be checked before any of them is read.
char *write_number(char *out, const JsonNumber &n) {
    switch (n.kind) {
    case JsonNumber::Kind::unsigned_integer:
        return std::to_chars(out, out + kMaxJsonNumberChars, n.u).ptr;
    case JsonNumber::Kind::signed_integer:
        return write_json_integer(out, n.i);
    case JsonNumber::Kind::floating:
        break;
    }
    return write_json_double(out, n.d);
}

} // namespace

namespace {

// Rows [begin, end) of `matrix` as append_json lays them out at `level`, each after a comma
// unless it is the table's first.
void append_rows(JsonText &out, const NumberMatrix &matrix, std::size_t begin, std::size_t end,
                 int indent, int level) {
    const bool pretty = indent >= 0;
    const std::size_t step = pretty ? static_cast<std::size_t>(indent) : 0;
    const std::size_t row_indent = step * static_cast<std::size_t>(level + 1);
    const std::size_t value_indent = row_indent + step;
    // Space is claimed once per row and committed once at its end, so `p` stays valid throughout
    // the row; no other call on `out` may come in between.
    for (std::size_t r = begin; r < end; ++r) {
        // Room for the row's opening and closing and every number with its separator.
        char *p = out.room(2 * row_indent + 8 +
                           matrix.columns * (value_indent + 2 + kMaxJsonNumberChars));
        // Tests against 0 and not `begin`, so a block that starts mid-table opens with its comma
        // and can be appended directly behind the rows before it.
        if (r > 0)
            *p++ = ',';
        if (pretty) {
            *p++ = '\n';
            std::memset(p, ' ', row_indent);
            p += row_indent;
        }
        *p++ = '[';
        for (std::size_t c = 0; c < matrix.columns; ++c) {
            if (c > 0)
                *p++ = ',';
            if (pretty) {
                *p++ = '\n';
                std::memset(p, ' ', value_indent);
                p += value_indent;
            }
            p = write_number(p, matrix.values[r * matrix.columns + c]);
        }
        if (pretty) {
            *p++ = '\n';
            std::memset(p, ' ', row_indent);
            p += row_indent;
        }
        *p++ = ']';
        out.commit(p);
    }
}

// A table of at least this many numbers is laid out by two threads, half the rows each (a
// 200k-face region has 300,000 coordinates and 600,000 corner indices).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::size_t kSharedTableValues = 8; // fuzz inputs are a few kilobytes
#else
constexpr std::size_t kSharedTableValues = std::size_t{1} << 16;
#endif

// Rows [begin, end) of `matrix` laid out on a thread of its own; nothing when no thread could
// be started.
std::optional<SideWork<std::string>> rows_async(const NumberMatrix &matrix, std::size_t begin,
                                                std::size_t end, int indent, int level) {
    try {
        // The matrix is captured by reference and must stay alive and unchanged until the result
        // has been fetched.
        return run_beside([&matrix, begin, end, indent, level] {
            // An estimate of 16 characters per number plus 64 KiB; room() enlarges the buffer if
            // the rows turn out longer.
            JsonText text((end - begin) * matrix.columns * 16 + (std::size_t{1} << 16));
            append_rows(text, matrix, begin, end, indent, level);
            return text.take();
        });
    } catch (const std::system_error &) {
        return std::nullopt;
    }
}

} // namespace

void append_json(JsonText &out, const NumberMatrix &matrix, int indent, int level) {
    out.append("[");
    // The later half of a large table is laid out beside the earlier one (a debug dump of a
    // large region spends most of its time here), at the cost of one more copy of its text.
    const std::size_t half = matrix.values.size() >= kSharedTableValues ? matrix.rows / 2 : 0;
    // With 5 rows, `half` is 2: rows 0 and 1 are written here and rows 2 to 4 beside them. A table
    // of a single row gives half = 0 and stays on this thread whatever its width.
    auto later = half > 0 ? rows_async(matrix, half, matrix.rows, indent, level)
                          : std::optional<SideWork<std::string>>();
    // If no thread could be started, `later` is empty and this call writes all the rows, so the
    // text is the same either way.
    append_rows(out, matrix, 0, later ? half : matrix.rows, indent, level);
    if (later)
        out.append(later->get());
    if (indent >= 0)
        newline_indent(out, indent, level);
    out.append("]");
}

void append_json(JsonText &out, const JsonBody &body, int indent, int level) {
    // A discarded tree is not an object, so it is handled here and comes out as null.
    if (body.matrices.empty() || !body.tree.is_object()) {
        append_json(out, body.tree, indent, level);
        return;
    }
    // The top-level object, with kept-aside members written from their tables.
    out.append("{");
    bool first = true;
    for (const auto &[key, element] : body.tree.items()) {
        if (!first)
            out.append(",");
        first = false;
        if (indent >= 0)
            newline_indent(out, indent, level + 1);
        write_string(out, key);
        out.append(indent >= 0 ? ": " : ":");
        // The table must be looked up before the element is used, because a kept-aside member has
        // only a null placeholder in the tree.
        if (const NumberMatrix *matrix = body.matrix(key))
            append_json(out, *matrix, indent, level + 1);
        else
            append_json(out, element, indent, level + 1);
    }
    if (indent >= 0)
        newline_indent(out, indent, level);
    out.append("}");
}

// Builds the text separately and then adds it, so what `out` already holds is kept.
void append_json(std::string &out, const ordered_json &value, int indent, int level) {
    JsonText buffer;
    append_json(buffer, value, indent, level);
    out += buffer.take();
}

std::string float_repr(double value) {
    // NaN and infinities have to leave first, since their text has no exponent for the code below
    // to find.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[64];
    auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    std::string sci(text, written.ptr);
    const auto e_pos = sci.find('e');
    // stoi accepts the leading sign, so "+16" reads as 16 and "-05" as -5.
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    if (exponent < -4 || exponent >= 16)
        return sci;
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string fixed(text, written.ptr);
    if (fixed.find('.') == std::string::npos)
        fixed += ".0";
    return fixed;
}

// Nested records go to the Fields overload, which calls back here for each field, so any depth is
// converted.
nlohmann::ordered_json json_safe(const gw::FieldValue &value) {
    return std::visit(
        [](const auto &v) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<T, double>)
                return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
            else if constexpr (std::is_same_v<T, gw::Fields>)
                return json_safe(v);
            else if constexpr (std::is_same_v<T, std::vector<double>>) {
                // Non-finite entries become null instead of being dropped, so the list keeps its
                // length and positions.
                auto out = nlohmann::ordered_json::array();
                for (const double d : v)
                    out.push_back(std::isfinite(d) ? nlohmann::ordered_json(d)
                                                   : nlohmann::ordered_json());
                return out;
            } else
                return v;
        },
        value.data);
}

nlohmann::ordered_json json_safe(const gw::Fields &values) {
    // Starting from an object makes an empty record {} and not null. If a name occurs twice, the
    // later value replaces the earlier one at its place.
    auto out = nlohmann::ordered_json::object();
    for (const auto &field : values)
        out[field.name] = json_safe(field.value);
    return out;
}

} // namespace gw::service
