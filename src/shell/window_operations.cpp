#include "shell/shell_impl.h"

#include <gdk/gdkx.h>

namespace orvane::shell {

bool Shell::has_window(std::string_view label) const
{
    return m_impl->on_main() && m_impl->find(label) != nullptr;
}

std::vector<std::string> Shell::window_labels() const
{
    std::vector<std::string> labels;
    if (!m_impl->on_main())
        return labels;
    for (auto const& [label, window] : m_impl->windows)
        labels.push_back(label);
    return labels;
}

template<typename Operation>
auto Shell::Impl::with_window(Impl const& impl, std::string_view label, Operation operation)
    -> std::expected<decltype(operation(std::declval<PageWindow&>())), std::string>
{
    auto window = impl.lookup(label);
    if (!window)
        return std::unexpected(window.error());
    if constexpr (std::is_void_v<decltype(operation(**window))>) {
        operation(**window);
        return {};
    } else {
        return operation(**window);
    }
}

std::expected<void, std::string> Shell::show_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        Impl::suit_visual(w);
        Impl::suit_outline(w);
        Impl::suit_management(w);
        gtk_widget_show(w.window);
    });
}

std::expected<void, std::string> Shell::hide_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { gtk_widget_hide(w.window); });
}

std::expected<void, std::string> Shell::focus_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        Impl::suit_visual(w);
        Impl::suit_outline(w);
        Impl::suit_management(w);
        gtk_window_present(GTK_WINDOW(w.window));
    });
}

std::expected<void, std::string> Shell::show_window_without_focus(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        auto* gtk_window = GTK_WINDOW(w.window);
        bool const focus_on_map = gtk_window_get_focus_on_map(gtk_window);
        // A map with a zero user time tells the window manager not to focus it.
        gtk_window_set_focus_on_map(gtk_window, FALSE);
        Impl::suit_visual(w);
        Impl::suit_outline(w);
        Impl::suit_management(w);
        gtk_widget_show(w.window);
        gtk_window_set_focus_on_map(gtk_window, focus_on_map);
    });
}

std::expected<std::uint64_t, std::string> Shell::native_window(std::string_view label) const
{
    auto window = m_impl->lookup(label);
    if (!window)
        return std::unexpected(window.error());
    auto* gdk_window = gtk_widget_get_window((*window)->window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window))
        return std::unexpected("window " + std::string(label) + " has no native window yet");
    return std::uint64_t(gdk_x11_window_get_xid(gdk_window));
}

std::expected<std::uint64_t, std::string> Shell::realized_native_window(std::string_view label)
{
    auto window = m_impl->lookup(label);
    if (!window)
        return std::unexpected(window.error());
    // With the visual its show would pick, which would otherwise make the
    // native window anew, outline and all.
    Impl::suit_visual(**window);
    gtk_widget_realize((*window)->window);
    return native_window(label);
}

std::expected<void, std::string> Shell::close_window(std::string_view label)
{
    auto& impl = *m_impl;
    return Impl::with_window(impl, label, [&impl](PageWindow& w) {
        if (impl.window_event(w, WindowEventKind::close_requested) == WindowEventResponse::prevent_default)
            return;
        gtk_widget_destroy(w.window);
    });
}

std::expected<void, std::string> Shell::destroy_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        gtk_widget_destroy(w.window);
    });
}

std::expected<Position, std::string> Shell::window_position(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        Position position;
        gtk_window_get_position(GTK_WINDOW(w.window), &position.x, &position.y);
        return position;
    });
}

std::expected<void, std::string> Shell::set_window_position(std::string_view label, Position position)
{
    return Impl::with_window(*m_impl, label, [position](PageWindow& w) {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
        Impl::manage_onto_screen(w, position.x, position.y, width, height);
        gtk_window_move(GTK_WINDOW(w.window), position.x, position.y);
    });
}

std::expected<Size, std::string> Shell::window_size(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        Size size;
        gtk_window_get_size(GTK_WINDOW(w.window), &size.width, &size.height);
        return size;
    });
}

