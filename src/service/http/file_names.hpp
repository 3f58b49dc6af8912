#pragma once
/// File-name rules shared by the preview, project and download answers.

#include <string>
#include <string_view>

namespace gw::service {

/// `name` without its last extension: the part from the last "." is cut when that dot is
/// neither the first nor the last character ("a.b.stl" -> "a.b", ".stl" -> ".stl",
/// "part" -> "part", "part." -> "part.").
std::string name_stem(std::string_view name);

/// True for a code point that the Unicode character database calls a letter (general category
/// L*) or gives a numeric value (decimal digits, letter numbers such as Ⅻ, other numbers such
/// as ½). Uses ICU's tables.
bool is_letter_or_digit(char32_t code_point);

/// `text` with every character that is not a Unicode letter or digit (`is_letter_or_digit`),
/// "-", "_" or "." replaced by "-"; an ill-formed UTF-8 sequence counts as a character. The
/// characters a suggested download name keeps: "My Part (2)" -> "My-Part--2-".
std::string file_name_characters(std::string_view text);

/// A Content-Disposition value for an attachment named `file_name` (UTF-8). A name of printable
/// ASCII without quotes or backslashes gives `attachment; filename="{name}"`; any other name
/// adds the RFC 6266 extended form, `attachment; filename="{fallback}";
/// filename*=UTF-8''{percent-encoded name}`, whose fallback has "_" for every character the
/// plain form cannot carry.
std::string attachment_disposition(std::string_view file_name);

} // namespace gw::service
