/*
 * Appends a JSON value tree to a std::string, compact or indented. append_json switches on the
 * type of the value, calls itself for the elements of arrays and objects, and passes strings and
 * numbers to the append functions above it. Numbers are first formatted in small stack arrays, and
 * everything is added at the end of the caller's string, whose earlier contents stay as they are.
 */
#include "service/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace gw::service {

using nlohmann::ordered_json;

void append_json_integer(std::string &out, std::int64_t value) {
    // The longest signed value has 20 characters with its sign, so 24 are enough and the
    // conversion cannot fail.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// Splits the shortest scientific text into digits and exponent and picks a layout from them. Whole
// numbers keep a ".0", so 5.0 does not turn into the integer 5 when read back.
void append_json_double(std::string &out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0.0) {
        // A comparison cannot tell -0.0 from 0.0, hence the look at the sign bit.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e±XX.
    char sci[32];
    const auto end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char *p = sci;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[20];
    int k = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[k++] = *p;
    int exponent = 0;
    // from_chars takes a minus sign but rejects a plus, so a plus is stepped over: "e+07" is read
    // from the 7, "e-07" from the minus.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    // The decimal point sits after digit n: value = 0.digits × 10^n.
    const int n = exponent + 1;
    constexpr int kMinExp = -4;
    constexpr int kMaxExp = 15;
    // Examples of the four layouts: 1500 (digits 15, n = 4) gives 1500.0; 12.5 (125, n = 2) gives
    // 12.5; 0.001 (1, n = -2) gives 0.001; 1e-05 (1, n = -4) falls outside the limits and keeps
    // its exponent.
    if (k <= n && n <= kMaxExp) {
        out.append(digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= kMaxExp) {
        out.append(digits, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<std::size_t>(k - n));
    } else if (kMinExp < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(k - 1));
        }
        out += 'e';
        const int e = n - 1;
        out += e < 0 ? '-' : '+';
        const int magnitude = e < 0 ? -e : e;
        // Exponents have at least two digits, so 5 is written as 05, while 100 stays as it is.
        if (magnitude < 10)
            out += '0';
        append_json_integer(out, magnitude);
    }
}

void append_json_string(std::string &out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied. Plain bytes are only passed over and then appended in
    // one go when an escape or the end is reached: for a"b the quote at index 1 first flushes a,
    // then moves the start to 2.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    // Copies what follows the last escape, or the whole text when nothing needed one.
    out.append(text.data() + run_start, text.size() - run_start);
    out += '"';
}

namespace {

// Call it only with `indent` >= 0, as a negative one would become an enormous count of spaces.
void newline_indent(std::string &out, int indent, int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
}

} // namespace

// The caller has already written any line break and indentation before the value; `level` applies
// to the lines that follow inside it.
void append_json(std::string &out, const ordered_json &value, int indent, int level) {
    switch (value.type()) {
    case ordered_json::value_t::null:
    case ordered_json::value_t::discarded:
        out += "null";
        return;
    case ordered_json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case ordered_json::value_t::number_integer:
        append_json_integer(out, value.get_ref<const std::int64_t &>());
        return;
    case ordered_json::value_t::number_unsigned: {
        // Unsigned values have their own conversion because the upper half of their range does not
        // fit int64_t; the largest has 20 digits.
        char text[24];
        const auto end =
            std::to_chars(text, text + sizeof text, value.get_ref<const std::uint64_t &>()).ptr;
        out.append(text, end);
        return;
    }
    case ordered_json::value_t::number_float:
        append_json_double(out, value.get_ref<const double &>());
        return;
    case ordered_json::value_t::string:
        append_json_string(out, value.get_ref<const std::string &>());
        return;
    case ordered_json::value_t::binary:
        // Request bodies never hold binary values; write what nlohmann would.
        out += value.dump(indent);
        return;
    case ordered_json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += ',';
            first = false;
            if (indent >= 0)
                newline_indent(out, indent, level + 1);
            append_json(out, element, indent, level + 1);
        }
        // The closing bracket goes one level further out than the elements, in line with where the
        // array began.
        if (indent >= 0)
            newline_indent(out, indent, level);
        out += ']';
        return;
    }
    case ordered_json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto &[key, element] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            if (indent >= 0)
                newline_indent(out, indent, level + 1);
            append_json_string(out, key);
            out += indent >= 0 ? ": " : ":";
            append_json(out, element, indent, level + 1);
        }
        if (indent >= 0)
            newline_indent(out, indent, level);
        out += '}';
        return;
    }
    }
}

} // namespace gw::service
