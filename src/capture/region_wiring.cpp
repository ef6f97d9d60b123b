#include "capture/wiring.h"

#include "base/logs.h"
#include "base/safe_mode.h"
#include "capture/face.h"
#include "capture/region/cursor_clip.h"
#include "capture/group_clock.h"
#include "capture/feedback/onglass_guard.h"
#include "capture/region/overlay_prewarm.h"
#include "capture/region/region_overlay.h"
#include "capture/region/region_seams.h"
#include "capture/region/start_stages.h"
#include "capture/region_text_access.h"
#include "commands/layer_state.h"
#include "input/face.h"
#include "platform/freeze_window.h"
#include "platform/image_codec.h"
#include "platform/memory_hints.h"
#include "settings/face.h"
#include "shell/shell.h"
#include "shell/window_labels.h"

#include <fmt/format.h>
#include <future>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvane::capture {

namespace {

using shell::overlay_label;

// How long a shown overlay waits off glass for its page's first frame. A
// page that has painted no session's frame yet (the first session after a
// start) is seconds late with it on a loaded machine, while the one web
// process still loads the warm-ups' pages; whole before that, the window
// would show its unpainted page, black, over the frozen screen.
constexpr std::chrono::milliseconds first_frame_bound { 1000 };
constexpr std::chrono::milliseconds cold_first_frame_bound { 5000 };

bool session_live(const std::weak_ptr<RegionCapture>& weak, std::uint64_t seq)
{
    auto region = weak.lock();
    return region && region->sessions.live(seq);
}

platform::ScreenBox to_int_rect(const platform::ScreenRect& r)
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

// Other programs' capturable windows, topmost first, by their frames.
std::vector<SnapWindow> snap_windows_of(platform::WindowStack* stack)
{
    std::vector<SnapWindow> out;
    if (!stack)
        return out;
    auto windows = stack->top_windows();
    if (!windows)
        return out;
    for (const auto& w : *windows) {
        if (!window_is_capturable(window_traits(w)))
            continue;
        const auto& f = w.frame.width() > 0 ? w.frame : w.client;
        out.push_back({ { f.left, f.top, f.width(), f.height() }, w.id });
    }
    return out;
}

// A region's selection into the capture delivery: the shared hint counter
// and the result thread. `output` outlives the region capture: both are
// module state.
class OutputRegionDelivery final : public RegionDelivery {
public:
    explicit OutputRegionDelivery(CaptureOutput& output)
        : m_output(output)
    {
    }
    std::uint64_t begin_hint() override { return m_output.hints.begin_capture_hint(); }
    void settle_hint(std::uint64_t generation) override { m_output.hints.settle_capture_hint(generation); }
    std::expected<void, std::string> start_result_thread(
        std::uint64_t generation, RgbaImage image, PixelRect rect) override
    {
        return capture::start_region_result_thread(m_output.delivery, generation, std::move(image), rect);
    }

private:
    CaptureOutput& m_output;
};

// The overlay window through the shell (main-thread calls) and the freeze
// window. Every reference is module state, which outlives the sessions.
class ShellOverlayWindows final : public RegionOverlayWindows {
public:
    ShellOverlayWindows(shell::Shell& shell, platform::ScreenGrab& screen, commands::StateRegistry& states,
        platform::FreezeWindow* freeze, platform::WindowManager* manager, platform::WindowShape* shape,
        std::shared_ptr<std::weak_ptr<RegionCapture>> region, std::shared_ptr<GroupClock> clock)
        : m_shell(shell)
        , m_screen(screen)
        , m_states(states)
        , m_freeze(freeze)
        , m_manager(manager)
        , m_shape(shape)
        , m_region(std::move(region))
        , m_clock(std::move(clock))
    {
    }

