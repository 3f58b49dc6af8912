#pragma once
/// The desktop window layer: windows that show a web page, the window loop, and native save
/// and open dialogs. Only the platform's implementation (window_gtk.cpp: WebKitGTK 4.1 on
/// GTK 3) sees a toolkit; the launcher talks to this interface, so a layer for another system
/// is one more implementation of it.

#include "desktop/core/desktop_bridge.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gw::desktop {

/// Answers one bridge call from the page: the method's name and its positional arguments as a
/// JSON array text in, the answer's JSON text out. Runs on a worker thread, one per call, so
/// it may block (dialogs, loopback requests); it must not throw.
using BridgeHandler =
    std::function<std::string(std::string_view method, std::string_view arguments_json)>;

/// Test-only steps once the window's page has first finished loading, in this order: run
/// `script` as the body of an async function in the page and hand its awaited result, as JSON
/// text, to `on_result` (a failed script gives {"probeError": "…"}); save a PNG snapshot of
/// the visible page to `screenshot_png`; close the window as its close button would. Every
/// step is skipped when left empty or false. Normal runs leave the whole record empty.
struct AfterLoadProbe {
    std::string script;
    std::function<void(const std::string &result_json)> on_result;
    std::string screenshot_png;
    bool close_window = false;
};

/// One window: its title, size in pixels, content, web inspector and bridge.
struct WindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    std::string url;      ///< the page to load; used when `html` is empty
    std::string html;     ///< a page given as text
    std::string base_url; ///< where the links of `html` resolve (its origin)
    bool debug = false;   ///< developer extras: "Inspect Element" and the web inspector
    /// Empty: the page gets no bridge object. Otherwise the page's `window.gorewrightDesktop`
    /// has one async method per name in kBridgeMethods (bridge_script.hpp), each handled here.
    BridgeHandler bridge;
    AfterLoadProbe probe;
};

/// The platform's windows and dialogs. Create windows and run the loop on the thread that
/// started the layer; the dialogs may be asked for from any other thread (they are shown on
/// the loop's thread while the caller waits).
class WindowLayer : public DialogProvider {
public:
    /// Opens a window and starts loading its content; it shows once the loop runs.
    virtual void create_window(const WindowOptions &options) = 0;

    /// Runs the window loop until the last window has closed. Returns at once when no window
    /// is open.
    virtual void run() = 0;
};

/// Starts the window layer of this platform. Returns nothing, with the reason in `why_not`,
/// when no display can be reached (neither DISPLAY nor WAYLAND_DISPLAY is set, or the toolkit
/// cannot open the display); that is not an error: the launcher then serves without a window.
std::unique_ptr<WindowLayer> start_window_layer(std::string &why_not);

} // namespace gw::desktop
