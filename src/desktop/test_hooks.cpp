/*
 * Turns environment variables into a TestHooks record and stands in for the window's file dialogs
 * when a test fixes their answers. The launcher reads the record once the service thread has
 * started, then gives its parts to the readiness wait, the window and the bridge. An unset
 * variable stays distinct from an empty one, because an empty dialog path is itself an answer.
 */
#include "desktop/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>

namespace gw::desktop {

namespace {

std::optional<std::string> environment(const char *name) {
    const char *value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// An empty list is how a cancelled dialog is reported, so a path set to "" acts as the user
// pressing Cancel.
std::vector<std::string> answer_from(const std::string &path) {
    if (path.empty())
        return {};
    return {path};
}

} // namespace

TestHooks test_hooks_from_environment() {
    TestHooks hooks;
    if (auto script = environment("GOREWRIGHT_TEST_PROBE_SCRIPT"); script && !script->empty()) {
        hooks.probe.script = *script;
        hooks.probe.on_result = [](const std::string &result) {
            std::printf("probe-result: %s\n", result.c_str());
            std::fflush(stdout);
        };
    }
    hooks.probe.screenshot_png = environment("GOREWRIGHT_TEST_SCREENSHOT").value_or("");
    hooks.probe.close_window = environment("GOREWRIGHT_TEST_CLOSE_WINDOW").value_or("") == "1";
    hooks.save_dialog_path = environment("GOREWRIGHT_TEST_SAVE_DIALOG");
    hooks.open_dialog_path = environment("GOREWRIGHT_TEST_OPEN_DIALOG");
    // The whole text must be a number of at least 0: "2.5" gives 2.5, while "2s", "-1" and ""
    // leave the default in place.
    if (const auto limit = environment("GOREWRIGHT_TEST_READY_LIMIT")) {
        char *end = nullptr;
        const double seconds = std::strtod(limit->c_str(), &end);
        if (end != limit->c_str() && *end == '\0' && seconds >= 0.0)
            hooks.ready_limit_seconds = seconds;
    }
    return hooks;
}

ScriptedDialogs::ScriptedDialogs(DialogProvider &windows, std::optional<std::string> save_path,
                                 std::optional<std::string> open_path)
    : windows_(windows), save_path_(std::move(save_path)), open_path_(std::move(open_path)) {}

bool ScriptedDialogs::has_window() const { return windows_.has_window(); }

std::vector<std::string> ScriptedDialogs::save_dialog(const std::string &suggested_name,
                                                      const FileFilter &filter) {
    // Tests whether the path is present, not whether it is non-empty; only an absent path opens
    // the real dialog.
    if (save_path_)
        return answer_from(*save_path_);
    return windows_.save_dialog(suggested_name, filter);
}

std::vector<std::string> ScriptedDialogs::open_dialog(const FileFilter &filter) {
    if (open_path_)
        return answer_from(*open_path_);
    return windows_.open_dialog(filter);
}

} // namespace gw::desktop
