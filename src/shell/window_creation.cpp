#include "shell/shell_impl.h"

namespace orvane::shell {

namespace {

enum class ZoomStep { none, in, out };

// The page zoom one step in or out from `current`, over the steps browsers
// offer; the ends stay where they are.
double zoom_step(double current, ZoomStep step)
{
    static constexpr double levels[] = { 0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0,
        2.5, 3.0, 4.0, 5.0 };
    constexpr double tolerance = 0.001;
    if (step == ZoomStep::in) {
        for (double level : levels) {
            if (level > current + tolerance)
                return level;
        }
        return current;
    }
    if (step == ZoomStep::out) {
        for (auto it = std::rbegin(levels); it != std::rend(levels); ++it) {
            if (*it < current - tolerance)
                return *it;
        }
    }
    return current;
}

}

GdkRGBA rgba_colour(std::uint32_t rgba)
{
    auto const channel = [rgba](int shift) { return static_cast<double>((rgba >> shift) & 0xff) / 255.0; };
    return GdkRGBA { channel(24), channel(16), channel(8), channel(0) };
}

void Shell::Impl::on_realize(GtkWidget* widget, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    // "All but these": GTK sets the close function alone when realizing, so
    // the whole set is written after it.
    if (window->refused_functions)
        gdk_window_set_functions(
            gtk_widget_get_window(widget), static_cast<GdkWMFunction>(GDK_FUNC_ALL | window->refused_functions));
}

// A see-through window needs a visual with alpha only where a compositor
// blends it over what lies behind. Without one its clear pixels are black
// all the same, and the X server composites an alpha window onto the screen
// by itself: a screen-sized copy after every repaint of a full-screen page,
// about 90 ms of a 4K overlay's start. So the visual follows the screen, and
// changes while the window is hidden when a compositor came or went; the
// page's backdrop follows the visual.
void Shell::Impl::suit_visual(PageWindow& window)
{
    if (!window.transparent || gtk_widget_get_visible(window.window))
        return;
    auto* screen = gtk_widget_get_screen(window.window);
    GdkVisual* const with_alpha = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    bool const alpha = with_alpha != nullptr;
    GdkVisual* const wanted = alpha ? with_alpha : gdk_screen_get_system_visual(screen);
    if (window.alpha == alpha)
        return;
    if (gtk_widget_get_visual(window.window) != wanted) {
        if (gtk_widget_get_realized(window.window))
            gtk_widget_unrealize(window.window);
        gtk_widget_set_visual(window.window, wanted);
    }
    window.alpha = alpha;
    // Without alpha the backdrop is what the screen shows of it anyway, the
    // colour over black; opaque, WebKit neither clears nor blends the page
    // onto it in every repaint.
    GdkRGBA backdrop = window.backdrop.value_or(GdkRGBA { 0, 0, 0, 0 });
    if (!alpha)
        backdrop = { backdrop.red * backdrop.alpha, backdrop.green * backdrop.alpha, backdrop.blue * backdrop.alpha, 1 };
    webkit_web_view_set_background_color(window.view, &backdrop);
}

gboolean Shell::Impl::on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    // Shift is allowed: on many layouts plus is a shifted key.
    auto const modifiers = event->state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
    if (modifiers != GDK_CONTROL_MASK)
        return FALSE;
    auto const current = webkit_web_view_get_zoom_level(window->view);
    double next = current;
    switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        next = zoom_step(current, ZoomStep::in);
        break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
        next = zoom_step(current, ZoomStep::out);
        break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
        next = 1.0;
        break;
    default:
        return FALSE;
    }
    webkit_web_view_set_zoom_level(window->view, next);
    return TRUE;
}

