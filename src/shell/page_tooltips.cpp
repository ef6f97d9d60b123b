#include "shell/shell_impl.h"

// A page's tooltips are the toolkit's: WebKit hands over the title of the
// element under the pointer. The toolkit hides a tooltip at a press or a key,
// and shows it again at the next motion over the same element: over the menu
// or dialog the press opened, as the pointer never lies quite still. So from
// a press or a key on, the window's tooltips are held until the pointer
// leaves the place of the element it was on or reaches one inside it, which
// the page's watch script reports, or leaves the view.

namespace orvane::shell {

namespace {

PageWindow& window_of(gpointer data) { return *static_cast<PageWindow*>(data); }

gboolean hold_on_press(GtkWidget*, GdkEvent*, gpointer data)
{
    window_of(data).tooltips_held = true;
    return FALSE;
}

// Nothing asks for the tooltip anew: the page reports the element before
// WebKit hands over its title and place, so a query now would judge the
// pointer against the old element's place and hide the next tooltip until
// another motion. WebKit asks once it has the new title.
void release(PageWindow& window) { window.tooltips_held = false; }

gboolean release_on_leave(GtkWidget*, GdkEventCrossing* event, gpointer data)
{
    if (event->detail != GDK_NOTIFY_INFERIOR)
        release(window_of(data));
    return FALSE;
}

// Runs before WebKit's own handler, which would answer with the title.
gboolean query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data)
{
    if (window_of(data).tooltips_held)
        g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
}

void on_tooltip_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) { release(window_of(data)); }

}

void Shell::Impl::watch_tooltips(PageWindow& window)
{
    auto const script_text = tooltip_watch_script();
    auto* script = webkit_user_script_new_for_world(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, shell_script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content_manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(
        window.content_manager, "tooltip", shell_script_world);
    g_signal_connect(window.content_manager, "script-message-received::tooltip", G_CALLBACK(on_tooltip_message),
        &window);
    auto* view = GTK_WIDGET(window.view);
    g_signal_connect(view, "button-press-event", G_CALLBACK(hold_on_press), &window);
    // Every key the window gets, whichever widget has the focus.
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(hold_on_press), &window);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(release_on_leave), &window);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(query_tooltip), &window);
}

}
