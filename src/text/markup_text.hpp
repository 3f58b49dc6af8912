#pragma once
/// Text placed inside XML or HTML (a printed pattern's labels, a page of the desktop window):
/// one escaper, so both kinds of page treat a maker's text alike.

#include <string>
#include <string_view>

namespace gw {

/// Appends `text` to `out` for use as element text or a quoted attribute value: & < > " ' as
/// character references, and the control characters XML 1.0 forbids (all below U+0020 except
/// tab, newline and carriage return) as spaces. Other bytes pass unchanged, so valid UTF-8
/// stays valid.
void append_markup_escaped(std::string &out, std::string_view text);

/// `text` escaped as `append_markup_escaped` does.
std::string markup_escaped(std::string_view text);

} // namespace gw