    bool overlay_exists() override
    {
        return m_shell.call_on_main([this] { return m_shell.has_window(overlay_label); }).value_or(false);
    }
    std::expected<bool, std::string> overlay_visible() override
    {
        auto visible = m_shell.call_on_main([this] { return m_shell.is_window_visible(overlay_label); });
        if (!visible)
            return std::unexpected(std::string("main thread did not answer in 1.5s"));
        return *visible;
    }
    std::expected<void, std::string> create_overlay() override
    {
        // A new window's page has not loaded yet: the freeze thread waits for it to report.
        return create_region_overlay(m_shell, overlay_geometry(m_screen), base::safe_mode_level(), base::stderr_line,
            [states = &m_states] {
                if (auto* layer = states->get<commands::CommandLayerState>())
                    layer->page_ready.overlay.store(false);
            });
    }
    void hide_overlay() override
    {
        m_shell.run_on_main([&shell = m_shell, weak = *m_region] {
            (void)shell.hide_window(overlay_label);
            // Hidden, the window is made whole for whatever shows it next.
            if (auto region = weak.lock())
                region->first_frame->painted();
        });
    }
    void hide_overlay_for_session() override
    {
        m_shell.run_on_main([&shell = m_shell] { (void)shell.hide_window(overlay_label); });
    }
    void freeze_window_hide() override
    {
        if (m_freeze)
            m_freeze->hide();
    }
    bool windows_off_glass(std::chrono::milliseconds bound) override
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        auto left = [&] {
            return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                std::chrono::milliseconds(0));
        };
        // Asked on the main thread after the hide posted there, so the
        // overlay is unmapped when its id comes back.
        auto overlay = m_shell.call_on_main([this] { return m_shell.native_window(overlay_label); }, left());
        if (!overlay)
            return false;
        bool off = !*overlay || m_screen.wait_off_glass(**overlay, left());
        if (m_freeze && m_freeze->native_window())
            off = m_screen.wait_off_glass(m_freeze->native_window(), left()) && off;
        return off;
    }
    bool refresh_overlay_onglass() override
    {
        auto region = m_region->lock();
        return m_manager && region
            && capture::refresh_overlay_onglass(m_shell, *m_manager, m_shape, region->sessions, region->first_frame, *m_clock)
            == OnglassResult::composited;
    }

private:
    shell::Shell& m_shell;
    platform::ScreenGrab& m_screen;
    commands::StateRegistry& m_states;
    platform::FreezeWindow* m_freeze;
    platform::WindowManager* m_manager;
    platform::WindowShape* m_shape;
    std::shared_ptr<std::weak_ptr<RegionCapture>> m_region;
    std::shared_ptr<GroupClock> m_clock;
};

// The main window (through the windowing module), the toast and the
// remembered focus (both capture module state).
class AppDesktop final : public RegionDesktop {
public:
    AppDesktop(shell::Shell& shell, platform::ScreenGrab& screen, commands::StateRegistry& states,
        platform::DesktopWindows* desktop)
        : m_shell(shell)
        , m_screen(screen)
        , m_states(states)
        , m_desktop(desktop)
    {
    }

    bool hide_main_for_capture() override
    {
        stamp_start_stage("main hide asked", base::stderr_line);
        bool hid = windowing::hide_main_for_capture(m_states);
        stamp_start_stage(hid ? "main hidden" : "main was not shown", base::stderr_line);
        return hid;
    }
    bool main_off_glass() override
    {
        auto id = m_shell.call_on_main([this] { return m_shell.native_window(shell::main_window_label); });
        if (!id || !*id)
            return false;
        bool off = m_screen.wait_off_glass(**id, std::chrono::milliseconds(400));
        stamp_start_stage(off ? "main off glass" : "main not seen off glass", base::stderr_line);
        return off;
    }
    bool restore_main_after_capture() override { return windowing::restore_main_after_capture(m_states); }
    void dismiss_toast_for_capture() override
    {
        if (auto* feedback = m_states.get<Feedback>())
            feedback->toast.dismiss_for_capture();
    }
    void remember_foreground() override
    {
        auto* output = m_states.get<CaptureOutput>();
        if (!output || !m_desktop)
            return;
        std::uint64_t window = m_desktop->active_window();
        bool own = window != 0 && m_desktop->window_pid(window) == std::uint32_t(::getpid());
        output->foreground.remember(window, own);
    }
    void restore_foreground() override
    {
        if (auto* output = m_states.get<CaptureOutput>())
            output->foreground.restore(output->foreground_desktop);
    }

private:
    shell::Shell& m_shell;
    platform::ScreenGrab& m_screen;
    commands::StateRegistry& m_states;
    platform::DesktopWindows* m_desktop;
};

// The settings of the state registry; unreadable settings answer off.
class SettingsForRegion final : public RegionSessionSettings {
public:
    explicit SettingsForRegion(commands::StateRegistry& states)
        : m_states(states)
    {
    }

