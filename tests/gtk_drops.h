#pragma once

// GTK helpers for the cases that drag files between windows of two
// programs: running this process's main loop while the pointer moves, and
// a window of "another program" that takes file drops. Main thread only,
// after GTK was initialised.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

// Runs the main loop for `duration`, or until `done` holds; returns `done()`.
inline bool pump(
    std::chrono::milliseconds duration, std::function<bool()> done = [] { return false; })
{
    auto const until = std::chrono::steady_clock::now() + duration;
    auto const tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

// Runs what is pending, then looks at `test`, every `pause` until it holds
// or `bound` has passed; its last answer. The loop never blocks, so `test`
// may itself wait on another program that waits on this one's clipboard.
inline bool pump_until(const std::function<bool()>& test, std::chrono::milliseconds bound,
    std::chrono::milliseconds pause = std::chrono::milliseconds(5))
{
    for (auto until = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < until;) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        if (test())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return test();
}

// A top-level window at (x, y) that accepts a copy of files and keeps the URIs it got.
struct DropTarget {
    GtkWidget* window = nullptr;
    std::vector<std::string> received;

    DropTarget(int x, int y, int size)
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), size, size);
        gtk_window_move(GTK_WINDOW(window), x, y);
        GtkTargetEntry target { const_cast<gchar*>("text/uri-list"), 0, 0 };
        gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &target, 1, GDK_ACTION_COPY);
        g_signal_connect(window, "drag-data-received",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer self) {
                gchar** uris = gtk_selection_data_get_uris(data);
                for (auto** uri = uris; uri && *uri; ++uri)
                    static_cast<DropTarget*>(self)->received.emplace_back(*uri);
                g_strfreev(uris);
            }),
            this);
        gtk_widget_show_all(window);
    }
    ~DropTarget() { gtk_widget_destroy(window); }
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;
};

}