std::expected<void, std::string> Shell::set_window_size(std::string_view label, Size size)
{
    if (size.width <= 0 || size.height <= 0)
        return std::unexpected("a window needs a positive size");
    return Impl::with_window(*m_impl, label, [size](PageWindow& w) {
        auto* window = GTK_WINDOW(w.window);
        int x = 0, y = 0;
        gtk_window_get_position(window, &x, &y);
        Impl::manage_onto_screen(w, x, y, size.width, size.height);
        // A fixed-size window never gets smaller than its default size: the
        // new size becomes the default too, or a shrink snaps back.
        if (!gtk_window_get_resizable(window))
            gtk_window_set_default_size(window, size.width, size.height);
        gtk_window_resize(window, size.width, size.height);
        w.asks_left = 0;
    });
}

std::expected<void, std::string> Shell::resize_window(std::string_view label, Size size)
{
    auto sized = set_window_size(label, size);
    if (!sized)
        return sized;
    return Impl::with_window(*m_impl, label, [size](PageWindow& w) {
        if (gtk_window_get_resizable(GTK_WINDOW(w.window)) || !w.configured)
            return;
        w.asked_width = size.width;
        w.asked_height = size.height;
        w.before_width = w.last_width;
        w.before_height = w.last_height;
        // A few: a window manager that always answers at the old size is
        // not asked for ever.
        w.asks_left = 3;
    });
}

bool Shell::window_shown(std::string_view label)
{
    // The label is copied: past the bound the step may still run later.
    return call_on_main([this, label = std::string(label)] {
        auto shown = is_window_visible(label);
        return shown && *shown;
    }).value_or(false);
}

std::expected<bool, std::string> Shell::is_window_visible(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) -> bool { return gtk_widget_get_visible(w.window); });
}

std::expected<bool, std::string> Shell::is_page_loaded(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) -> bool { return w.page_loaded; });
}

std::expected<bool, std::string> Shell::is_window_focused(std::string_view label) const
{
    return Impl::with_window(
        *m_impl, label, [](PageWindow& w) -> bool { return gtk_window_is_active(GTK_WINDOW(w.window)); });
}

std::expected<bool, std::string> Shell::is_window_maximized(std::string_view label) const
{
    return Impl::with_window(
        *m_impl, label, [](PageWindow& w) -> bool { return gtk_window_is_maximized(GTK_WINDOW(w.window)); });
}

std::expected<void, std::string> Shell::minimize_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
}

std::expected<void, std::string> Shell::toggle_maximize_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        if (gtk_window_is_maximized(GTK_WINDOW(w.window)))
            gtk_window_unmaximize(GTK_WINDOW(w.window));
        else
            gtk_window_maximize(GTK_WINDOW(w.window));
    });
}

std::expected<void, std::string> Shell::set_window_maximized(std::string_view label, bool maximized)
{
    return Impl::with_window(*m_impl, label, [maximized](PageWindow& w) {
        if (maximized)
            gtk_window_maximize(GTK_WINDOW(w.window));
        else
            gtk_window_unmaximize(GTK_WINDOW(w.window));
    });
}

namespace {

    // Runs `start` with the window and the pointer's root position, as a
    // window-manager drag from the pointer needs them.
    template<class Start>
    std::expected<void, std::string> with_pointer(Shell::Impl const& impl, std::string_view label, Start start)
    {
        auto window = impl.lookup(label);
        if (!window)
            return std::unexpected(window.error());
        auto* display = gtk_widget_get_display((*window)->window);
        auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!pointer)
            return std::unexpected("no pointer to drag with");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        start(GTK_WINDOW((*window)->window), x, y);
        return {};
    }

}

std::expected<void, std::string> Shell::start_dragging_window(std::string_view label)
{
    return with_pointer(*m_impl, label, [](GtkWindow* window, int x, int y) {
        gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
    });
}

