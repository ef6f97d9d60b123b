#include "shell/shell_impl.h"

namespace orvane::shell {

void forget_file_drag(PageWindow& window)
{
    if (window.file_drag)
        g_object_unref(window.file_drag);
    window.file_drag = nullptr;
    window.file_drag_uris.clear();
}

namespace {

    // The local paths of a drag's file URIs.
    std::vector<std::string> dropped_paths(std::string_view uri_list)
    {
        std::vector<std::string> paths;
        gchar** uris = g_uri_list_extract_uris(std::string(uri_list).c_str());
        for (auto** uri = uris; uri && *uri; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
        return paths;
    }

}

// WebKit asks for the drag's data while the pointer moves over the page; the
// file URIs are kept for the drop.
void Shell::Impl::on_drag_data(
    GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer window_data)
{
    auto* window = static_cast<PageWindow*>(window_data);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return;
    std::string list;
    bool has_file = false;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (auto** uri = uris; uri && *uri; ++uri) {
        has_file = has_file || g_str_has_prefix(*uri, "file:");
        list += list.empty() ? "" : "\r\n";
        list += *uri;
    }
    g_strfreev(uris);
    forget_file_drag(*window);
    if (!has_file)
        return;
    window->file_drag = GDK_DRAG_CONTEXT(g_object_ref(context));
    window->file_drag_uris = std::move(list);
}

// A drop of files: WebKit's own drop would reach the page without them, so
// the shell ends the drag and hands the page a drop event that carries them.
gboolean Shell::Impl::on_drag_drop(
    GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer window_data)
{
    auto* window = static_cast<PageWindow*>(window_data);
    // Paths on the desktop are for the app's own pages only.
    if (window->file_drag != context || window->file_drag_uris.empty()
        || origin_of(webkit_web_view_get_uri(window->view)) != app_origin)
        return FALSE;
    g_signal_stop_emission_by_name(view, "drag-drop");
    gtk_drag_finish(context, TRUE, FALSE, time);
    auto const zoom = webkit_web_view_get_zoom_level(window->view);
    auto const token = window->shell->handed_paths.grant(dropped_paths(window->file_drag_uris));
    auto const script = drop_script(window->file_drag_uris, token, x / zoom, y / zoom);
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    forget_file_drag(*window);
    return TRUE;
}

}
