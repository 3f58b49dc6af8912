#pragma once
/// The page shown instead of the client when the service did not answer in time: what went
/// wrong, where the startup log is, and two buttons (show the log's folder, copy diagnostics).

#include <string>
#include <string_view>

namespace gw::desktop {

/// `text` as a JSON string literal (every non-ASCII character as a \u escape) that is also
/// safe inside a <script> element: "<", ">" and "&" are written as \u escapes too. Invalid
/// UTF-8 becomes U+FFFD.
std::string script_string_literal(std::string_view text);

/// The failure page as one HTML document (language "en", UTF-8, title "Gorewright Startup
/// Problem") for the service at `base_url` ("http://127.0.0.1:{port}"). Shows the startup log's
/// path, its folder and base_url + "/api/health", HTML-escaped; the script carries "Log file:
/// {path}" and "Backend checked: {health URL}" as string literals. The buttons call the bridge
/// through `window.gorewrightDesktop` (methods named as DesktopBridge's, returning a Promise of
/// the JSON answer); without it "Show Log Folder" reports that the folder could not be opened
/// and "Copy Diagnostics" copies the three lines with an empty log.
std::string backend_failure_html(std::string_view base_url);

} // namespace gw::desktop
