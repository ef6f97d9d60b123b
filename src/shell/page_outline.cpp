#include "shell/shell_impl.h"

#include "pixels/alpha_cover.h"

#include <cmath>
#include <span>

namespace orvane::shell {

namespace {

// A pixel shows once the page covers it at least half: fainter ones (the
// fall-off of a shadow, the clear rest of the window) would show as their
// colour over black.
constexpr std::uint8_t shown_min_alpha = 128;

// Pictures of a page are taken at most this often; one more always follows
// the last change.
constexpr std::int64_t outline_interval_us = 30'000;
constexpr std::int64_t afresh_interval_us = 80'000;

// The watch script's message: what the page draws changed, and no resize
// came with it.
constexpr int page_drawn_changed = 1;

// What a snapshot's answer needs to find its window again: the window may
// be gone, or made anew under its label, by the time the picture comes.
struct WindowRef {
    std::weak_ptr<int> life;
    Shell::Impl* shell = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;
};

PageWindow* window_of(WindowRef const& shot)
{
    if (shot.life.expired())
        return nullptr;
    auto* window = shot.shell->find(shot.label);
    return window && window->view == shot.view ? window : nullptr;
}

void set_shape(PageWindow& window, std::span<pixels::PixelRect const> rects)
{
    std::vector<cairo_rectangle_int_t> parts;
    parts.reserve(rects.size());
    for (auto const& r : rects)
        parts.push_back({ int(r.x), int(r.y), int(r.width), int(r.height) });
    cairo_region_t* region = cairo_region_create_rectangles(parts.data(), int(parts.size()));
    gtk_widget_shape_combine_region(window.window, region);
    // The pointer's shape too: what does not show is not clicked.
    if (!window.click_through)
        gtk_widget_input_shape_combine_region(window.window, region);
    cairo_region_destroy(region);
}

// The picture's covered parts in the window's logical pixels (a picture
// taken at a scale above 1 has more pixels than the window).
std::vector<pixels::PixelRect> shown_parts(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    double scale_x = 1, scale_y = 1;
    cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
    auto const width = cairo_image_surface_get_width(surface);
    auto const height = cairo_image_surface_get_height(surface);
    auto const stride = cairo_image_surface_get_stride(surface);
    auto const* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0 || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return {};
    auto rects = pixels::alpha_cover(std::span(data, std::size_t(stride) * std::size_t(height)), std::uint32_t(width),
        std::uint32_t(height), std::size_t(stride), shown_min_alpha);
    if (scale_x != 1 || scale_y != 1) {
        for (auto& r : rects) {
            auto const left = std::floor(r.x / scale_x), top = std::floor(r.y / scale_y);
            auto const right = std::ceil((r.x + r.width) / scale_x), bottom = std::ceil((r.y + r.height) / scale_y);
            r = { std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left), std::uint32_t(bottom - top) };
        }
    }
    return rects;
}

}

bool Shell::Impl::cut_to_page(PageWindow const& window)
{
    return window.transparent && window.unblended_clear == UnblendedClear::cut_out && window.alpha == false;
}

// Before a show. Until its page's first picture comes, a window whose shape
// follows the page shows nothing, rather than its whole black rectangle; at
// later shows it keeps the outline it had, and a fresh picture follows.
void Shell::Impl::suit_outline(PageWindow& window)
{
    if (cut_to_page(window)) {
        if (!window.outline) {
            window.outline.emplace();
            set_shape(window, {});
        }
        window.shell->take_outline(window);
        return;
    }
    if (window.outline) {
        window.outline.reset();
        gtk_widget_shape_combine_region(window.window, nullptr);
        if (!window.click_through)
            gtk_widget_input_shape_combine_region(window.window, nullptr);
    }
}

