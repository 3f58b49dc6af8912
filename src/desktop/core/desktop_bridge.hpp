#pragma once
/// The desktop bridge: what a page inside the desktop window cannot do alone. Native save and
/// open dialogs, writing and reading the chosen files, and reading the startup log. Projects
/// pass through the service's save and open endpoints on the loopback interface; the bridge
/// only moves their bytes.
///
/// Every method answers JSON text, an object with "ok" first and every non-ASCII character as
/// a \u escape: {"ok": true, …} on success, {"ok": false, "cancelled": true} when the user
/// cancelled a dialog, {"ok": false, "error": "…"} on failure. Methods never throw.
/// Methods may run at the same time on several worker threads: the bridge keeps no state but
/// the base URL and the dialog provider, which must be safe to call from those threads.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace gw::desktop {

/// A file-type filter of a dialog: "STL mesh" with {"*.stl"}.
struct FileFilter {
    std::string label;
    std::vector<std::string> patterns;
};

/// "STL mesh (*.stl)".
FileFilter stl_filter();
/// "Gorewright project (*.gorewright)".
FileFilter project_filter();
/// "SVG drawing (*.svg)".
FileFilter svg_filter();
/// "PDF document (*.pdf)".
FileFilter pdf_filter();

/// Native dialogs of the application's first window. The window layer implements it; tests
/// script it.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    /// True while the application has a window to show dialogs on.
    virtual bool has_window() const = 0;
    // Both return the chosen paths; empty = cancelled. Called on a bridge worker thread;
    // the implementation shows the dialog on the GUI thread and waits.
    virtual std::vector<std::string> save_dialog(const std::string &suggested_name,
                                                 const FileFilter &filter) = 0;
    virtual std::vector<std::string> open_dialog(const FileFilter &filter) = 0;
};

/// The name suggested in the STL save dialog: the last path component of `name` ("/" and "\\"
/// both separate, trailing ones ignored; "pattern.stl" when nothing is left), with ".stl" appended
/// unless it ends so (letter case ignored).
/// "../exports/shell" -> "shell.stl", "Model.STL" unchanged.
std::string suggested_stl_name(std::string_view name);

/// The same for projects: "gorewright.gorewright" when empty, ".gorewright" appended.
std::string suggested_project_name(std::string_view name);

/// The same for pattern exports: "pattern.svg" when empty; a name ending in ".svg" or ".pdf"
/// (letter case ignored) is kept, any other gets ".svg" appended ("dome.png" -> "dome.png.svg").
std::string suggested_pattern_name(std::string_view name);

/// The multipart form body of an opened project: one part named "file" with the given file
/// name (a double quote written as %22, CR and LF as %0D and %0A) and Content-Type
/// application/vnd.gorewright.project+zip, holding `bytes`; lines end in CR LF.
std::string project_upload_body(std::string_view boundary, std::string_view file_name,
                                std::string_view bytes);

/// `value` as JSON text with ", " and ": " separators and every non-ASCII character as a \u
/// escape (invalid UTF-8 as U+FFFD); key order kept.
std::string bridge_json_text(const nlohmann::ordered_json &value);

class DesktopBridge {
public:
    /// `base_url` is the service's "http://127.0.0.1:{port}"; a trailing "/" is removed.
    /// `dialogs` must outlive the bridge.
    DesktopBridge(std::string base_url, DialogProvider &dialogs);

    const std::string &base_url() const { return base_url_; }

    /// Writes the startup log entry "CLIENT {message}" with the message's surrounding blanks
    /// removed. {"ok": true}.
    std::string log_client_startup(const std::string &message);

    /// {"ok": true, "log": text}: the last 20000 characters of the startup log (invalid UTF-8
    /// as U+FFFD), "" when there is no log. Failures answer the failure shape, not logged.
    std::string read_startup_log();

    /// Creates the log's folder when missing and starts the system's file viewer on it
    /// (xdg-open; open on macOS) without waiting. {"ok": true}. Failures are not logged.
    std::string reveal_startup_log();

    /// Saves an STL export: save dialog with suggested_stl_name(name) and the STL filter, then
    /// strict base64 decoding, then the file written (replaced). {"ok": true, "path": chosen}.
    /// No window: "The application window is unavailable.". Bad base64 writes nothing. Failures
    /// are logged as "STL export failed: {error}"; a cancelled dialog is not.
    std::string save_binary_file(const std::string &name, const std::string &base64);

    /// Saves a pattern export (SVG or PDF) as save_binary_file does an STL: the save dialog
    /// with suggested_pattern_name(name) and the filter of its ending (svg_filter() or
    /// pdf_filter()), strict base64, the file written only after decoding. {"ok": true,
    /// "path": chosen}. Failures are logged as "Pattern export failed: {error}"; a cancelled
    /// dialog is not.
    std::string save_pattern_file(const std::string &name, const std::string &base64);

    /// Saves a project: the target is `current_path` when it is not empty and `save_as` is
    /// false (no dialog), else the save dialog's choice (suggested_project_name(name), project
    /// filter). The archive comes from POST /api/save-project with `project_json` ("{}" when
    /// empty), 120 s limit, and is written only once it has arrived. {"ok": true, "path":
    /// target}. Failures (a non-2xx status named with its reason phrase) are logged as "Project
    /// save failed: {error}".
    std::string save_project_file(const std::string &name, const std::string &project_json,
                                  const std::string &current_path = "", bool save_as = false);

    /// Opens a project: open dialog (project filter), the file read whole and sent to POST
    /// /api/open-project as a multipart form (boundary "----GorewrightDesktop" + 32 hex digits
    /// of a new UUID), 120 s limit. {"ok": true, "path": file} followed by the keys of the
    /// service's answer ("model", "workspace"). Failures are logged as "Project open failed:
    /// {error}".
    std::string open_project_file();

    /// Dispatch by method name with a JSON array of positional arguments (what the page sends).
    /// Text arguments may be absent or null (empty text); `project_json` may also be a JSON
    /// object, passed on as its text; `save_as` is judged by JSON truthiness. An unknown
    /// method, arguments that are not an array, too many arguments or a non-text argument
    /// answer {"ok": false, "error": …}. Never throws.
    std::string call(std::string_view method, std::string_view arguments_json);

private:
    std::string base_url_;
    DialogProvider &dialogs_;
};

} // namespace gw::desktop
