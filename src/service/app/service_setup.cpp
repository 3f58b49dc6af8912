#include "service/app/service_setup.hpp"

#include "flatten/solver_runtime.hpp"
#include "service/app/backend_log.hpp"

#include <malloc.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef GOREWRIGHT_DEFAULT_RELEASE_BASE_URL
#define GOREWRIGHT_DEFAULT_RELEASE_BASE_URL "https://releases.gorewright.app/releases/latest"
#endif

namespace gw::service {

namespace fs = std::filesystem;

namespace {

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
    fs::path dir = fs::weakly_canonical(fs::absolute(start_dir, ec), ec);
    if (ec)
        dir = start_dir;
    for (;;) {
        if (holds_static(dir))
            return dir;
        if (holds_static(dir / "share" / "gorewright"))
            return dir / "share" / "gorewright";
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

namespace {

// Heap made ready at start: about what one 200,000-face request holds at its peak.
constexpr std::size_t kWarmHeapBytes = std::size_t{320} << 20;
// Free heap kept at the top instead of being given back to the kernel.
constexpr int kTrimThreshold = 512 << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// Grows the heap by `bytes` backed by transparent huge pages, faults it in and frees it again:
// it stays in the heap (below the trim threshold) for the requests to reuse.
// Set once the start-up thread of `tune_allocator` is done.
std::atomic_flag &allocator_warmed() {
    static std::atomic_flag warmed;
    return warmed;
}

void warm_heap(std::size_t bytes) {
    auto *block = static_cast<volatile char *>(std::malloc(bytes));
    if (block == nullptr)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (start + bytes) / kHugePage * kHugePage;
    if (first < last)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    for (std::size_t at = 0; at < bytes; at += 4096)
        block[at] = 0;
    std::free(const_cast<char *>(block));
}

} // namespace

void tune_allocator() {
    // Every page the process faults in costs about 20 microseconds on a virtual machine (more
    // than the arithmetic of most stages); a 200,000-face request touches some 300 MB. So
    // memory is kept for the next request, not given back: one arena for all threads (each
    // arena holds on to its own peak, and a request on a thread of a cold arena faults its
    // memory in again), no separate mappings for large blocks (they would be unmapped on
    // free), and a high trim threshold. The heap is grown and faulted in once at start, on
    // huge pages, by a thread of its own, and so are the solver's blocks, so that the first
    // request finds them ready too.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    std::thread([] {
        warm_heap(kWarmHeapBytes);
        gw::warm_solver_blocks();
        allocator_warmed().test_and_set();
        allocator_warmed().notify_all();
    }).detach();
}

void await_allocator_warmup() { allocator_warmed().wait(false); }

std::unique_ptr<ServiceContext> setup_service(const ServicePaths &paths) {
    std::error_code ec;
    if (!fs::is_directory(paths.static_dir, ec))
        throw std::runtime_error("Static folder is missing: " + paths.static_dir.string());
    fs::create_directories(paths.upload_dir);
    // Dumps are written when they can be, so a debug folder that cannot be made (a read-only
    // data folder) keeps no one from the service; each unwrap logs its dump's failure.
    std::error_code debug_ec;
    fs::create_directories(paths.debug_dir, debug_ec);
    // The geometry routes solve from the first request on.
    gw::prepare_solver_runtime();
    auto context = std::make_unique<ServiceContext>();
    context->paths = paths;
    context->release_base_url = release_base_url_from_environment();
    backend_log(paths.backend_log, std::string("Backend import start version=") + kAppVersion +
                                       " data_dir=" + paths.data_dir.string());
    return context;
}

} // namespace gw::service
