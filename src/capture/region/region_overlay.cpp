#include "capture/region/region_overlay.h"

#include "base/logs.h"
#include "shell/window_labels.h"

#include <fmt/format.h>

namespace orvane::capture {

namespace {

using shell::overlay_label;

void place(shell::Shell& shell, platform::ScreenBox r)
{
    (void)shell.set_window_size(overlay_label, { r.width, r.height });
    (void)shell.set_window_position(overlay_label, { r.x, r.y });
}

}

std::expected<OverlayPlan, std::string> plan_region_overlay(const OverlayGeometry& geometry, std::uint8_t level)
{
    if (!geometry.first_monitor)
        return std::unexpected(std::string("No monitor detected"));
    bool topmost = level == 3;
    OverlayPlan plan;
    auto& d = plan.definition;
    d.label = std::string(overlay_label);
    d.url = "overlay.html";
    d.title = "Region Capture";
    d.size = { 100, 100 };
    d.position = shell::Position { 0, 0 };
    d.visible = false;
    d.decorations = false;
    d.transparent = true;
    d.resizable = false;
    d.skip_taskbar = true;
    d.focus = false;
    d.focusable = false;
    d.always_on_top = topmost;
    // No GPU layers. Composited, the shared web process draws with GL on
    // its main thread and on its compositing and painting threads at once,
    // and under software GL two of them freed and used the same memory: the
    // web process died mid-session (its core: a SIGSEGV in the GL driver on
    // a compositing thread while the main thread was freeing inside the
    // driver), taking every page with it. Without layers none of those
    // threads exists, and the drag's frames are no slower
    // (bench/overlay_frames.cpp prints both).
    d.gpu_compositing = false;
    const platform::ScreenBox& first = *geometry.first_monitor;
    if (level >= 2) {
        plan.placement = geometry.union_rect.value_or(first);
        plan.stage_line = fmt::format("[capture] overlay stage {} (virtual desktop {}x{}, topmost={})", level,
            plan.placement.width, plan.placement.height, topmost);
    } else {
        plan.placement = { first.x + 100, first.y + 100, 800, 600 };
        plan.stage_line = "[capture] overlay stage 1 (800x600, not topmost)";
    }
    return plan;
}

std::expected<void, std::string> create_region_overlay(shell::Shell& shell, const OverlayGeometry& geometry,
    std::uint8_t level, const std::function<void(std::string_view)>& stderr_line, const std::function<void()>& made)
{
    auto plan = plan_region_overlay(geometry, level);
    if (!plan)
        return std::unexpected(plan.error());
    auto created = shell.call_on_main([&shell, made, plan = *plan]() -> std::expected<bool, std::string> {
        if (shell.has_window(overlay_label))
            return false;
        if (auto window = shell.create_window(plan.definition); !window)
            return std::unexpected(window.error());
        if (made)
            made();
        place(shell, plan.placement);
        return true;
    });
    if (!created)
        return std::unexpected(std::string("main thread did not answer in 1.5s"));
    if (!*created)
        return std::unexpected(created->error());
    if (!**created)
        return {};
    auto size = shell.call_on_main([&shell] { return shell.window_size(overlay_label); });
    if (size && *size && ((*size)->width != plan->placement.width || (*size)->height != plan->placement.height)) {
        if (stderr_line)
            stderr_line(fmt::format("[capture] overlay size mismatch ({}x{} wanted {}x{}), retrying", (*size)->width,
                (*size)->height, plan->placement.width, plan->placement.height));
        shell.run_on_main([&shell, rect = plan->placement] { place(shell, rect); });
    }
    if (stderr_line)
        stderr_line(plan->stage_line);
    return {};
}

void overlay_after_show(shell::Shell& shell, platform::ScreenBox r)
{
    place(shell, { r.x, r.y, r.width, r.height > 1 ? r.height - 1 : r.height });
    place(shell, r);
    (void)shell.show_window(overlay_label);
    (void)shell.keep_window_off_taskbar(overlay_label);
    place(shell, r);
    auto position = shell.window_position(overlay_label);
    auto size = shell.window_size(overlay_label);
    if (position && size)
        base::geom_log(fmt::format("overlay ACTUAL(main) after-show=({},{},{},{}) intended=({},{}) size={}x{}",
            position->x, position->y, position->x + size->width, position->y + size->height, r.x, r.y, r.width,
            r.height));
}

void watch_overlay_displacement(
    shell::Shell& shell, platform::Clock& clock, platform::ScreenBox target, const std::function<bool()>& still_recent)
{
    using std::chrono::milliseconds;
    static constexpr int sleeps[] = { 30, 60, 110, 200, 400, 700, 1200, 2500 };
    int elapsed = 0;
    int count = 0;
    for (int pause : sleeps) {
        clock.sleep_for(milliseconds(pause));
        elapsed += pause;
        if (still_recent && !still_recent())
            return;
        struct Seen {
            bool visible = false;
            std::optional<platform::ScreenBox> rect;
        };
        auto seen = shell.call_on_main([&shell] {
            Seen out;
            auto visible = shell.is_window_visible(overlay_label);
            out.visible = visible && *visible;
            auto position = shell.window_position(overlay_label);
            auto size = shell.window_size(overlay_label);
            if (position && size)
                out.rect = platform::ScreenBox { position->x, position->y, size->width, size->height };
            return out;
        });
        if (!seen || !seen->visible || !seen->rect)
            return;
        const platform::ScreenBox& a = *seen->rect;
        if (a.x == target.x && a.y == target.y && a.width == target.width && a.height == target.height)
            continue;
        ++count;
        base::geom_log(fmt::format("overlay displaced after show (external window manager?) actual=({},{},{},{}) "
                                   "intended=({},{}) {}x{} t={}ms -> re-assert #{} (L676)",
            a.x, a.y, a.x + a.width, a.y + a.height, target.x, target.y, target.width, target.height, elapsed, count));
        shell.run_on_main([&shell, target] { place(shell, target); });
    }
}

void set_overlay_geometry(shell::Shell& shell, platform::ScreenBox rect)
{
    place(shell, rect);
}

void overlay_topmost_pulse(shell::Shell& shell)
{
    (void)shell.set_window_always_on_top(overlay_label, true);
    (void)shell.set_window_always_on_top(overlay_label, false);
    // The toggle alone lifts nothing on X11, and drops a window that is
    // already shown: leaving the topmost band, openbox puts it back directly
    // below the focused window, the one the user was in. The overlay is shown
    // already when a session takes it over from its warm-up. A raise after
    // the toggle, through the same connection so that the window manager
    // sees it last, brings it over that window without focusing it; a hidden
    // overlay comes up on top when it is shown, since it never takes the
    // focus on a show.
    (void)shell.raise_window(overlay_label);
}

void overlay_to_topmost_band(shell::Shell& shell)
{
    (void)shell.set_window_always_on_top(overlay_label, true);
    (void)shell.show_window(overlay_label);
    (void)shell.keep_window_off_taskbar(overlay_label);
}

void overlay_renudge(shell::Shell& shell)
{
    shell.post_to_main([&shell] {
        auto size = shell.window_size(overlay_label);
        if (!size || size->width <= 1 || size->height <= 1)
            return;
        (void)shell.set_window_size(overlay_label, { size->width, size->height - 1 });
        (void)shell.set_window_size(overlay_label, *size);
    });
}

}