void Shell::Impl::on_outline_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    auto* window = static_cast<PageWindow*>(data);
    if (window->outline) {
        window->shell->take_outline(*window);
        return;
    }
    // A resize gives the view a new picture of its own.
    auto* value = webkit_javascript_result_get_js_value(message);
    auto const kinds = jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
    if (window->transparent && window->alpha == true && kinds == page_drawn_changed)
        window->shell->repaint_afresh(*window);
}

// WebKit's pages drawn without GPU layers keep one picture in this process
// and draw each change over it, clear pixels included: where a transparent
// page turned clear, what it showed before stays, and a compositor shows
// it (the HUD's REC under its standby, every step of the toast's slide, the
// fan's closed ring). A change of the view's size makes a new picture, so
// after each change the view is made a pixel taller and back at once (the
// page lays out only its height again). At most every `afresh_interval_us`,
// and once after the last change.
void Shell::Impl::repaint_afresh(PageWindow& window)
{
    if (window.afresh_timer)
        return;
    auto const wait_us = window.afresh_us + afresh_interval_us - g_get_monotonic_time();
    if (wait_us > 0) {
        auto* shot = new WindowRef { life, this, window.label, window.view };
        window.afresh_timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(wait_us / 1000 + 1),
            [](gpointer data) {
                auto const& shot = *static_cast<WindowRef*>(data);
                if (auto* window = window_of(shot)) {
                    window->afresh_timer = 0;
                    shot.shell->repaint_afresh(*window);
                }
                return G_SOURCE_REMOVE;
            },
            shot, [](gpointer data) { delete static_cast<WindowRef*>(data); });
        return;
    }
    window.afresh_us = g_get_monotonic_time();
    auto* view = GTK_WIDGET(window.view);
    GtkAllocation allocation {};
    gtk_widget_get_allocation(view, &allocation);
    if (allocation.width <= 1 || allocation.height <= 1)
        return;
    allocation.height += 1;
    gtk_widget_size_allocate(view, &allocation);
    allocation.height -= 1;
    gtk_widget_size_allocate(view, &allocation);
}

void Shell::Impl::take_outline(PageWindow& window)
{
    if (window.outline_taking) {
        window.outline_again = true;
        return;
    }
    if (window.outline_timer)
        return;
    auto* shot = new WindowRef { life, this, window.label, window.view };
    auto const wait_us = window.outline_taken_us + outline_interval_us - g_get_monotonic_time();
    if (wait_us > 0) {
        window.outline_timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(wait_us / 1000 + 1),
            [](gpointer data) {
                auto const& shot = *static_cast<WindowRef*>(data);
                if (auto* window = window_of(shot)) {
                    window->outline_timer = 0;
                    shot.shell->take_outline(*window);
                }
                return G_SOURCE_REMOVE;
            },
            shot, [](gpointer data) { delete static_cast<WindowRef*>(data); });
        return;
    }
    window.outline_taking = true;
    window.outline_again = false;
    window.outline_taken_us = g_get_monotonic_time();
    webkit_web_view_get_snapshot(window.view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
        WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WindowRef> shot(static_cast<WindowRef*>(data));
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            auto* window = window_of(*shot);
            if (window) {
                window->outline_taking = false;
                if (surface && window->outline) {
                    auto rects = shown_parts(surface);
                    if (rects != *window->outline) {
                        set_shape(*window, rects);
                        window->outline = std::move(rects);
                    }
                }
                if (window->outline_again && window->outline)
                    shot->shell->take_outline(*window);
            }
            if (surface)
                cairo_surface_destroy(surface);
        },
        shot);
}

void Shell::Impl::forget_outline(PageWindow& window)
{
    for (auto* timer : { &window.outline_timer, &window.afresh_timer }) {
        if (*timer)
            g_source_remove(*timer);
        *timer = 0;
    }
}

bool Shell::window_cut_to_page(std::string_view label) const
{
    if (!m_impl->on_main())
        return false;
    auto const* window = m_impl->find(label);
    return window && window->outline.has_value();
}

}
