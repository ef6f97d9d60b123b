// File drag-out: a copy-only drag of file URIs from one of our windows to
// another program, started from a page's press while the button is held.

#include "shell/shell_impl.h"

#include "pixels/pixel_limit.h"

#include <gdk/gdk.h>

namespace orvane::shell {

namespace {

    // One drag in flight; freed when it ends.
    struct DragOut {
        GtkWidget* source = nullptr;
        std::vector<std::string> uris;
        std::function<void(FileDragReport)> ended;
        bool failed = false;
        gulong handlers[3] = { 0, 0, 0 };
    };

    std::string uri_of(const std::string& path)
    {
        GFile* file = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(file);
        std::string text = uri;
        g_free(uri);
        g_object_unref(file);
        return text;
    }

    void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self)
    {
        std::vector<gchar*> list;
        for (auto& uri : static_cast<DragOut*>(self)->uris)
            list.push_back(uri.data());
        list.push_back(nullptr);
        gtk_selection_data_set_uris(data, list.data());
    }

    gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer self)
    {
        static_cast<DragOut*>(self)->failed = true;
        return FALSE; // no animation back to the source
    }

    void on_end(GtkWidget* widget, GdkDragContext* context, gpointer self)
    {
        auto* drag = static_cast<DragOut*>(self);
        for (auto handler : drag->handlers)
            g_signal_handler_disconnect(widget, handler);
        FileDragReport report;
        report.end = !drag->failed && gdk_drag_drop_succeeded(context) ? DragEnd::dropped : DragEnd::cancelled;
        auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
        if (auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
            gdk_device_get_position(pointer, nullptr, &report.x, &report.y);
        auto ended = std::move(drag->ended);
        delete drag;
        if (ended)
            ended(report);
    }

    bool first_button_down(GtkWidget* widget)
    {
        auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
        auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        auto* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
        if (!pointer || !root)
            return false;
        GdkModifierType mask {};
        gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
        return (mask & GDK_BUTTON1_MASK) != 0;
    }

}

std::expected<FileDragStart, std::string> Shell::start_file_drag(std::string_view label,
    const std::vector<std::string>& paths, const std::string& icon_path, std::function<void(FileDragReport)> ended)
{
    auto window = m_impl->lookup(label);
    if (!window)
        return std::unexpected(window.error());
    GtkWidget* source = (*window)->window;
    if (!first_button_down(source))
        return FileDragStart::skipped_button_up;
    GdkPixbuf* icon = nullptr;
    if (!icon_path.empty()) {
        // The loader scales only after it holds the whole picture: a header
        // beyond the decoders' pixel limit is refused before it runs.
        int width = 0;
        int height = 0;
        if (gdk_pixbuf_get_file_info(icon_path.c_str(), &width, &height)) {
            if (auto within = pixels::check_pixel_limit(std::uint64_t(std::max(width, 0)), std::uint64_t(std::max(height, 0)));
                !within)
                return std::unexpected("cannot load the drag image: " + within.error());
        }
        GError* error = nullptr;
        icon = gdk_pixbuf_new_from_file_at_scale(icon_path.c_str(), 256, 256, TRUE, &error);
        if (!icon) {
            std::string text = "cannot load the drag image: " + std::string(error ? error->message : icon_path);
            g_clear_error(&error);
            return std::unexpected(text);
        }
    }
    auto* drag = new DragOut { .source = source, .uris = {}, .ended = std::move(ended) };
    for (const auto& path : paths)
        drag->uris.push_back(uri_of(path));
    drag->handlers[0] = g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), drag);
    drag->handlers[1] = g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), drag);
    drag->handlers[2] = g_signal_connect(source, "drag-end", G_CALLBACK(on_end), drag);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    GdkEvent* current = gtk_get_current_event();
    GdkDragContext* context = gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, current, -1, -1);
    if (current)
        gdk_event_free(current);
    gtk_target_list_unref(targets);
    if (!context) {
        for (auto handler : drag->handlers)
            g_signal_handler_disconnect(source, handler);
        delete drag;
        if (icon)
            g_object_unref(icon);
        return std::unexpected("the drag could not start");
    }
    if (icon) {
        gtk_drag_set_icon_pixbuf(context, icon, gdk_pixbuf_get_width(icon) / 2, gdk_pixbuf_get_height(icon) / 2);
        g_object_unref(icon);
    }
    return FileDragStart::started;
}

}
