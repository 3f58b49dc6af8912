#pragma once
/// Test-only controls of the launcher, read from environment variables that normal runs never
/// set. They let a test under a virtual display drive the real launcher: run a script in the
/// page once it has loaded, save a snapshot of the window, close the window, and answer the
/// save and open dialogs with fixed paths instead of showing them.
///
///   GOREWRIGHT_TEST_PROBE_SCRIPT  body of an async function run in the window's page after
///                                 its first load; the launcher prints its awaited result as
///                                 "probe-result: {JSON}" on standard output
///   GOREWRIGHT_TEST_SCREENSHOT    PNG file for a snapshot of the page after the script
///   GOREWRIGHT_TEST_CLOSE_WINDOW  "1": then close the window as its close button would
///   GOREWRIGHT_TEST_SAVE_DIALOG   the path every save dialog answers (empty: cancelled)
///   GOREWRIGHT_TEST_OPEN_DIALOG   the path every open dialog answers (empty: cancelled)
///   GOREWRIGHT_TEST_READY_LIMIT   seconds the readiness wait lasts instead of 12 ("0": the
///                                 service counts as late and the failure window opens)

#include "desktop/core/desktop_bridge.hpp"
#include "desktop/local_service.hpp"
#include "desktop/window.hpp"

#include <optional>
#include <string>
#include <vector>

namespace gw::desktop {

struct TestHooks {
    AfterLoadProbe probe; ///< empty unless a probe variable is set
    std::optional<std::string> save_dialog_path;
    std::optional<std::string> open_dialog_path;
    double ready_limit_seconds = kReadyLimitSeconds;

    bool scripts_dialogs() const { return save_dialog_path || open_dialog_path; }
};

/// The hooks the environment sets; an empty record when none is set.
TestHooks test_hooks_from_environment();

/// Dialogs answered from fixed paths where given, shown by `windows` otherwise. Whether there
/// is a window is always `windows`' answer.
class ScriptedDialogs final : public DialogProvider {
public:
    ScriptedDialogs(DialogProvider &windows, std::optional<std::string> save_path,
                    std::optional<std::string> open_path);

    bool has_window() const override;
    std::vector<std::string> save_dialog(const std::string &suggested_name,
                                         const FileFilter &filter) override;
    std::vector<std::string> open_dialog(const FileFilter &filter) override;

private:
    DialogProvider &windows_;
    std::optional<std::string> save_path_;
    std::optional<std::string> open_path_;
};

} // namespace gw::desktop