    bool region_live_display() override
    {
        auto s = settings::settings_now(m_states);
        return s && s->region_live_display;
    }
    bool video_capture_enabled() override
    {
        auto s = settings::settings_now(m_states);
        return s && s->video_capture_enabled;
    }
    std::uint32_t video_timer_setting() override
    {
        auto s = settings::settings_now(m_states);
        return s ? s->video_timer_secs : 0u;
    }
    std::uint8_t safe_mode_level() override { return base::safe_mode_level(); }
    bool ui_english() override { return settings::ui_english(m_states); }

private:
    commands::StateRegistry& m_states;
};

// The pointer's clip, the cursor and the desktop while one session lasts
// (and the module's group runs).
class SessionClipWatched final : public ClipWatched {
public:
    SessionClipWatched(platform::PointerConfine& pointer, platform::DesktopWindows* desktop,
        platform::ScreenGrab& screen, std::shared_ptr<std::weak_ptr<RegionCapture>> region,
        std::shared_ptr<GroupClock> clock)
        : m_pointer(pointer)
        , m_desktop(desktop)
        , m_screen(screen)
        , m_region(std::move(region))
        , m_clock(std::move(clock))
    {
    }

    std::optional<platform::ScreenEdges> current_clip() override { return m_pointer.current(); }
    std::optional<std::pair<std::int32_t, std::int32_t>> cursor() override
    {
        if (auto at = m_desktop ? m_desktop->pointer_position() : std::nullopt)
            return std::pair { at->x, at->y };
        return std::nullopt;
    }
    std::optional<platform::ScreenRect> virtual_screen() override
    {
        if (auto found = monitors_union_rect(m_screen))
            return found->rect;
        return std::nullopt;
    }
    bool still_recent() override
    {
        auto region = m_region->lock();
        return region && region->sessions.recent() && !m_clock->stopped();
    }

private:
    platform::PointerConfine& m_pointer;
    platform::DesktopWindows* m_desktop;
    platform::ScreenGrab& m_screen;
    std::shared_ptr<std::weak_ptr<RegionCapture>> m_region;
    std::shared_ptr<GroupClock> m_clock;
};

// The freeze and clip-watch threads (in the module's group), the warm
// grabs, the keys, the scroll capture and the pages.
class RegionHost final : public RegionSessionHost {
public:
    RegionHost(shell::Shell& shell, platform::ScreenGrab& screen, commands::StateRegistry& states,
        std::shared_ptr<ScreenGrabs> grabs, std::shared_ptr<std::weak_ptr<RegionCapture>> region,
        std::shared_ptr<GroupClock> clock, std::function<void(std::function<void()>)> spawn,
        platform::PointerConfine* pointer, platform::DesktopWindows* desktop)
        : m_shell(shell)
        , m_screen(screen)
        , m_states(states)
        , m_grabs(std::move(grabs))
        , m_region(std::move(region))
        , m_clock(std::move(clock))
        , m_spawn(std::move(spawn))
        , m_pointer(pointer)
        , m_desktop(desktop)
    {
    }