std::expected<void, std::string> Shell::create_window(WindowDefinition const& definition)
{
    auto& impl = *m_impl;
    if (auto on = impl.on_main(); !on)
        return on;
    if (definition.label.empty())
        return std::unexpected("a window needs a label");
    if (impl.find(definition.label))
        return std::unexpected("window " + definition.label + " already exists");
    if (definition.size.width <= 0 || definition.size.height <= 0)
        return std::unexpected("window " + definition.label + " needs a positive size");

    auto window = std::make_unique<PageWindow>();
    window->label = definition.label;
    window->shell = &impl;

    window->bridged = definition.bridge;

    window->content_manager = webkit_user_content_manager_new();
    if (window->bridged) {
        webkit_user_content_manager_register_script_message_handler_with_reply(
            window->content_manager, "ipc", nullptr);
        webkit_user_content_manager_register_script_message_handler(window->content_manager, "painted");
        g_signal_connect(window->content_manager, "script-message-with-reply-received::ipc",
            G_CALLBACK(&Impl::on_ipc_message), window.get());
        g_signal_connect(window->content_manager, "script-message-received::painted",
            G_CALLBACK(&Impl::on_painted_message), window.get());
        if (definition.transparent && definition.unblended_clear == UnblendedClear::cut_out) {
            webkit_user_content_manager_register_script_message_handler(window->content_manager, "outline");
            g_signal_connect(window->content_manager, "script-message-received::outline",
                G_CALLBACK(&Impl::on_outline_message), window.get());
            auto const watch = outline_watch_script();
            auto* watcher = webkit_user_script_new(watch.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(window->content_manager, watcher);
            webkit_user_script_unref(watcher);
        }
        auto const bootstrap = bootstrap_script(definition.label, impl.media_server.base_url());
        auto* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(window->content_manager, script);
        webkit_user_script_unref(script);
    }

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, definition.devtools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("ORVANE_WEB_CONSOLE") != nullptr);
    if (definition.user_agent)
        webkit_settings_set_user_agent(settings, definition.user_agent->c_str());
    if (!definition.gpu_compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    WebKitWebView* related = nullptr;
    for (auto const& label : impl.creation_order) {
        if (auto* existing = impl.find(label)) {
            related = existing->view;
            break;
        }
    }
    GtkWidget* view_widget = related
        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
              window->content_manager, "settings", settings, nullptr))
        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
              window->content_manager, "settings", settings, nullptr));
    g_object_unref(settings);
    window->view = WEBKIT_WEB_VIEW(view_widget);
    Impl::hook_page(*window, definition);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, definition.title.c_str());
    if (definition.window_class) {
        // Still the way to name the class before the X window exists.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(gtk_window, definition.window_class->c_str(), definition.window_class->c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gtk_window_set_default_size(gtk_window, definition.size.width, definition.size.height);
    GdkGeometry geometry {};
    int hints = 0;
    if (definition.min_size) {
        geometry.min_width = definition.min_size->width;
        geometry.min_height = definition.min_size->height;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (definition.max_size) {
        geometry.max_width = definition.max_size->width;
        geometry.max_height = definition.max_size->height;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(gtk_window, definition.resizable);
    gtk_window_set_decorated(gtk_window, definition.decorations);
    gtk_window_set_deletable(gtk_window, definition.closable);
    window->refused_functions = (definition.minimizable ? 0 : GDK_FUNC_MINIMIZE)
        | (definition.maximizable ? 0 : GDK_FUNC_MAXIMIZE) | (definition.closable ? 0 : GDK_FUNC_CLOSE);
    gtk_window_set_keep_above(gtk_window, definition.always_on_top);
    if (definition.always_on_bottom)
        gtk_window_set_keep_below(gtk_window, TRUE);
    if (definition.visible_on_all_workspaces)
        gtk_window_stick(gtk_window);
    gtk_window_set_skip_taskbar_hint(gtk_window, definition.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk_window, definition.skip_taskbar);
    gtk_window_set_focus_on_map(gtk_window, definition.focus);
    gtk_window_set_accept_focus(gtk_window, definition.focusable);
    if (definition.background_rgba)
        window->backdrop = rgba_colour(*definition.background_rgba);
    else if (definition.transparent)
        window->backdrop = GdkRGBA { 0, 0, 0, 0 };
    if (definition.transparent) {
        window->transparent = true;
        window->unblended_clear = definition.unblended_clear;
        gtk_widget_set_app_paintable(window->window, TRUE);
        Impl::suit_visual(*window);
    } else if (window->backdrop) {
        webkit_web_view_set_background_color(window->view, &*window->backdrop);
        // The toolkit draws the window's own background (its theme's grey)
        // for the first frames, before the view has its size.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_override_background_color(window->window, GTK_STATE_FLAG_NORMAL, &*window->backdrop);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (definition.position)
        gtk_window_move(gtk_window, definition.position->x, definition.position->y);
    else if (definition.center)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (definition.maximized)
        gtk_window_maximize(gtk_window);
    if (definition.fullscreen)
        gtk_window_fullscreen(gtk_window);
    gtk_container_add(GTK_CONTAINER(window->window), view_widget);

    g_signal_connect(window->window, "delete-event", G_CALLBACK(&Impl::on_delete_event), window.get());
    g_signal_connect(window->window, "destroy", G_CALLBACK(&Impl::on_destroy), window.get());
    g_signal_connect(window->window, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), window.get());
    g_signal_connect(window->window, "focus-out-event", G_CALLBACK(&Impl::on_focus_out), window.get());
    g_signal_connect(window->window, "configure-event", G_CALLBACK(&Impl::on_configure), window.get());
    g_signal_connect_after(window->window, "realize", G_CALLBACK(&Impl::on_realize), window.get());
    g_signal_connect(view_widget, "load-changed", G_CALLBACK(&Impl::on_load_changed), window.get());
    g_signal_connect(view_widget, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), window.get());
    // The engine's own menu (Back, Reload, Inspect) means nothing in an
    // application's window; pages that have a menu draw their own.
    g_signal_connect(view_widget, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
            return TRUE;
        }),
        nullptr);
    Impl::watch_tooltips(*window);
    if (definition.zoom_hotkeys)
        g_signal_connect(window->window, "key-press-event", G_CALLBACK(&Impl::on_zoom_key), window.get());
    if (definition.drag_drop && window->bridged) {
        // Ahead of WebKit's own handlers, which run after these.
        g_signal_connect(view_widget, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), window.get());
        g_signal_connect(view_widget, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), window.get());
    }

    auto* raw = window.get();
    impl.creation_order.push_back(definition.label);
    impl.windows.emplace(definition.label, std::move(window));

    raw->page_url = app_url(definition.url);
    webkit_web_view_load_uri(raw->view, raw->page_url.c_str());
    // The first load has opened WebKit's display in this process and started
    // the web process: what starts later gets the user's environment.
    impl.end_ui_gl_off();
    gtk_widget_show(view_widget);
    if (definition.visible) {
        Impl::suit_management(*raw);
        gtk_widget_show(raw->window);
    }
    return {};
}

}
