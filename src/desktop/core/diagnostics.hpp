#pragma once
/// The block of system diagnostics written to the startup log at every start, so that a start
/// that fails on a user's machine can be told apart afterwards.

#include <filesystem>
#include <optional>

namespace gw::desktop {

/// The first enclosing folder of `executable`, from the nearest outwards, whose name has the
/// extension ".app" (letter case significant; a name that is only ".app" has no extension).
/// Nothing when none has it. The path is taken as given.
std::optional<std::filesystem::path> app_bundle_of(const std::filesystem::path &executable);

/// app_bundle_of the running executable with every link resolved; nothing when it cannot be
/// found or no folder fits.
std::optional<std::filesystem::path> app_bundle_path();

/// Writes the diagnostics block as startup log entries, in this order: "System diagnostics
/// begin"; "Launcher executable: {path}"; "Runtime: {compiler and C/C++ library versions}";
/// "Platform: {id}" ("linux", "darwin", "win32"); then per system
/// - macOS: "macOS: {sw_vers, lines joined by "; "}", "Machine architecture: {uname -m}",
///   "Hardware model: …", "CPU: …", and "App bundle: …" with the bundle's version, build and
///   the first 2000 characters of its extended attributes, or "App bundle: (not running from a
///   .app bundle)";
/// - Windows: "Windows version: {cmd /c ver}", "Machine architecture: …", "Processor: …" from
///   the environment ("(unknown)" when unset);
/// - others: "Machine architecture: {uname -m}", "OS release: {uname -a}";
/// and "System diagnostics end". Command outputs come from command_output, so "(no output)"
/// and "(unavailable: …)" may stand in them. Any other failure writes "System diagnostics
/// failed" and the trace text instead of the rest. Never throws.
void log_system_diagnostics() noexcept;

} // namespace gw::desktop
