#pragma once
/// Counting characters, not bytes, in UTF-8 text: the tail of the startup log the page reads
/// and the head of a long command output.

#include <cstddef>
#include <string>
#include <string_view>

namespace gw::desktop {

/// The first `count` characters of `text` (the whole text when shorter). `text` is valid UTF-8.
std::string utf8_head(std::string_view text, std::size_t count);

/// The last `count` characters of `text` (the whole text when shorter). `text` is valid UTF-8.
std::string utf8_tail(std::string_view text, std::size_t count);

/// `text` with every byte that is not part of a well-formed UTF-8 sequence left out.
std::string utf8_drop_invalid(std::string_view text);

} // namespace gw::desktop