    void start_freeze_thread(FreezeRequest request) override
    {
        stamp_start_stage("session started", base::stderr_line);
        if (auto region = m_region->lock())
            region->first_frame->session_began();
        if (auto region = m_region->lock())
            m_spawn([region, request] { freeze_capture_thread(region->sessions, region->freeze, request); });
    }
    void end_warm_monitor_grabs() override { m_grabs->monitor_grabs().warm_end(); }
    void release_cursor_clip() override
    {
        if (auto region = m_region->lock(); region && region->release_cursor_clip)
            region->release_cursor_clip();
    }
    void stop_seam_stick() override { input::stop_seam_stick(m_states); }
    void schedule_esc_grab_refresh() override { input::schedule_esc_grab_refresh(m_states); }
    void take_session_keys() override { input::take_region_session_keys(m_states); }
    void release_session_keys() override { input::release_region_session_keys(m_states); }
    void emit(std::string_view event, std::string payload_json) override
    {
        if (event == "frozen-image-ready")
            stamp_start_stage("frozen-image-ready sent", base::stderr_line);
        m_shell.emit(event, std::move(payload_json));
    }
    bool scroll_running() override
    {
        auto* layer = m_states.get<commands::CommandLayerState>();
        return layer && layer->scroll.running();
    }
    void request_scroll_abort() override
    {
        if (auto* layer = m_states.get<commands::CommandLayerState>())
            layer->scroll.request_abort();
    }
    void prepare_scroll_status() override
    {
        if (auto* peers = capture_peer_seams(m_states); peers && peers->prepare_scroll_status)
            peers->prepare_scroll_status();
    }
    std::string describe_monitors() override { return capture::describe_monitors(m_screen); }
    void region_start_failed(std::string_view stage, std::string_view error) override
    {
        base::stderr_line("[capture] region start failed (" + std::string(stage) + "): " + std::string(error));
    }
    void start_clip_watch() override
    {
        if (!m_pointer || m_clip_watch_started->exchange(true))
            return;
        auto watched = std::make_shared<SessionClipWatched>(*m_pointer, m_desktop, m_screen, m_region, m_clock);
        m_spawn([clock = m_clock, watched, started = m_clip_watch_started] {
            run_clip_watch(*clock, *watched, [](std::string_view line) { base::geom_log(line); });
            started->store(false);
        });
    }

private:
    shell::Shell& m_shell;
    platform::ScreenGrab& m_screen;
    commands::StateRegistry& m_states;
    std::shared_ptr<ScreenGrabs> m_grabs;
    std::shared_ptr<std::weak_ptr<RegionCapture>> m_region;
    std::shared_ptr<GroupClock> m_clock;
    std::function<void(std::function<void()>)> m_spawn;
    platform::PointerConfine* m_pointer;
    platform::DesktopWindows* m_desktop;
    // Shared with the watch's thread, which clears it as it ends.
    std::shared_ptr<std::atomic<bool>> m_clip_watch_started = std::make_shared<std::atomic<bool>>(false);
};

// The screen through the module's grabs and the desktop's window stack.
class ScreenForFreeze final : public FreezeScreen {
public:
    ScreenForFreeze(platform::ScreenGrab& screen, std::shared_ptr<ScreenGrabs> grabs, platform::WindowStack* stack)
        : m_screen(screen)
        , m_grabs(std::move(grabs))
        , m_stack(stack)
    {
    }

    std::optional<platform::ScreenBox> session_rect() override
    {
        if (auto found = monitors_union_rect(m_screen))
            return to_int_rect(found->rect);
        return std::nullopt;
    }
    std::expected<RgbaImage, std::string> grab_desktop_composite() override
    {
        stamp_start_stage("grab begins", base::stderr_line);
        auto image = m_grabs->grab_desktop_composite();
        stamp_start_stage("grab done", base::stderr_line);
        return image;
    }
    WarmGrab warm_grab(platform::ScreenBox r) override
    {
        auto& monitors = m_grabs->monitor_grabs();
        auto sessions = monitors.warm_take();
        if (!sessions)
            return { WarmGrab::Outcome::not_ready, {} };
        auto image = monitors.warm_composite(*sessions, r.x, r.y, std::uint32_t(r.width), std::uint32_t(r.height));
        MonitorGrabs::warm_stop_all(std::move(*sessions));
        if (!image)
            return { WarmGrab::Outcome::no_frame, {} };
        return { WarmGrab::Outcome::image, std::move(*image) };
    }
    void heal_black_monitors(RgbaImage& image, platform::ScreenBox r) override
    {
        m_grabs->chains().heal_black_monitors(image, r.x, r.y);
    }
    bool safe_capture() override { return m_grabs->safe_capture().load(); }
    std::vector<SnapWindow> windows() override
    {
        auto windows = snap_windows_of(m_stack);
        stamp_start_stage("windows listed", base::stderr_line);
        return windows;
    }
    void prepare_grab(platform::ScreenBox rect) override
    {
        // The grab's copy of the screen and the image made from it.
        if (rect.width > 0 && rect.height > 0)
            platform::prepare_ready_buffers(std::size_t(rect.width) * std::size_t(rect.height) * 4, 2);
    }
    std::vector<platform::ScreenBox> monitors() override
    {
        std::vector<platform::ScreenBox> out;
        if (auto monitors = m_screen.monitors())
            for (const auto& m : *monitors)
                out.push_back(to_int_rect(m.rect));
        stamp_start_stage("monitors listed", base::stderr_line);
        return out;
    }

private:
    platform::ScreenGrab& m_screen;
    std::shared_ptr<ScreenGrabs> m_grabs;
    platform::WindowStack* m_stack;
};

