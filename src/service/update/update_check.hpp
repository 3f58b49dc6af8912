#pragma once
/// The update check: reads the two release manifests (macOS, Windows) below the release base
/// address over HTTPS and compares the running build with the latest release.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gw::service {

struct ServicePaths;

/// The numbers of the first version in a value's text form: the first run of ASCII digits
/// followed by at most three groups of "." and digits ("7.10.5.1.3" -> 7, 10, 5, 1). Each
/// number is its decimal text without leading zeros ("007" -> "7"), so that any length compares
/// exactly. A string is read as it is, null as empty text, any other value as its JSON text.
/// Nothing when the text holds no digit.
std::optional<std::vector<std::string>> parse_version(const nlohmann::ordered_json &value);

/// 1 when `left` is the higher version, -1 when it is the lower, 0 when they are equal after
/// padding the shorter with zeros ("1.2" and "1.2.0") or when either holds no version.
int compare_versions(const nlohmann::ordered_json &left, const nlohmann::ordered_json &right);

/// How `fetch_json` connects.
struct FetchOptions {
    /// Limit of the connection and of the whole request.
    std::chrono::milliseconds timeout = std::chrono::seconds(3);
    /// CA certificates to trust instead of the system's store, used when the file exists.
    std::filesystem::path ca_bundle;
};

/// GETs `url` with Accept "application/json" and User-Agent "Gorewright" (TLS peer and host
/// name verified, redirects followed) and parses the body as UTF-8 JSON with the service's
/// reader (one value and nothing after it, nesting at most kMaxJsonDepth). Throws
/// std::runtime_error with a one-line reason on any failure, including an HTTP status of 400
/// or more.
nlohmann::ordered_json fetch_json(const std::string &url, const FetchOptions &options = {});

/// The CA bundle that may come with the program: install root / "backend" / "cacert.pem".
std::filesystem::path program_ca_bundle(const ServicePaths &paths);

/// What the check needs to know about the running build and where to look.
struct UpdateCheckInput {
    std::string current_version;
    std::optional<std::string> current_commit; ///< nothing or empty: unknown
    std::string release_base_url;              ///< without a trailing "/"
    FetchOptions fetch;
};

/// The download addresses for `version` below `base`, keys "macos", "macosAppleSilicon",
/// "macosIntel", "windows", "windowsInstaller" in that order.
nlohmann::ordered_json default_downloads(const std::string &base, const std::string &version);

/// The version-check result: {"current", "latest", "updateAvailable", "checked", "error",
/// "downloads"} in that order. Fetches base/macos.json, then base/windows.json; a commit that
/// differs from the latest release's decides over version numbers. Never throws: a failure
/// leaves "latest" null, "checked" false and the default downloads, with "error"
/// "Could not check for updates: {reason}".
nlohmann::ordered_json check_for_updates(const UpdateCheckInput &input);

} // namespace gw::service
