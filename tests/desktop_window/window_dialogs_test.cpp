// The window layer's native dialogs, asked for from a worker thread as the bridge does: the
// dialog opens on the loop's thread with the suggested name and the filter, and its answer
// reaches the waiting worker. Runs under a virtual display; GTK stands in for the user.

#include "desktop/core/desktop_bridge.hpp"
#include "desktop/window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h> // to find the open dialog and answer it

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace gw::desktop {
namespace {

namespace fs = std::filesystem;

GtkFileChooser *open_file_chooser() {
    GList *windows = gtk_window_list_toplevels();
    GtkFileChooser *found = nullptr;
    for (GList *item = windows; item && !found; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
            gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_FILE_CHOOSER(item->data);
    g_list_free(windows);
    return found;
}

// What the dialog showed and how the test answered it.
struct DialogSeen {
    std::string current_name;
    std::vector<std::string> filter_names;
    bool answered = false;
};

struct Answer {
    DialogSeen *seen;
    fs::path choose; ///< empty: cancel
    int polls_seen = 0;
};

// Polls for the dialog on the loop's thread; fills it in on the first sight and presses its
// button a few polls later, once the chooser has settled on the folder, as a user would.
gboolean answer_dialog(gpointer data) {
    auto *answer = static_cast<Answer *>(data);
    GtkFileChooser *chooser = open_file_chooser();
    if (!chooser)
        return G_SOURCE_CONTINUE;
    if (answer->polls_seen++ == 0) {
        if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gchar *name = gtk_file_chooser_get_current_name(chooser);
            answer->seen->current_name = name ? name : "";
            g_free(name);
        }
        GSList *filters = gtk_file_chooser_list_filters(chooser);
        for (GSList *item = filters; item; item = item->next)
            answer->seen->filter_names.emplace_back(
                gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
        g_slist_free(filters);
        if (!answer->choose.empty()) {
            gtk_file_chooser_set_current_folder(chooser, answer->choose.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, answer->choose.filename().c_str());
        }
        return G_SOURCE_CONTINUE;
    }
    if (answer->polls_seen < 6)
        return G_SOURCE_CONTINUE;
    const int response = answer->choose.empty() ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT;
    GtkWidget *button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), response);
    if (!button)
        return G_SOURCE_CONTINUE;
    gtk_button_clicked(GTK_BUTTON(button));
    answer->seen->answered = true;
    return G_SOURCE_REMOVE;
}

// Opens a blank window, asks for the dialog from a worker thread and answers it; the window
// closes once the worker has its paths.
std::vector<std::string> dialog_from_worker(bool save, const fs::path &choose, DialogSeen &seen) {
    std::string why_not;
    auto windows = start_window_layer(why_not);
    if (!windows)
        return {"(no display: " + why_not + ")"};
    WindowOptions options;
    options.title = "Dialog test";
    options.width = 640;
    options.height = 480;
    options.html = "<!doctype html><title>Dialog test</title>";
    options.base_url = "http://127.0.0.1:9";
    windows->create_window(options);

    std::vector<std::string> paths;
    WindowLayer *layer = windows.get();
    std::thread worker([&] {
        paths = save ? layer->save_dialog("pattern.stl", {"STL mesh (*.stl)", {"*.stl"}})
                     : layer->open_dialog({"Gorewright project (*.gorewright)", {"*.gorewright"}});
        // Back on the loop's thread: every window closes, the loop ends.
        g_idle_add(
            [](gpointer) -> gboolean {
                GList *open = gtk_window_list_toplevels();
                for (GList *item = open; item; item = item->next)
                    if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL)
                        gtk_window_close(GTK_WINDOW(item->data));
                g_list_free(open);
                return G_SOURCE_REMOVE;
            },
            nullptr);
    });
    Answer answer{&seen, choose};
    g_timeout_add(50, answer_dialog, &answer);
    windows->run();
    worker.join();
    return paths;
}

TEST(WindowDialogs, SaveDialogAnswersTheChosenPathToTheWorker) {
    const fs::path chosen = fs::temp_directory_path() / "gw_dialog_test_shell.stl";
    DialogSeen seen;
    const auto paths = dialog_from_worker(true, chosen, seen);
    if (!seen.answered && paths.size() == 1 && paths[0].rfind("(no display", 0) == 0)
        GTEST_SKIP() << paths[0];
    EXPECT_TRUE(seen.answered);
    EXPECT_EQ(seen.current_name, "pattern.stl");
    EXPECT_EQ(seen.filter_names, std::vector<std::string>{"STL mesh (*.stl)"});
    EXPECT_EQ(paths, std::vector<std::string>{chosen.string()});
}

TEST(WindowDialogs, CancelledOpenDialogAnswersNothing) {
    DialogSeen seen;
    const auto paths = dialog_from_worker(false, {}, seen);
    if (!seen.answered && paths.size() == 1 && paths[0].rfind("(no display", 0) == 0)
        GTEST_SKIP() << paths[0];
    EXPECT_TRUE(seen.answered);
    EXPECT_EQ(seen.filter_names, std::vector<std::string>{"Gorewright project (*.gorewright)"});
    EXPECT_TRUE(paths.empty());
}

} // namespace
} // namespace gw::desktop