// The freeze window (none without a display) and the overlay page's shared
// copy, handed over by the shell.
class ShellFrameCopies final : public FrozenFrameCopies {
public:
    ShellFrameCopies(shell::Shell& shell, platform::FreezeWindow* freeze)
        : m_shell(shell)
        , m_freeze(freeze)
    {
    }

    void prepare(platform::ScreenBox rect, bool freeze) override
    {
        if (rect.width <= 0 || rect.height <= 0)
            return;
        auto width = std::uint32_t(rect.width), height = std::uint32_t(rect.height);
        if (m_freeze && freeze)
            m_freeze->prepare(width, height);
        m_shell.send_frozen_pixels_ahead(overlay_label, width, height);
        m_space = std::async(std::launch::async, [bytes = std::size_t(width) * height * 4] {
            return base::SharedBytesSpace::make("orvane-frozen-image", bytes);
        });
    }
    void freeze_window_show(const RgbaImage& frame, platform::ScreenBox rect) override
    {
        if (!m_freeze)
            return;
        (void)m_freeze->show({ frame.pixels, rect.x, rect.y, frame.width, frame.height, "Region Capture" });
        stamp_start_stage("freeze window posted", base::stderr_line);
    }
    std::function<void(std::uint64_t)> share_pixels(const RgbaImage& frame) override
    {
        std::optional<base::SharedBytesSpace> space;
        if (m_space.valid())
            if (auto made = m_space.get(); made && made->size() == frame.pixels.size())
                space = std::move(*made);
        auto bytes = space ? base::SharedBytes::make(std::move(*space), frame.pixels.data(), frame.pixels.size())
                           : base::SharedBytes::make("orvane-frozen-image", frame.pixels.data(), frame.pixels.size());
        if (!bytes) {
            base::stderr_line("[capture] frozen pixels not shared: " + bytes.error());
            return {};
        }
        stamp_start_stage("pixels shared", base::stderr_line);
        auto shared = std::make_shared<base::SharedBytes>(std::move(*bytes));
        return [&shell = m_shell, shared, width = frame.width, height = frame.height](std::uint64_t number) {
            shell.send_frozen_pixels(overlay_label, *shared, { number, width, height },
                [number](shell::PixelsHandOver outcome) {
                    if (outcome.taken)
                        stamp_start_stage("pixels taken by the page", base::stderr_line);
                    else
                        base::stderr_line(fmt::format(
                            "[capture] overlay page did not take the shared pixels of image {}: {}", number,
                            outcome.why));
                });
        };
    }
    bool freeze_shown() override { return m_freeze && m_freeze->shown(); }

private:
    shell::Shell& m_shell;
    platform::FreezeWindow* m_freeze;
    // The page's shared file, set aside while the grab runs.
    std::future<std::expected<base::SharedBytesSpace, std::string>> m_space;
};

// The overlay window through the shell's main thread, its page's state in
// the command layer and the session watchdog in the module's group.
class ShellFreezeOverlay final : public FreezeOverlay {
public:
    ShellFreezeOverlay(shell::Shell& shell, commands::StateRegistry& states, platform::Clock& clock,
        std::weak_ptr<RegionCapture> region, std::function<void(std::function<void()>)> spawn,
        platform::DesktopWindows* desktop)
        : m_shell(shell)
        , m_states(states)
        , m_clock(clock)
        , m_region(std::move(region))
        , m_spawn(std::move(spawn))
        , m_desktop(desktop)
    {
    }

