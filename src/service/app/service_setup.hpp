#pragma once
/// Set-up of the service: where it finds its own files, where it keeps the user's data, and
/// the context every route receives.

#include "service/http/service_context.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace gw::service {

/// The application's title and version, written in the service log and the build banner.
inline constexpr const char *kAppTitle = "Gorewright API";
inline constexpr const char *kAppVersion = "0.1.74";

/// The folder of the running executable (from /proc/self/exe); the working directory when that
/// cannot be read.
std::filesystem::path executable_dir();

/// Walks up from `start_dir` to the first folder holding backend/static, also looking at
/// share/gorewright beside each level (an installed tree: bin/ next to share/gorewright/).
/// Nothing when no level has it.
std::optional<std::filesystem::path> find_install_root(const std::filesystem::path &start_dir);

/// `GOREWRIGHT_DATA_DIR` when set and not empty (used unchanged, so a relative value stays
/// relative to the working directory); otherwise home / "Library" / "Application Support" /
/// "Gorewright".
std::filesystem::path data_dir_from_environment();

/// `GOREWRIGHT_RELEASE_BASE_URL` when set (also when empty), otherwise the built-in release
/// address; surrounding blanks and trailing "/" removed.
std::string release_base_url_from_environment();

/// The paths of the service for an install root and a data directory.
ServicePaths make_service_paths(const std::filesystem::path &install_root,
                                const std::filesystem::path &data_dir);

/// Sets the service up: checks that the static folder exists (std::runtime_error when not),
/// creates the upload and debug folders (a debug folder that cannot be made is no failure: the
/// dumps are then not written), reads the release base address, starts an empty model store and
/// writes "Backend import start version=… data_dir=…". The solver's process settings are not
/// made here: the process runtime (runtime/process_runtime.hpp) makes them.
std::unique_ptr<ServiceContext> setup_service(const ServicePaths &paths);

} // namespace gw::service
