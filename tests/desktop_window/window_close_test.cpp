// Closing a window whose page holds unsaved work: the close request asks the page, WebKit
// shows its leave-page question, and the window stays when the user stays. Runs under a
// virtual display; a "script-dialog" handler stands in for the user.

#include "desktop/window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h> // to answer the leave-page question

#include <string>
#include <vector>

namespace gw::desktop {
namespace {

// A page that asks before it is left, as the client does while it has unsaved changes.
constexpr const char *kUnsavedPage = R"html(<!doctype html><title>Unsaved</title>
<body style="margin:0;height:100vh">
<script>
addEventListener("mousedown", () => { document.title = "clicked"; });
addEventListener("beforeunload", (event) => {
    event.preventDefault();
    event.returnValue = "";
});
</script>)html";

struct CloseRun {
    GtkWidget *window = nullptr;
    WebKitWebView *view = nullptr;
    std::vector<bool> answers; ///< what each leave-page question is answered, in turn
    std::vector<WebKitScriptDialogType> questions;
    bool destroyed = false;
    bool gave_up = false;
};

gboolean on_script_dialog(WebKitWebView *, WebKitScriptDialog *dialog, gpointer data) {
    auto *run = static_cast<CloseRun *>(data);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    const std::size_t turn = run->questions.size();
    run->questions.push_back(type);
    const bool leave = turn < run->answers.size() && run->answers[turn];
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, leave);
    if (!leave) {
        // Asked again once the page has had its say: had the declined request closed the
        // window, the view would be gone before this script's answer arrives.
        webkit_web_view_evaluate_javascript(
            run->view, "0", -1, nullptr, nullptr, nullptr,
            [](GObject *, GAsyncResult *, gpointer later) {
                auto *again = static_cast<CloseRun *>(later);
                if (!again->destroyed)
                    gtk_window_close(GTK_WINDOW(again->window));
            },
            run);
    }
    return TRUE;
}

// WebKit asks before leaving only a page the user has interacted with: a click on the page
// first, again until the page has seen one (a page just loaded may not take events yet),
// then the close button.
void click_then_close(CloseRun &run) {
    if (run.destroyed)
        return;
    GdkWindow *surface = gtk_widget_get_window(GTK_WIDGET(run.view));
    GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(surface));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = 20;
        event->button.y = 20;
        event->button.button = 1;
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_widget_event(GTK_WIDGET(run.view), event);
        gdk_event_free(event);
    }
    webkit_web_view_evaluate_javascript(
        run.view, "document.title", -1, nullptr, nullptr, nullptr,
        [](GObject *source, GAsyncResult *result, gpointer data) {
            auto &clicking = *static_cast<CloseRun *>(data);
            JSCValue *title = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, nullptr);
            char *text = title ? jsc_value_to_string(title) : nullptr;
            const bool clicked = text && std::string(text) == "clicked";
            g_free(text);
            if (title)
                g_object_unref(title);
            if (clicked) {
                gtk_window_close(GTK_WINDOW(clicking.window));
                return;
            }
            g_timeout_add(
                100,
                [](gpointer again) -> gboolean {
                    click_then_close(*static_cast<CloseRun *>(again));
                    return G_SOURCE_REMOVE;
                },
                data);
        },
        &run);
}

// The loop's last resort: a window still open long after the test's steps is closed for good,
// so that a fault fails the test instead of hanging it.
gboolean give_up(gpointer data) {
    auto *run = static_cast<CloseRun *>(data);
    run->gave_up = true;
    if (!run->destroyed)
        gtk_widget_destroy(run->window);
    return G_SOURCE_REMOVE;
}

TEST(WindowClose, UnsavedPageKeepsTheWindowWhenTheUserStays) {
    std::string why_not;
    auto windows = start_window_layer(why_not);
    if (!windows)
        GTEST_SKIP() << why_not;
    // Outlives the test: a script's answer can still arrive after the window has gone.
    static CloseRun run;
    run.answers = {false, true};
    WindowOptions options;
    options.title = "Close test";
    options.width = 640;
    options.height = 480;
    options.html = kUnsavedPage;
    options.base_url = "http://127.0.0.1:9";
    windows->create_window(options);

    GList *open = gtk_window_list_toplevels();
    for (GList *item = open; item; item = item->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child && WEBKIT_IS_WEB_VIEW(child)) {
            run.window = GTK_WIDGET(item->data);
            run.view = WEBKIT_WEB_VIEW(child);
        }
    }
    g_list_free(open);
    ASSERT_NE(run.view, nullptr);
    g_signal_connect(run.view, "script-dialog", G_CALLBACK(on_script_dialog), &run);
    g_signal_connect(run.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView *, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             click_then_close(*static_cast<CloseRun *>(data));
                     }),
                     &run);
    g_signal_connect(run.window, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer data) {
                         static_cast<CloseRun *>(data)->destroyed = true;
                     }),
                     &run);
    const guint last_resort = g_timeout_add_seconds(60, give_up, &run);
    windows->run();
    if (!run.gave_up)
        g_source_remove(last_resort);
    EXPECT_FALSE(run.gave_up) << "the window was still open after both answers";

    const std::vector<WebKitScriptDialogType> both = {WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM,
                                                      WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM};
    EXPECT_EQ(run.questions, both)
        << "asked on the first close, still open for the second, which leaves";
    EXPECT_TRUE(run.destroyed);
}

} // namespace
} // namespace gw::desktop
