// The window layer on WebKitGTK 4.1 and GTK 3: the only file that includes a toolkit.
//
// Threads: windows, web views and dialogs live on the thread that called start_window_layer
// (the loop's thread). Bridge calls arrive there as script messages and each runs on a thread
// of its own, because it can wait on a dialog or on a loopback request for minutes; its answer
// and any dialog it asks for go back to the loop's thread through an idle source.

#include "desktop/bridge_script.hpp"
#include "desktop/core/startup_log.hpp"
#include "desktop/window.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace gw::desktop {

namespace {

// Queues `task` on the loop's thread. An idle source on the global default context, never
// g_main_context_invoke: that would run the task on the calling thread whenever the loop is
// not iterating at that moment.
void run_on_loop(std::function<void()> task) {
    // The task is copied to the heap because it outlives this call. G_SOURCE_REMOVE makes it run
    // once, and the destroy function then frees it. Default priority places it ahead of ordinary
    // idle work, so answers are not held back by redrawing.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()> *>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

// GTK 3 matches file patterns with their letter case; "*.stl" should also offer "MODEL.STL".
std::string case_blind_pattern(const std::string &pattern) {
    // Each ASCII letter becomes a two-letter set and everything else is copied as it is: "*.stl"
    // turns into "*.[sS][tT][lL]". For 's' the other case is 's' - 'a' + 'A', which is 'S'. Bytes
    // of non-ASCII characters pass through unchanged, so UTF-8 text stays intact.
    std::string out;
    for (const char c : pattern) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            const char other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
            out += '[';
            out += c;
            out += other;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// Reads a string property of a script value. A value that is no object, a missing property and a
// property of another type all give an empty string, so callers cannot tell these apart from a
// real "".
std::string string_property(JSCValue *object, const char *name) {
    std::string text;
    if (!jsc_value_is_object(object))
        return text;
    JSCValue *value = jsc_value_object_get_property(object, name);
    if (value && jsc_value_is_string(value)) {
        char *chars = jsc_value_to_string(value);
        text = chars ? chars : "";
        g_free(chars);
    }
    if (value)
        g_object_unref(value);
    return text;
}

class GtkWindowLayer;

// What a window keeps beside its widgets. Shared with the probe's callbacks, which can finish
// after the window has gone.
struct WindowState {
    // Not owned: the layer must outlive its windows, because the destroy handler calls back
    // through this pointer.
    GtkWindowLayer *layer = nullptr;
    // Not owned either, and invalid once the window is destroyed; check `closed` before using it.
    GtkWidget *window = nullptr;
    // Null when the options carry no handler. Each call's thread takes its own share, so the
    // handler survives a window that closes while a call is running.
    std::shared_ptr<const BridgeHandler> bridge;
    AfterLoadProbe probe;
    // Set at the first finished load, so a reload or a later navigation does not run the probe
    // again.
    bool probe_started = false;
    bool closed = false;
};

using StateRef = std::shared_ptr<WindowState>;

class GtkWindowLayer final : public WindowLayer {
public:
    GtkWindowLayer();
    void create_window(const WindowOptions &options) override;
    void run() override;

    // The count is atomic so that this can be answered off the loop's thread, where windows_ must
    // not be touched.
    bool has_window() const override { return open_count_.load() > 0; }
    std::vector<std::string> save_dialog(const std::string &suggested_name,
                                         const FileFilter &filter) override {
        return show_dialog(true, suggested_name, filter);
    }
    std::vector<std::string> open_dialog(const FileFilter &filter) override {
        return show_dialog(false, {}, filter);
    }

    void window_closed(WindowState &state);

private:
    std::vector<std::string> show_dialog(bool save, const std::string &suggested_name,
                                         const FileFilter &filter);

    std::vector<GtkWidget *> windows_; // loop thread only; the first is the dialogs' parent
    std::atomic<int> open_count_{0};
    bool running_ = false;
};

using DialogPromise = std::promise<std::vector<std::string>>;

std::vector<std::string> GtkWindowLayer::show_dialog(bool save, const std::string &suggested_name,
                                                     const FileFilter &filter) {
    // Shared because std::function needs a copyable task and a promise can only be moved, and
    // because the dialog's response handler needs it after the task has returned.
    auto promise = std::make_shared<DialogPromise>();
    auto answer = promise->get_future();
    run_on_loop([this, promise, save, suggested_name, filter] {
        // The window may have closed between the request and this task. The promise must still be
        // fulfilled here, or the caller would wait forever; an empty answer reads as cancelled.
        GtkWindow *parent = windows_.empty() ? nullptr : GTK_WINDOW(windows_.front());
        if (!parent) {
            promise->set_value({});
            return;
        }
        // The reference returned here is ours and is released in the response handler, so the
        // dialog stays alive while it is open.
        GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
            save ? "Save" : "Open", parent,
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            save ? "_Save" : "_Open", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        GtkFileFilter *file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.label.c_str());
        for (const auto &pattern : filter.patterns)
            gtk_file_filter_add_pattern(file_filter, case_blind_pattern(pattern).c_str());
        gtk_file_chooser_add_filter(chooser, file_filter); // takes the floating reference
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
        }
        // The handler gets its own heap-held share of the promise, freed by the closure's destroy
        // function when the dialog goes away.
        g_signal_connect_data(
            dialog, "response",
            G_CALLBACK(+[](GtkNativeDialog *self, gint response, gpointer data) {
                std::vector<std::string> paths;
                // Cancel, or closing the dialog, leaves the list empty. On acceptance the list and
                // each name in it belong to us, so both are freed after copying.
                if (response == GTK_RESPONSE_ACCEPT) {
                    GSList *names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
                    for (GSList *item = names; item; item = item->next) {
                        paths.emplace_back(static_cast<char *>(item->data));
                        g_free(item->data);
                    }
                    g_slist_free(names);
                }
                (*static_cast<std::shared_ptr<DialogPromise> *>(data))->set_value(std::move(paths));
                // Drops the reference from the dialog's creation. The running signal emission
                // holds one of its own, so the dialog and this closure stay valid until the
                // handler returns.
                g_object_unref(self);
            }),
            new std::shared_ptr<DialogPromise>(promise),
            [](gpointer data, GClosure *) {
                delete static_cast<std::shared_ptr<DialogPromise> *>(data);
            },
            GConnectFlags{});
        // Returns at once, so the loop keeps serving the page while the user chooses; the answer
        // comes with the response signal.
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    // Blocks until the task or the response handler fulfils the promise. On the loop's thread this
    // would deadlock, because neither could then run.
    return answer.get();
}

// Makes a heap-held share of the state to pass through a C callback's data pointer. Each one has
// exactly one owner that deletes it: a signal's destroy function, or the unique_ptr in an
// asynchronous callback.
StateRef *new_state_ref(const StateRef &state) { return new StateRef(state); }

// The page posted {method, args}. The call runs on a thread of its own; its answer resolves
// the page's promise from the loop's thread.
gboolean on_bridge_message(WebKitUserContentManager *, JSCValue *message,
                           WebKitScriptMessageReply *reply, gpointer data) {
    // Copied here because `data` belongs to the signal and may be gone before the call's thread is
    // done.
    const auto bridge = (*static_cast<StateRef *>(data))->bridge;
    std::string method = string_property(message, "method");
    std::string arguments = string_property(message, "args");
    // A call without arguments still hands the handler a valid JSON array.
    if (arguments.empty())
        arguments = "[]";
    JSCContext *context = jsc_value_get_context(message);
    // Both objects are only lent to this handler, but the answer is sent after it has returned.
    // The extra references are given back on the loop's thread once the answer is delivered, or in
    // the catch block when no thread starts.
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    try {
        std::thread([bridge, method = std::move(method), arguments = std::move(arguments), reply,
                     context] {
            std::string answer = (*bridge)(method, arguments);
            // Script values and the reply are used on the loop's thread only, so the worker passes
            // over nothing but the answer's text and the two pointers it kept alive.
            run_on_loop([reply, context, answer = std::move(answer)] {
                JSCValue *value = jsc_value_new_string(context, answer.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            });
        }).detach();
    } catch (const std::system_error &e) {
        // No thread for the call: the page's promise is rejected instead of left pending.
        webkit_script_message_reply_return_error_message(
            reply,
            (std::string("The desktop bridge could not start the call: ") + e.what()).c_str());
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    // Tells WebKit that the message is handled and that the reply may follow later.
    return TRUE;
}

// Last step of the probe. It sends the same close request as the close button, so the delete-event
// handler runs and the page is still asked first. The `closed` test protects the window pointer,
// as the user or the script may have closed the window already.
void probe_close(const StateRef &state) {
    if (state->probe.close_window && !state->closed)
        gtk_window_close(GTK_WINDOW(state->window));
}

void probe_screenshot(WebKitWebView *view, const StateRef &state) {
    // A skipped snapshot still moves on to the close step; each stage of the probe starts the next
    // one.
    if (state->probe.screenshot_png.empty() || state->closed) {
        probe_close(state);
        return;
    }
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            // Takes over the heap-held share, so it is freed on every way out of the callback.
            const std::unique_ptr<StateRef> ref(static_cast<StateRef *>(data));
            const StateRef &snap_state = *ref;
            GError *error = nullptr;
            cairo_surface_t *surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface) {
                const std::filesystem::path path = snap_state->probe.screenshot_png;
                std::error_code ec;
                // "shot.png" has no parent folder and needs none created; "out/a/shot.png" creates
                // out/a. The error_code form keeps an exception from passing through WebKit's C
                // code.
                if (path.has_parent_path())
                    std::filesystem::create_directories(path.parent_path(), ec);
                cairo_surface_write_to_png(surface, path.c_str());
                cairo_surface_destroy(surface);
            }
            if (error)
                g_error_free(error);
            // Runs whether or not a snapshot was obtained, so a failed one does not leave the
            // test's window open.
            probe_close(snap_state);
        },
        new_state_ref(state));
}

void start_probe(WebKitWebView *view, const StateRef &state) {
    // Set before any asynchronous work, since another load could finish while the script is still
    // running.
    state->probe_started = true;
    if (state->probe.script.empty()) {
        probe_screenshot(view, state);
        return;
    }
    // The -1 marks the script as null-terminated. The call returns immediately, and the callback
    // runs once the function's promise has settled.
    webkit_web_view_call_async_javascript_function(
        view, state->probe.script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            const std::unique_ptr<StateRef> ref(static_cast<StateRef *>(data));
            const StateRef &run_state = *ref;
            GError *error = nullptr;
            JSCValue *value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // Stays "null" when the script's value has no JSON form, so on_result still receives
            // valid JSON.
            std::string text = "null";
            if (value) {
                if (char *json = jsc_value_to_json(value, 0)) {
                    text = json;
                    g_free(json);
                }
                g_object_unref(value);
            } else {
                const std::string message = error ? error->message : "no result";
                // The replace handler substitutes invalid UTF-8 in the error message, where the
                // default would throw. A message "boom" gives {"probeError":"boom"}.
                text = nlohmann::json{{"probeError", message}}.dump(
                    -1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            if (error)
                g_error_free(error);
            if (run_state->probe.on_result)
                run_state->probe.on_result(text);
            // The snapshot follows a failed script too, so a test can see what the page looked
            // like.
            probe_screenshot(WEBKIT_WEB_VIEW(source), run_state);
        },
        new_state_ref(state));
}

// on_result alone does not count, as there would be no script to report on. When this is false,
// create_window leaves the load signal unconnected.
bool wants_probe(const AfterLoadProbe &probe) {
    return !probe.script.empty() || !probe.screenshot_png.empty() || probe.close_window;
}

GtkWindowLayer::GtkWindowLayer() {
    // The windows show only the service's pages on 127.0.0.1 (the page opens no other window
    // and fetches nothing elsewhere), so a proxy from the environment or the desktop's settings
    // would only see, or refuse, loopback requests: the views never use one.
    WebKitWebsiteDataManager *data =
        webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                           nullptr);
}

void GtkWindowLayer::create_window(const WindowOptions &options) {
    auto state = std::make_shared<WindowState>();
    state->layer = this;
    state->probe = options.probe;

    // The content manager is prepared before the view, because a web view accepts one only at
    // construction.
    WebKitUserContentManager *content = webkit_user_content_manager_new();
    if (options.bridge) {
        state->bridge = std::make_shared<const BridgeHandler>(options.bridge);
        const std::string channel(kBridgeChannel);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content, channel.c_str(), nullptr);
        // The signal's detail is the channel name, so the handler receives messages for this
        // channel only.
        const std::string signal = "script-message-with-reply-received::" + channel;
        g_signal_connect_data(
            content, signal.c_str(), G_CALLBACK(on_bridge_message), new_state_ref(state),
            [](gpointer data, GClosure *) { delete static_cast<StateRef *>(data); },
            GConnectFlags{});
        // Injected at document start, so the bridge object exists before the page's own scripts
        // run. Only the top frame gets it; embedded frames do not.
        WebKitUserScript *script = webkit_user_script_new(
            bridge_page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    GtkWidget *view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    // The view holds its own reference now, so ours from the manager's creation is dropped.
    g_object_unref(content);
    WebKitWebView *web_view = WEBKIT_WEB_VIEW(view);
    WebKitSettings *settings = webkit_web_view_get_settings(web_view);
    if (options.debug)
        webkit_settings_set_enable_developer_extras(settings, TRUE);
    // A copy button that first awaits a bridge answer has lost the click's user activation by
    // the time it writes; the window only shows our own pages, so they may copy without one.
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state->window = window;
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    gtk_container_add(GTK_CONTAINER(window), view);

    // Closing asks the page first: its beforeunload handler may hold unsaved work, and
    // WebKit then shows its leave-page question. The window goes once the page lets it go
    // (the view's "close", also what the page's window.close() gives). A page whose process
    // does not answer cannot hold the window open.
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget *self, GdkEvent *, gpointer data) -> gboolean {
                         WebKitWebView *page_view = WEBKIT_WEB_VIEW(data);
                         if (webkit_web_view_get_is_web_process_responsive(page_view))
                             webkit_web_view_try_close(page_view);
                         else
                             gtk_widget_destroy(self);
                         // TRUE stops GTK's default handling, which would destroy the window
                         // before the page has answered.
                         return TRUE;
                     }),
                     view);
    // The swapped form passes the window, not the view, to gtk_widget_destroy. This leads to the
    // "destroy" handler below, as does the direct call for an unresponsive page.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    // A blank window after the page's process died is otherwise unexplained.
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView *self, WebKitWebProcessTerminationReason reason, gpointer) {
            const char *why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? "exceeded its memory limit"
                                  : "was ended";
            const char *uri = webkit_web_view_get_uri(self);
            log_startup(std::string("Web view process ") + why + " while showing " +
                        (uri ? uri : "(no page)"));
        }),
        nullptr);
    // Connected before loading begins, so the first finished load cannot be missed.
    if (wants_probe(options.probe)) {
        g_signal_connect_data(
            view, "load-changed",
            G_CALLBACK(+[](WebKitWebView *self, WebKitLoadEvent event, gpointer data) {
                const StateRef &load_state = *static_cast<StateRef *>(data);
                if (event == WEBKIT_LOAD_FINISHED && !load_state->probe_started)
                    start_probe(self, load_state);
            }),
            new_state_ref(state),
            [](gpointer data, GClosure *) { delete static_cast<StateRef *>(data); },
            GConnectFlags{});
    }
    // Every signal holds its own reference to the state, dropped with the signal.
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer data) {
            WindowState &closing = **static_cast<StateRef *>(data);
            closing.layer->window_closed(closing);
        }),
        new_state_ref(state),
        [](gpointer data, GClosure *) { delete static_cast<StateRef *>(data); }, GConnectFlags{});

    // Recorded before the loop runs: run() returns at once when the count is 0, and dialogs take
    // their parent from the list.
    windows_.push_back(window);
    ++open_count_;

    if (!options.html.empty())
        webkit_web_view_load_html(web_view, options.html.c_str(), options.base_url.c_str());
    else
        webkit_web_view_load_uri(web_view, options.url.c_str());
    gtk_widget_show_all(window);
    // Puts the keyboard focus in the page, so typing works without a click first.
    gtk_widget_grab_focus(view);
}

