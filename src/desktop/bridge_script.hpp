#pragma once
/// The page's side of the desktop bridge: the script injected at document start that gives the
/// page `window.gorewrightDesktop`.

#include <array>
#include <string>
#include <string_view>

namespace gw::desktop {

/// The bridge methods the page may call, in the bridge's order.
inline constexpr std::array<std::string_view, 7> kBridgeMethods = {
    "log_client_startup", "read_startup_log",  "reveal_startup_log", "save_binary_file",
    "save_project_file",  "open_project_file", "save_pattern_file"};

/// The name of the script message channel the page posts bridge calls to
/// (`window.webkit.messageHandlers.gorewrightBridge`).
inline constexpr std::string_view kBridgeChannel = "gorewrightBridge";

/// The user script that defines `window.gorewrightDesktop` (frozen, not writable): one method
/// per name in kBridgeMethods. Each takes the method's positional arguments, posts
/// {method, args: JSON text of the argument array} to kBridgeChannel and returns a promise of
/// the bridge's JSON answer text. A page without the channel gets no object; the script never
/// throws.
std::string bridge_page_script();

} // namespace gw::desktop