    OverlayOptions overlay_options() override
    {
        OverlayOptions options;
        if (auto s = settings::settings_now(m_states))
            options = { s->locator_ring_enabled, s->locator_pulse_enabled, s->region_loupe_enabled,
                s->element_focus_enabled, s->region_clamp_modifier };
        return options;
    }
    bool overlay_page_ready() override
    {
        auto* layer = m_states.get<commands::CommandLayerState>();
        return layer && layer->page_ready.overlay.load();
    }
    void tell_page_pointer(platform::ScreenBox rect) override
    {
        auto at = m_desktop ? m_desktop->pointer_position() : std::nullopt;
        if (!at || at->x < rect.x || at->y < rect.y || at->x >= rect.x + rect.width || at->y >= rect.y + rect.height)
            return;
        m_shell.emit_to(overlay_label, "region-pointer", fmt::format(R"({{"x":{},"y":{}}})", at->x - rect.x, at->y - rect.y));
    }
    void cloak_first_frame(std::uint64_t seq) override
    {
        m_shell.run_on_main([&shell = m_shell, clock = &m_clock, spawn = m_spawn, seq, weak = m_region] {
            auto region = weak.lock();
            // A session that made the overlay itself (a start's first, before
            // the warm-up) finds it never shown, without a native window yet.
            auto native = shell.realized_native_window(overlay_label);
            if (!region || !native || !session_live(weak, seq))
                return;
            // A page that never reports still comes on glass.
            auto how = shell.screen_composited() ? FirstFrameCloak::Cloak::fade : FirstFrameCloak::Cloak::cut;
            if (auto cut = region->first_frame->cut_until_painted(*native, how))
                spawn([clock, cut, cloak = region->first_frame] {
                    clock->sleep_for(cloak->page_warm() ? first_frame_bound : cold_first_frame_bound);
                    cloak->bound_passed(*cut);
                });
        });
    }
    void overlay_after_show(platform::ScreenBox rect, std::uint64_t seq) override
    {
        m_shell.run_on_main([&shell = m_shell, rect, seq, weak = m_region] {
            if (!session_live(weak, seq))
                return;
            capture::overlay_after_show(shell, rect);
            stamp_start_stage("overlay shown", base::stderr_line);
        });
        m_spawn([&shell = m_shell, clock = &m_clock, rect, weak = m_region] {
            watch_overlay_displacement(shell, *clock, rect, [weak] {
                auto region = weak.lock();
                return region && region->sessions.recent();
            });
        });
    }
    void overlay_show_again(platform::ScreenBox rect, std::uint64_t seq) override
    {
        m_shell.run_on_main([&shell = m_shell, rect, seq, weak = m_region] {
            if (!session_live(weak, seq))
                return;
            (void)shell.hide_window(overlay_label);
            capture::overlay_after_show(shell, rect);
        });
    }
    void set_overlay_geometry(platform::ScreenBox rect) override
    {
        m_shell.run_on_main([&shell = m_shell, rect] { capture::set_overlay_geometry(shell, rect); });
    }
    void overlay_topmost_pulse() override
    {
        m_shell.run_on_main([&shell = m_shell] { capture::overlay_topmost_pulse(shell); });
    }
    void overlay_to_topmost_band(std::uint64_t seq) override
    {
        m_shell.run_on_main([&shell = m_shell, seq, weak = m_region] {
            if (session_live(weak, seq))
                capture::overlay_to_topmost_band(shell);
        });
    }
    void spawn_session_watchdog(std::uint64_t generation) override
    {
        auto region = m_region.lock();
        if (!region)
            return;
        auto arm = arm_session_watchdog(region->sessions, generation);
        m_spawn([region, arm] { run_session_watchdog(region->sessions, region->watchdog, arm); });
    }

private:
    shell::Shell& m_shell;
    commands::StateRegistry& m_states;
    platform::Clock& m_clock;
    std::weak_ptr<RegionCapture> m_region;
    std::function<void(std::function<void()>)> m_spawn;
    platform::DesktopWindows* m_desktop;
};

// The query of a URL "frozen-image/<n>?w=<W>&h=<H>" names the size the page
// expects; a mismatch (a newer image) answers nothing.
std::optional<std::string> frozen_bytes(const FrozenStore& store, std::string_view path)
{
    auto number = frozen_image_number(path);
    if (!number)
        return std::nullopt;
    return store.bytes_of(*number);
}

}