void GtkWindowLayer::window_closed(WindowState &state) {
    // Set first, so that a probe callback arriving later leaves the destroyed window alone.
    state.closed = true;
    std::erase(windows_, state.window);
    // With two windows open, closing one takes the count from 2 to 1 and the loop goes on; closing
    // the other reaches 0 and ends it. Without `running_`, a window closed before run() would ask
    // GTK to quit a loop that does not exist.
    if (--open_count_ == 0 && running_)
        gtk_main_quit();
}

void GtkWindowLayer::run() {
    // With no window open, nothing would ever call gtk_main_quit and the loop would not end.
    if (open_count_.load() == 0)
        return;
    running_ = true;
    gtk_main();
    running_ = false;
}

} // namespace

std::unique_ptr<WindowLayer> start_window_layer(std::string &why_not) {
    const char *x_display = std::getenv("DISPLAY");
    const char *wayland_display = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as unset.
    const bool has_x = x_display && *x_display;
    const bool has_wayland = wayland_display && *wayland_display;
    if (!has_x && !has_wayland) {
        why_not = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    // Unlike gtk_init, this form returns false when the display cannot be opened instead of ending
    // the process, which lets the launcher carry on without a window.
    if (!gtk_init_check(nullptr, nullptr)) {
        why_not = std::string("GTK could not open the display ") +
                  (has_x ? "DISPLAY=" + std::string(x_display)
                         : "WAYLAND_DISPLAY=" + std::string(wayland_display));
        return nullptr;
    }
    return std::make_unique<GtkWindowLayer>();
}

} // namespace gw::desktop
