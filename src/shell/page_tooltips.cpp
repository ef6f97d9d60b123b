#include "shell/shell_impl.h"

// A page's tooltips are the toolkit's: WebKit hands over the title of the
// element under the pointer. The toolkit hides a tooltip at a press or a key,
// and shows it again at the next motion over the same element: over the menu
// or dialog the press opened, as the pointer never lies quite still. So from
// a press, a key or a modal dialog of this process on, the window's tooltips
// are held until the pointer leaves the page or the place of the element it
// was on, or reaches one inside it, which the page's watch script reports.
// The same hold follows the page taking the element under the pointer away.

namespace orvane::shell {

namespace {

PageWindow& window_of(gpointer data) { return *static_cast<PageWindow*>(data); }

// The page marks the place itself at each press it gets, in order with the
// pointer's moves; a hold asked from here could come before a move still on
// its way and take the place the pointer was leaving.
gboolean hold_on_press(GtkWidget*, GdkEvent*, gpointer data)
{
    window_of(data).tooltips_held = true;
    return FALSE;
}

// For what may never reach the page: a key the window takes for itself, a
// modal dialog.
void hold_from_shell(PageWindow& window)
{
    if (window.tooltips_held)
        return;
    window.tooltips_held = true;
    webkit_web_view_evaluate_javascript(window.view, "window.__ORVANE_HOLD_TOOLTIPS__&&__ORVANE_HOLD_TOOLTIPS__()", -1,
        shell_script_world, nullptr, nullptr, nullptr, nullptr);
}

gboolean hold_on_key(GtkWidget*, GdkEvent*, gpointer data)
{
    hold_from_shell(window_of(data));
    return FALSE;
}

// A modal dialog of this process shadows the view: its tooltip would stay
// up under the dialog, and the toolkit would show it again at the next
// motion over the window, which the page never hears of while the dialog is
// up. Asked again while held, the toolkit gets no tooltip and hides it.
void hold_when_shadowed(GtkWidget* view, gboolean was_grabbed, gpointer data)
{
    if (was_grabbed)
        return;
    hold_from_shell(window_of(data));
    gtk_widget_trigger_tooltip_query(view);
}

// Runs before WebKit's own handler, which would answer with the title.
gboolean query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data)
{
    if (window_of(data).tooltips_held)
        g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
}

// 0: the pointer moved on. Nothing asks for the tooltip anew: the page
// reports the move before WebKit hands over the title and place under the
// pointer, so a query now would judge the pointer against the old element's
// place and hide the next tooltip until another motion. WebKit asks once it
// has the new title.
// 1: the element under the pointer left the page. WebKit keeps its title
// until the pointer moves, so the tooltip is held and asked for again,
// which hides it.
// 2: the page got a press. The hold taken at the press here may have been
// lifted meanwhile by a 0 the page sent before it got the press (a press
// the moment the pointer arrived), and a tooltip shown since: held again,
// and asked for again.
void on_tooltip_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto& window = window_of(data);
    bool const held = jsc_value_to_int32(webkit_javascript_result_get_js_value(result)) != 0;
    window.tooltips_held = held;
    if (held)
        gtk_widget_trigger_tooltip_query(GTK_WIDGET(window.view));
}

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
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(hold_on_key), &window);
    g_signal_connect(view, "grab-notify", G_CALLBACK(hold_when_shadowed), &window);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(query_tooltip), &window);
}

}
