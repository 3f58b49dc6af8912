/*
 * Collects facts about the running program and its machine and writes them row by row to the
 * startup log. log_system_diagnostics guards write_rows, which takes its values from compile-time
 * macros, the environment or external commands run through command_output, and hands them to
 * log_startup. The path found by running_executable feeds both the launcher row and, through
 * app_bundle_path, the search for an enclosing .app folder. The preprocessor picks the platform
 * branches, so a build contains the rows of one system.
 */
#include "desktop/core/diagnostics.hpp"

#include "desktop/core/command_output.hpp"
#include "desktop/core/startup_log.hpp"
#include "desktop/core/utf8_chars.hpp"
#include "text/utf8_text.hpp"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(_WIN32)
#include <windows.h>
#endif
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace gw::desktop {

namespace fs = std::filesystem;

namespace {

// Asks the system for the path of the running binary and resolves its links with canonical. The
// error_code overload reports failure through ec instead of throwing, so a path that cannot be
// resolved ends as nullopt.
std::optional<fs::path> running_executable() {
    std::error_code ec;
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // Without a buffer this call fails but stores the needed size, terminator included, which the
    // second call then uses.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return std::nullopt;
    const fs::path resolved = fs::canonical(buffer.c_str(), ec);
#elif defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    if (length == 0)
        return std::nullopt;
    const fs::path resolved = fs::canonical(fs::path(std::wstring(buffer, length)), ec);
#else
    const fs::path resolved = fs::canonical("/proc/self/exe", ec);
#endif
    if (ec)
        return std::nullopt;
    return resolved;
}

/// Every line separator ("\r\n", "\n", "\r") replaced by `separator`.
std::string join_lines(std::string_view text, std::string_view separator) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // A CRLF pair counts as one break: with "; " as separator, "a\r\nb" becomes "a; b" and
            // not "a; ; b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            joined.append(separator);
        } else {
            joined += text[i];
        }
    }
    return joined;
}

// Clang also defines __GNUC__, so it has to be tested first or a clang build would be reported as
// GCC.
std::string runtime_version() {
    std::string text = "C++ ";
#if defined(__clang__)
    text += "clang " __clang_version__;
#elif defined(__GNUC__)
    text += "GCC " __VERSION__;
#elif defined(_MSC_VER)
    text += "MSVC " + std::to_string(_MSC_VER);
#endif
    text += ", standard " + std::to_string(__cplusplus);
#if defined(_GLIBCXX_RELEASE)
    text += ", libstdc++ " + std::to_string(_GLIBCXX_RELEASE) + " (" + std::to_string(__GLIBCXX__) +
            ")";
#endif
#if defined(__GLIBC__)
    text += ", glibc ";
    // Unlike the macros above, which are fixed at compile time, this names the glibc loaded at run
    // time.
    text += gnu_get_libc_version();
#endif
    return text;
}

const char *platform_id() {
#if defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "win32";
#elif defined(__linux__)
    return "linux";
#else
    return "unix";
#endif
}

#if defined(_WIN32)
std::string environment_or_unknown(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? gw::valid_utf8(value) : "(unknown)";
}
#endif

void write_rows() {
    log_startup("System diagnostics begin");
    const auto executable = running_executable();
    log_startup("Launcher executable: " +
                (executable ? gw::valid_utf8(executable->string()) : "(unknown)"));
    log_startup("Runtime: " + join_lines(runtime_version(), " "));
    log_startup(std::string("Platform: ") + platform_id());
#if defined(__APPLE__)
    log_startup("macOS: " + join_lines(command_output({"sw_vers"}), "; "));
    log_startup("Machine architecture: " + command_output({"uname", "-m"}));
    log_startup("Hardware model: " + command_output({"sysctl", "-n", "hw.model"}));
    log_startup("CPU: " + command_output({"sysctl", "-n", "machdep.cpu.brand_string"}));
    const auto bundle = app_bundle_path();
    if (!bundle) {
        log_startup("App bundle: (not running from a .app bundle)");
    } else {
        const std::string plist = (*bundle / "Contents" / "Info.plist").string();
        log_startup("App bundle: " + bundle->string());
        log_startup("Bundle version: " +
                    command_output({"/usr/libexec/PlistBuddy", "-c",
                                    "Print :CFBundleShortVersionString", plist}));
        log_startup("Bundle build: " + command_output({"/usr/libexec/PlistBuddy", "-c",
                                                       "Print :CFBundleVersion", plist}));
        log_startup("Bundle xattrs: " +
                    utf8_head(command_output({"xattr", "-l", bundle->string()}), 2000));
    }
#elif defined(_WIN32)
    log_startup("Windows version: " + command_output({"cmd", "/c", "ver"}));
    log_startup("Machine architecture: " + environment_or_unknown("PROCESSOR_ARCHITECTURE"));
    log_startup("Processor: " + environment_or_unknown("PROCESSOR_IDENTIFIER"));
#else
    log_startup("Machine architecture: " + command_output({"uname", "-m"}));
    log_startup("OS release: " + command_output({"uname", "-a"}));
#endif
    log_startup("System diagnostics end");
}

} // namespace

// Starts at the parent, so the executable's own name is not tested. For
// "/Applications/X.app/Contents/MacOS/x" it looks at MacOS, then Contents, then returns
// "/Applications/X.app".
std::optional<fs::path> app_bundle_of(const fs::path &executable) {
    for (fs::path folder = executable.parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        if (folder.filename().extension() == ".app")
            return folder;
        // The root is its own parent, so an absolute path would loop forever without this test; a
        // relative path ends at the empty parent instead.
        if (folder == folder.parent_path())
            break;
    }
    return std::nullopt;
}

std::optional<fs::path> app_bundle_path() {
    // The links are already resolved here, so a start through a link outside the bundle still
    // finds the bundle.
    const auto executable = running_executable();
    return executable ? app_bundle_of(*executable) : std::nullopt;
}

void log_system_diagnostics() noexcept {
    try {
        write_rows();
    } catch (...) {
        // Rows written before the failure stay in the log, and the end row is then missing.
        // log_startup and failure_trace_text are noexcept, so the handler itself lets nothing out.
        log_startup("System diagnostics failed");
        log_startup(failure_trace_text(std::current_exception()));
    }
}

} // namespace gw::desktop
