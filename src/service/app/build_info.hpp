#pragma once
/// The service's identity at run time: build information of a release, the project version,
/// the source commit, and the start-up banner made from them.

#include "service/http/service_context.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace gw::service {

/// The JSON object in `path` (backend/build_info.json). A missing or unreadable file, invalid
/// JSON or a value that is not an object all give an empty object.
nlohmann::ordered_json build_info(const std::filesystem::path &path);

/// The version from the project description file: the first line that, trimmed, begins with
/// "version" decides; the text after its first "=" is trimmed and stripped of double quotes at
/// both ends. "0.1.74" when the file is missing or unreadable, no line begins with "version",
/// or that line has no "=".
std::string project_version(const std::filesystem::path &project_file);

/// The output of `git rev-parse HEAD` run in `dir`, trimmed; nothing when git is missing, exits
/// non-zero, prints nothing or takes longer than `limit` (the child is then killed).
std::optional<std::string> git_commit(const std::filesystem::path &dir,
                                      std::chrono::milliseconds limit = std::chrono::seconds(2));

/// "Backend startup version={version} commit={commit} runId={runId}": each value from the build
/// information when truthy, else the project version / "(unknown)" / "(unknown)".
std::string startup_banner(const ServicePaths &paths);

} // namespace gw::service