std::expected<void, std::string> Shell::start_resizing_window(std::string_view label, ResizeEdge edge)
{
    GdkWindowEdge gdk_edge = GDK_WINDOW_EDGE_EAST;
    switch (edge) {
    case ResizeEdge::east: gdk_edge = GDK_WINDOW_EDGE_EAST; break;
    case ResizeEdge::west: gdk_edge = GDK_WINDOW_EDGE_WEST; break;
    case ResizeEdge::south: gdk_edge = GDK_WINDOW_EDGE_SOUTH; break;
    case ResizeEdge::south_east: gdk_edge = GDK_WINDOW_EDGE_SOUTH_EAST; break;
    case ResizeEdge::south_west: gdk_edge = GDK_WINDOW_EDGE_SOUTH_WEST; break;
    case ResizeEdge::none: return std::unexpected("no edge to resize from");
    }
    return with_pointer(*m_impl, label, [gdk_edge](GtkWindow* window, int x, int y) {
        gtk_window_begin_resize_drag(window, gdk_edge, 1, x, y, gtk_get_current_event_time());
    });
}

std::expected<void, std::string> Shell::set_window_background(std::string_view label, std::uint32_t rgba)
{
    return Impl::with_window(*m_impl, label, [rgba](PageWindow& w) {
        w.backdrop = rgba_colour(rgba);
        if (w.transparent)
            Impl::suit_visual(w);
        else
            webkit_web_view_set_background_color(w.view, &*w.backdrop);
    });
}

std::expected<void, std::string> Shell::set_window_always_on_top(std::string_view label, bool on_top)
{
    return Impl::with_window(
        *m_impl, label, [on_top](PageWindow& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top); });
}

std::expected<void, std::string> Shell::keep_window_off_taskbar(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        // Past GTK's setters, which send nothing for a hint they hold already.
        if (auto* gdk_window = gtk_widget_get_window(w.window)) {
            gdk_window_set_skip_taskbar_hint(gdk_window, TRUE);
            gdk_window_set_skip_pager_hint(gdk_window, TRUE);
        }
    });
}

std::expected<void, std::string> Shell::raise_window(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        if (auto* gdk_window = gtk_widget_get_window(w.window))
            gdk_window_raise(gdk_window);
    });
}

bool Shell::screen_composited() const
{
    auto* screen = gdk_screen_get_default();
    return screen && gdk_screen_is_composited(screen);
}

std::expected<void, std::string> Shell::set_window_click_through(std::string_view label)
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        w.click_through = true;
        cairo_region_t* nothing = cairo_region_create();
        gtk_widget_input_shape_combine_region(w.window, nothing);
        cairo_region_destroy(nothing);
    });
}

std::expected<void, std::string> Shell::set_window_title(std::string_view label, std::string_view title)
{
    std::string const text(title);
    return Impl::with_window(
        *m_impl, label, [&text](PageWindow& w) { gtk_window_set_title(GTK_WINDOW(w.window), text.c_str()); });
}

std::expected<void, std::string> Shell::navigate_window(std::string_view label, std::string_view url)
{
    auto const target = app_url(url);
    return Impl::with_window(*m_impl, label, [&target](PageWindow& w) {
        w.page_url = target;
        // The page being left counts no more, though the engine says its
        // load began only later.
        w.page_loaded = false;
        webkit_web_view_load_uri(w.view, target.c_str());
    });
}

std::expected<int, std::string> Shell::window_scale_factor(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) { return gtk_widget_get_scale_factor(w.window); });
}

std::expected<void, std::string> Shell::evaluate_script(std::string_view label, std::string_view script)
{
    std::string const text(script);
    return Impl::with_window(*m_impl, label, [&text](PageWindow& w) {
        webkit_web_view_evaluate_javascript(
            w.view, text.c_str(), gssize(text.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

std::expected<bool, std::string> Shell::has_shown_dialog(std::string_view label) const
{
    return Impl::with_window(*m_impl, label, [](PageWindow& w) {
        GList* toplevels = gtk_window_list_toplevels();
        bool shown = false;
        for (GList* at = toplevels; at && !shown; at = at->next) {
            auto* other = GTK_WINDOW(at->data);
            shown = gtk_window_get_transient_for(other) == GTK_WINDOW(w.window) && gtk_widget_get_visible(GTK_WIDGET(other));
        }
        g_list_free(toplevels);
        return shown;
    });
}

}
