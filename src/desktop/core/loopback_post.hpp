#pragma once
/// POST requests from the desktop bridge to the service on the loopback interface.

#include <string>
#include <string_view>

namespace gw::desktop {

/// How long a bridge request to the service may take in all (seconds).
inline constexpr long kLoopbackTimeoutSeconds = 120;

/// Sends `body` to `url` with the given Content-Type and returns the response body once it has
/// arrived whole. No proxy is used and no redirect followed. Throws std::runtime_error with
/// "HTTP Error {status}: {reason phrase}" for any status other than 2xx (the body is not read),
/// and with the network library's text for a refused connection, the time limit or any other
/// transport failure.
std::string loopback_post(const std::string &url, std::string_view content_type,
                          std::string_view body, long timeout_seconds = kLoopbackTimeoutSeconds);

} // namespace gw::desktop