std::shared_ptr<RegionCapture> make_region_capture(ModuleInputs in, std::shared_ptr<ScreenGrabs> grabs)
{
    shell::Shell& shell = *in.shell;
    commands::StateRegistry* states = &in.states;
    platform::ScreenGrab* screen = &in.screen;
    auto region_holder = std::make_shared<std::weak_ptr<RegionCapture>>();
    // Every region thread runs in the module's group and sleeps on a clock
    // whose waits end at the group's stop, so the exit, which stops and
    // waits for the group, never tears the states down under one of them.
    auto group_clock = std::make_shared<GroupClock>(in.clock, in.jobs.sleeper());
    auto detached = [&jobs = in.jobs, group_clock](std::function<void()> work) { jobs.start_unnamed(std::move(work)); };

    RegionSessionSeams seams {
        .overlay = std::make_shared<ShellOverlayWindows>(shell, *screen, *states, in.freeze_window, in.window_manager,
            in.window_shape, region_holder, group_clock),
        .desktop = std::make_shared<AppDesktop>(shell, *screen, *states, in.desktop),
        .settings = std::make_shared<SettingsForRegion>(*states),
        .host = std::make_shared<RegionHost>(shell, *screen, *states, grabs, region_holder, group_clock, detached,
            in.pointer, in.desktop),
        .spawn = detached,
        .log = [](std::string_view line) { base::geom_log(line); },
    };
    auto region = std::make_shared<RegionCapture>(*group_clock, std::move(seams));
    *region_holder = region;
    region->spawn = detached;
    region->save = stand_in_region_delivery([](std::string_view line) { base::geom_log(line); });
    if (auto* output = states->get<CaptureOutput>())
        region->save = std::make_shared<OutputRegionDelivery>(*output);
    if (auto* clip = states->get<CursorClip>())
        region->release_cursor_clip = [clip] { clip->release_cursor_clip(); };
    region->save_services = {
        .grab_desktop_composite = [grabs] { return grabs->grab_desktop_composite(); },
        .remember_last_region = [states](PixelRect r) {
            settings::remember_last_region(*states, { r.x, r.y, r.width, r.height });
        },
    };
    platform::Clock* clock = group_clock.get();
    std::weak_ptr<RegionCapture> weak = region;
    region->freeze = {
        .screen = std::make_shared<ScreenForFreeze>(*screen, grabs, in.windows),
        .frames = std::make_shared<ShellFrameCopies>(shell, in.freeze_window),
        .overlay = std::make_shared<ShellFreezeOverlay>(shell, *states, *clock, weak, detached, in.desktop),
        .stderr_line = base::stderr_line,
        .seam_stick_wanted = [states] {
            auto s = settings::settings_now(*states);
            return s && s->seam_stick_enabled;
        },
        // Monitors in desktop pixels; none readable, no stick this session.
        .start_seam_stick = [states, screen] {
            auto monitors = screen->monitors();
            if (!monitors)
                return;
            std::vector<platform::ScreenRect> rects;
            for (const auto& m : *monitors)
                rects.push_back(m.rect);
            input::start_seam_stick(*states, rects);
        },
    };
    region->watchdog.stderr_line = base::stderr_line;
    if (in.input_idle)
        region->watchdog.input_idle = [idle = in.input_idle] { return idle->idle_time(); };
    if (in.codec) {
        const platform::ImageCodec* codec = in.codec;
        region->encode_png = [codec](const RgbaImage& image) {
            RgbaImage with_alpha = image;
            with_alpha.source_alpha = pixels::SourceAlpha::present;
            return codec->encode_png(with_alpha);
        };
    }
    region->overlay_renudge = [&shell] { overlay_renudge(shell); };
    region->first_frame = std::make_shared<FirstFrameCloak>(in.window_shape);
    if (auto* element_seams = states->get<RegionSeams>())
        element_seams->set_live_test([weak] {
            auto live = weak.lock();
            return live && live->sessions.recent();
        });
    // A page whose process died cannot finish its session: the session ends
    // and its clip is lifted; the shell then loads the page anew, and it
    // reports ready again for the next session.
    shell.set_page_gone_handler(std::string(overlay_label), [states, weak, detached] {
        if (auto* layer = states->get<commands::CommandLayerState>())
            layer->page_ready.overlay.store(false);
        if (auto region = weak.lock())
            detached([region] { region->sessions.overlay_page_gone(); });
    });
    shell.set_byte_route("frozen-image/", [weak](std::string_view path) -> std::optional<std::string> {
        auto region = weak.lock();
        if (!region)
            return std::nullopt;
        stamp_start_stage("image fetch", base::stderr_line);
        auto bytes = frozen_bytes(region->sessions.store(), path);
        stamp_start_stage("image served", base::stderr_line);
        return bytes;
    });
    states->manage(std::make_shared<RegionTextAccess>(make_region_text_access(region, *states)));
    return region;
}

}
