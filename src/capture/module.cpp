#include "capture/module.h"

#include "base/logs.h"
#include "base/safe_mode.h"
#include "capture/cursor_clip.h"
#include "capture/element_commands.h"
#include "capture/region_commands.h"
#include "capture/region_overlay.h"
#include "capture/region_seams.h"
#include "capture/save_commands.h"
#include "commands/layer_state.h"
#include "input/module.h"
#include "platform/freeze_window.h"
#include "platform/image_codec.h"
#include "settings/save_slots.h"
#include "settings/settings_store.h"
#include "shell/shell.h"

#include <fmt/format.h>
#include <thread>

namespace orvane::capture {

namespace {

constexpr std::string_view overlay_label = "overlay";

void detached(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

IntRect to_int_rect(const platform::ScreenRect& r)
{
    return { r.x, r.y, static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height) };
}

OverlayGeometry overlay_geometry(platform::ScreenGrab& screen)
{
    OverlayGeometry geometry;
    if (auto monitors = screen.monitors(); monitors && !monitors->empty())
        geometry.first_monitor = to_int_rect(monitors->front().rect);
    if (auto found = monitors_union_rect(screen))
        geometry.union_rect = to_int_rect(found->rect);
    return geometry;
}

std::string describe_monitors(platform::ScreenGrab& screen)
{
    std::string out;
    if (auto monitors = screen.monitors()) {
        out = fmt::format(": monitors={} | ", monitors->size());
        for (std::size_t i = 0; i < monitors->size(); ++i) {
            const auto& m = (*monitors)[i];
            out += fmt::format("[{}] ({},{}) {}x{} prim={} | ", i, m.rect.x, m.rect.y, m.rect.width, m.rect.height,
                m.primary);
        }
    } else {
        out = ": monitors=? (" + monitors.error() + ") | ";
    }
    if (auto found = monitors_union_rect(screen))
        out += fmt::format("=> region_geometry ({},{}) {}x{} n={}", found->rect.x, found->rect.y, found->rect.width,
            found->rect.height, found->monitors);
    else
        out += "=> region_geometry NONE";
    return out;
}

// Other programs' shown windows, topmost first, by their frames.
std::vector<SnapWindow> snap_windows_of(platform::WindowStack* stack)
{
    std::vector<SnapWindow> out;
    if (!stack)
        return out;
    auto windows = stack->top_windows();
    if (!windows)
        return out;
    for (const auto& w : *windows) {
        if (w.own || !w.shown)
            continue;
        const auto& f = w.frame.width() > 0 ? w.frame : w.client;
        out.push_back({ { f.left, f.top, f.width(), f.height() }, w.id });
    }
    return out;
}

// The query of a URL "frozen-image/<n>?w=<W>&h=<H>" names the size the page
// expects; a mismatch (a newer image) answers nothing.
std::optional<std::string> frozen_bytes(const FrozenStore& store, std::string_view path)
{
    auto number = frozen_image_number(path);
    if (!number)
        return std::nullopt;
    return store.bytes_of(*number);
}

std::shared_ptr<RegionCapture> make_region_capture(ModuleInputs in, std::shared_ptr<ScreenGrabs> grabs)
{
    shell::Shell& shell = *in.shell;
    commands::StateRegistry* states = &in.states;
    platform::ScreenGrab* screen = &in.screen;
    auto settings = [states]() -> std::optional<settings::AppSettings> {
        if (auto* state = states->get<settings::SettingsState>())
            return state->current();
        return std::nullopt;
    };
    auto region_holder = std::make_shared<std::weak_ptr<RegionCapture>>();

    RegionSessionSeams seams {
        .overlay_exists = [&shell] { return shell.call_on_main([&shell] { return shell.has_window(overlay_label); }).value_or(false); },
        .overlay_visible = [&shell]() -> std::expected<bool, std::string> {
            auto visible = shell.call_on_main([&shell] { return shell.is_window_visible(overlay_label); });
            if (!visible)
                return std::unexpected(std::string("main thread did not answer in 1.5s"));
            return *visible;
        },
        .create_overlay = [&shell, screen, states]() {
            // A new window's page has not loaded yet: the freeze thread waits for it to report.
            return create_region_overlay(shell, overlay_geometry(*screen), base::safe_mode_level(), base::stderr_line, [states] {
                if (auto* layer = states->get<commands::CommandLayerState>())
                    layer->page_ready.overlay.store(false);
            });
        },
        .hide_overlay = [&shell] { shell.run_on_main([&shell] { (void)shell.hide_window(overlay_label); }); },
        .freeze_window_hide = [freeze = in.freeze_window] {
            if (freeze)
                freeze->hide();
        },
        .start_freeze_thread = [region_holder](FreezeRequest request) {
            if (auto region = region_holder->lock())
                detached([region, request] { freeze_capture_thread(region->sessions, region->freeze, request); });
        },
        .release_cursor_clip = [region_holder] {
            if (auto region = region_holder->lock(); region && region->release_cursor_clip)
                region->release_cursor_clip();
        },
        // Esc is grabbed for the desktop while a session is recent; the keys
        // re-read that after each start and end.
        .schedule_esc_grab_refresh = [states] {
            if (auto* hotkeys = states->get<input::Hotkeys>())
                hotkeys->session_keys().schedule_esc_grab_refresh();
        },
        .spawn = detached,
        .emit = [&shell](std::string_view event, std::string payload) { shell.emit(event, std::move(payload)); },
        .scroll_running = [states] {
            auto* layer = states->get<commands::CommandLayerState>();
            return layer && layer->scroll.running();
        },
        .request_scroll_abort = [states] {
            if (auto* layer = states->get<commands::CommandLayerState>())
                layer->scroll.request_abort();
        },
        .region_live_display = [settings] { auto s = settings(); return s && s->region_live_display; },
        .video_capture_enabled = [settings] { auto s = settings(); return s && s->video_capture_enabled; },
        .video_timer_setting = [settings] { auto s = settings(); return s ? s->video_timer_secs : 0u; },
        .safe_mode_level = [] { return base::safe_mode_level(); },
        .ui_english = [states] {
            auto* state = states->get<settings::SettingsState>();
            return state && state->ui_language_flag().english();
        },
        .log = [](std::string_view line) { base::geom_log(line); },
        .describe_monitors = [screen] { return describe_monitors(*screen); },
        .region_start_failed = [](std::string_view stage, std::string_view error) {
            base::stderr_line("[capture] region start failed (" + std::string(stage) + "): " + std::string(error));
        },
    };
    auto region = std::make_shared<RegionCapture>(in.clock, std::move(seams));
    *region_holder = region;
    region->spawn = detached;
    region->save = stand_in_save_seams([](std::string_view line) { base::geom_log(line); });
    if (auto* output = states->get<CaptureOutput>())
        region->save = {
            .begin_hint = [output] { return output->hints.begin_capture_hint(); },
            .settle_hint = [output](std::uint64_t generation) { output->hints.settle_capture_hint(generation); },
            .start_result_thread = [output](std::uint64_t generation, RgbaImage image, PixelRect rect) {
                return start_region_result_thread(output->delivery, generation, std::move(image), rect);
            },
        };
    if (auto* clip = states->get<CursorClip>())
        region->release_cursor_clip = [clip] { clip->release_cursor_clip(); };
    region->save_services = {
        .grab_desktop_composite = [grabs] { return grabs->grab_desktop_composite(); },
        .remember_last_region = [states](PixelRect r) {
            if (auto* state = states->get<settings::SettingsState>())
                settings::remember_last_region(*state, { r.x, r.y, r.width, r.height });
        },
    };
    platform::Clock* clock = &in.clock;
    std::weak_ptr<RegionCapture> weak = region;
    region->freeze = {
        .session_rect = [screen]() -> std::optional<IntRect> {
            if (auto found = monitors_union_rect(*screen))
                return to_int_rect(found->rect);
            return std::nullopt;
        },
        .grab_desktop_composite = [grabs] { return grabs->grab_desktop_composite(); },
        .freeze_window_show = [freeze = in.freeze_window](RgbaImage frame, IntRect rect) {
            if (!freeze)
                return;
            // A refused frame is freed here, never left to the window's thread.
            std::uint32_t width = frame.width, height = frame.height;
            (void)freeze->show({ std::move(frame.pixels), rect.x, rect.y, width, height, "Region Capture" });
        },
        .freeze_shown = [freeze = in.freeze_window] { return freeze && freeze->shown(); },
        .windows = [stack = in.windows] { return snap_windows_of(stack); },
        .monitors = [screen] {
            std::vector<IntRect> out;
            if (auto monitors = screen->monitors())
                for (const auto& m : *monitors)
                    out.push_back(to_int_rect(m.rect));
            return out;
        },
        .overlay_options = [settings] {
            OverlayOptions options;
            if (auto s = settings())
                options = { s->locator_ring_enabled, s->locator_pulse_enabled, s->region_loupe_enabled,
                    s->element_focus_enabled, s->region_clamp_modifier };
            return options;
        },
        .overlay_after_show = [&shell, clock, weak](IntRect rect) {
            shell.run_on_main([&shell, rect] { overlay_after_show(shell, rect); });
            detached([&shell, clock, rect, weak] {
                watch_overlay_displacement(shell, *clock, rect, [weak] {
                    auto region = weak.lock();
                    return region && region->sessions.recent();
                });
            });
        },
        .spawn_session_watchdog = [weak](std::uint64_t generation) {
            auto region = weak.lock();
            if (!region)
                return;
            auto arm = arm_session_watchdog(region->sessions, generation);
            detached([region, arm] { run_session_watchdog(region->sessions, region->watchdog, arm); });
        },
        .stderr_line = base::stderr_line,
        .overlay_page_ready = [states] {
            auto* layer = states->get<commands::CommandLayerState>();
            return layer && layer->page_ready.overlay.load();
        },
    };
    region->watchdog.stderr_line = base::stderr_line;
    if (in.input_idle)
        region->watchdog.input_idle = [idle = in.input_idle] { return idle->idle_time(); };
    if (in.codec) {
        const platform::ImageCodec* codec = in.codec;
        region->encode_png = [codec](const RgbaImage& image) {
            platform::RgbaImage converted { image.width, image.height, true,
                std::string(image.pixels.begin(), image.pixels.end()) };
            return codec->encode_png(converted);
        };
    }
    region->overlay_renudge = [&shell] { overlay_renudge(shell); };
    if (auto* element_seams = states->get<RegionSeams>())
        element_seams->set_live_test([weak] {
            auto live = weak.lock();
            return live && live->sessions.recent();
        });
    shell.set_byte_route("frozen-image/", [weak](std::string_view path) -> std::optional<std::string> {
        auto region = weak.lock();
        if (!region)
            return std::nullopt;
        return frozen_bytes(region->sessions.store(), path);
    });
    return region;
}

}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;

    auto grabs = std::make_shared<ScreenGrabs>(in.screen, in.clock, GrabLog::process());
    fill.state(grabs);
    auto output = make_capture_output(
        { in.screen, in.clock, in.states, in.folders, in.effects, in.desktop }, grabs);
    fill.state(output);
    fill_save_commands(fill, output);
    fill.startup_step("cache_safe_capture_flag", [grabs, &states = in.states]() -> Outcome {
        if (auto* settings = states.get<settings::SettingsState>())
            grabs->safe_capture().store(settings->current().video_safe_capture);
        return StepOutcome::go_on;
    });
    fill.startup_step("dxgi_session_start", [grabs]() -> Outcome {
        grabs->start_session_at_startup();
        return StepOutcome::go_on;
    });
    fill_element_commands(fill, { &in.screen, in.windows, in.accessibility, in.pointer });
    if (in.shell) {
        auto region = make_region_capture(in, grabs);
        fill.state(region);
        fill_region_commands(fill, region);
    }
}

}
