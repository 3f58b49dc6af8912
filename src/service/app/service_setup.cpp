/*
 * Finds the folders the service works with and builds the context from them. The install root
 * comes from climbing up from a start folder, the data folder from the environment or the user's
 * home; make_service_paths joins the two into fixed locations without touching the disk, and
 * setup_service then checks, creates and logs. The lookups report absence through return values,
 * while setup_service throws when it cannot go on.
 */
#include "service/app/service_setup.hpp"

#include "service/app/backend_log.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#ifndef GOREWRIGHT_DEFAULT_RELEASE_BASE_URL
#define GOREWRIGHT_DEFAULT_RELEASE_BASE_URL "https://releases.gorewright.app/releases/latest"
#endif

namespace gw::service {

namespace fs = std::filesystem;

namespace {

// With the error code, a missing or unreadable folder counts as "not here" instead of throwing, so
// the climb goes on.
bool holds_static(const fs::path &root) {
    std::error_code ec;
    return fs::is_directory(root / "backend" / "static", ec);
}

std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

} // namespace

fs::path executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return exe.parent_path();
    return fs::current_path(ec);
}

std::optional<fs::path> find_install_root(const fs::path &start_dir) {
    std::error_code ec;
    // Symbolic links and ".." are resolved first, so that parent_path() below gives the real
    // folder above.
    fs::path dir = fs::weakly_canonical(fs::absolute(start_dir, ec), ec);
    if (ec)
        dir = start_dir;
    for (;;) {
        if (holds_static(dir))
            return dir;
        if (holds_static(dir / "share" / "gorewright"))
            return dir / "share" / "gorewright";
        // The file system's root is its own parent and a bare relative name has none; either ends
        // the climb.
        if (!dir.has_parent_path() || dir.parent_path() == dir)
            return std::nullopt;
        dir = dir.parent_path();
    }
}

fs::path data_dir_from_environment() {
    const char *value = std::getenv("GOREWRIGHT_DATA_DIR");
    if (value && *value)
        return fs::path(value);
    fs::path home;
    // HOME wins over the password database, so a changed HOME moves the data folder.
    if (const char *env_home = std::getenv("HOME"); env_home && *env_home) {
        home = env_home;
    } else if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    return home / "Library" / "Application Support" / "Gorewright";
}

std::string release_base_url_from_environment() {
    const char *value = std::getenv("GOREWRIGHT_RELEASE_BASE_URL");
    std::string base = trim(value ? std::string(value) : GOREWRIGHT_DEFAULT_RELEASE_BASE_URL);
    // Repeated slashes go too: "host/a//" becomes "host/a".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

ServicePaths make_service_paths(const fs::path &install_root, const fs::path &data_dir) {
    ServicePaths paths;
    paths.install_root = install_root;
    paths.static_dir = install_root / "backend" / "static";
    paths.examples_dir = install_root / "examples";
    paths.build_info_path = install_root / "backend" / "build_info.json";
    paths.project_file = install_root / "project.toml";
    paths.data_dir = data_dir;
    paths.upload_dir = data_dir / "uploads";
    paths.debug_dir = data_dir / "debug";
    paths.backend_log = data_dir / "backend.log";
    return paths;
}

std::unique_ptr<ServiceContext> setup_service(const ServicePaths &paths) {
    std::error_code ec;
    if (!fs::is_directory(paths.static_dir, ec))
        throw std::runtime_error("Static folder is missing: " + paths.static_dir.string());
    // The throwing form: without an upload folder the set-up fails. It also makes the data folder
    // above it, before the log line is written there.
    fs::create_directories(paths.upload_dir);
    // Dumps are written when they can be, so a debug folder that cannot be made (a read-only
    // data folder) keeps no one from the service; each unwrap logs its dump's failure.
    std::error_code debug_ec;
    fs::create_directories(paths.debug_dir, debug_ec);
    auto context = std::make_unique<ServiceContext>();
    context->paths = paths;
    context->release_base_url = release_base_url_from_environment();
    backend_log(paths.backend_log, std::string("Backend import start version=") + kAppVersion +
                                       " data_dir=" + paths.data_dir.string());
    return context;
}

} // namespace gw::service
