#include "capture/module.h"

#include "base/logs.h"
#include "capture/region/element_commands.h"
#include "capture/delivery/fullscreen_recording.h"
#include "capture/face.h"
#include "capture/region/overlay_prewarm.h"
#include "capture/region/region_commands.h"
#include "capture/region/region_freeze.h"
#include "capture/wiring.h"
#include "commands/owner_6.generated.h"
#include "settings/face.h"

#include <fmt/format.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace orvane::capture {

namespace {

    // The monitor-layout and sleep watches, kept for the life of the
    // module's state.
    class DisplayWatchHolder {
    public:
        void hold(std::string_view what, std::expected<std::unique_ptr<platform::DisplayWatch>, std::string> watch)
        {
            if (!watch) {
                base::geom_log(fmt::format("[capture-engine] {} watch: {}", what, watch.error()));
                return;
            }
            std::lock_guard lock(m_mutex);
            m_watches.push_back(std::move(*watch));
        }

    private:
        std::mutex m_mutex;
        std::vector<std::unique_ptr<platform::DisplayWatch>> m_watches;
    };

    // The launcher's full-screen toggle through the recorder's seams, and
    // the tray's menu through the settings effect that refreshes it.
    class ModuleRecorder final : public FullscreenRecorder {
    public:
        ModuleRecorder(const commands::StateRegistry& states, const settings::SettingsEffects* effects)
            : m_states(states)
            , m_effects(effects)
        {
        }
        bool recording_active() override
        {
            auto* peers = capture_peer_seams(m_states);
            return peers && peers->recording_active && peers->recording_active();
        }
        std::expected<void, std::string> stop_recording() override
        {
            auto* peers = capture_peer_seams(m_states);
            if (!peers || !peers->stop_recording)
                return std::unexpected(std::string(no_recorder));
            return peers->stop_recording();
        }
        std::expected<void, std::string> start_fullscreen_recording() override
        {
            auto* peers = capture_peer_seams(m_states);
            if (!peers || !peers->start_fullscreen_recording)
                return std::unexpected(std::string(no_recorder));
            return peers->start_fullscreen_recording();
        }
        void refresh_tray_menu() override
        {
            if (m_effects)
                m_effects->call(settings::effect::refresh_tray_menu);
        }

    private:
        const commands::StateRegistry& m_states;
        const settings::SettingsEffects* m_effects;
    };

}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;

    // Filled by the modules above capture as they are filled.
    fill.state(std::make_shared<CapturePeerSeams>());
    auto grabs = std::make_shared<ScreenGrabs>(in.screen, in.clock, GrabLog::process());
    fill.state(grabs);
    auto feedback = std::make_shared<Feedback>(in);
    fill.state(feedback);
    fill_feedback(fill, feedback, in.states);
    auto output = make_capture_output(
        { in.screen, in.clock, in.states, in.folders, in.effects, in.desktop, feedback, &in.jobs, in.windows,
            in.media_sessions, in.window_manager },
        grabs);
    fill.state(output);
    fill_save_commands(fill, output);
    fill.startup_step("cache_safe_capture_flag", [grabs, &states = in.states]() -> Outcome {
        if (auto record = settings::settings_now(states))
            grabs->safe_capture().store(record->video_safe_capture);
        return StepOutcome::go_on;
    });
    // A save or the tray's toggle changes the setting while the program runs.
    fill.effect(settings::effect::set_safe_capture,
        std::function<void(bool)>([grabs](bool enabled) { grabs->safe_capture().store(enabled); }));
    grabs->run_resumes_in(in.jobs);
    auto display_watch = std::make_shared<DisplayWatchHolder>();
    fill.state(display_watch);
    fill.startup_step("dxgi_session_start",
        [grabs, display_watch, watch_display = in.watch_display, watch_power = in.watch_power]() -> Outcome {
            grabs->start_session_at_startup();
            // From here on a session built for an older monitor layout, or
            // before a sleep, is dropped and its cached frame emptied; the
            // next grab builds a new one.
            if (watch_display)
                display_watch->hold("display", watch_display([grabs] { grabs->display_changed(); }));
            if (watch_power)
                display_watch->hold("power", watch_power([grabs](platform::PowerEvent event) {
                    if (event == platform::PowerEvent::suspending || event == platform::PowerEvent::resumed)
                        grabs->display_changed();
                }));
            return StepOutcome::go_on;
        });
    fill_element_commands(fill, { &in.screen, in.windows, in.accessibility, in.pointer });
    // On the recorder of the moment: without one its start fails, which the
    // toggle reports as any failed start.
    auto fullscreen = std::make_shared<FullscreenToggle>(FullscreenToggle {
        [effects = in.effects, states = &in.states](std::string_view source) {
            ModuleRecorder recorder(*states, effects);
            toggle_fullscreen_recording(recorder, { .error_line = base::stderr_line, .log = base::geom_log }, source);
        } });
    fill.state(fullscreen);
    // Answers at once; the toggle runs on a thread of its own.
    ORVANE_BODY(fill, launcher_video_fullscreen)
        = [&jobs = in.jobs, fullscreen](commands::LauncherVideoFullscreenArgs&&) -> commands::Result<void> {
        jobs.start("ov-launcher-full", [fullscreen] { fullscreen->toggle("launcher"); });
        return {};
    };
    if (in.shell) {
        auto region = make_region_capture(in, grabs);
        region->start_timed_capture = [feedback] { feedback->timed.start(); };
        region->close_flash = [feedback] { feedback->flash.close_flash(); };
        fill.state(region);
        fill_region_commands(fill, region);
        fill_heals(fill, in, feedback, region);
        // The overlay's page answers every step of a session and of its
        // warm-up on time: the pages' garbage collection, a pause of their
        // one process, waits until both are over.
        in.shell->hold_page_collections_while([region = std::weak_ptr(region)] {
            auto held = region.lock();
            return held && (held->sessions.recent() || held->sessions.overlay_warming.load());
        });
        if (in.window_manager) {
            region->prewarm_overlay = [region = std::weak_ptr(region), shell = in.shell, manager = in.window_manager,
                                          shape = in.window_shape, screen = &in.screen, sleep = in.jobs.sleeper()] {
                if (auto held = region.lock())
                    (void)prewarm_overlay(
                        shell_prewarm_seams(*shell, *manager, shape, *screen, held->sessions, held->freeze, held->first_frame, sleep));
            };
        }
        // Warmed, then composed on glass once, so it waits hidden where a
        // session shows it. The first warm-up comes with the tray, for a key
        // pressed at once; the pass on glass, which shows the window again
        // off every screen, comes as soon as the other helpers' warm-ups
        // have shown and hidden their windows. A pass that composed the window left it at
        // its size and place with its page laid out; only one that did not
        // is followed by a second warm-up, which would hold the window for
        // another second and a session started meanwhile would wait on it.
        constexpr std::chrono::milliseconds helpers_bound { 6000 };
        fill.startup_step("overlay_warm_up", [region, feedback, helpers_bound, screen = &in.screen, stack = in.windows]() -> Outcome {
            if (region->prewarm_overlay)
                region->prewarm_overlay();
            region->sessions.overlay_warmed_once.store(true);
            // A session lists the windows and reads the monitors beside its
            // grab; the first time each opens its display connection and
            // learns its names from the server, tens of milliseconds of the
            // first session's when the server is busy with that grab.
            if (stack)
                (void)stack->top_windows();
            (void)screen->monitors();
            if (!feedback->wait_for_warm_ups(helpers_bound))
                return StepOutcome::go_on; // the program is ending
            if (!region->sessions.seams().overlay->refresh_overlay_onglass() && region->prewarm_overlay)
                region->prewarm_overlay();
            base::stderr_line("[overlay-prewarm] start-up warm-up over");
            return StepOutcome::go_on;
        });
    }
}

commands::ModuleRow module_row()
{
    return { "capture", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                // A platform without a screen (a test's) leaves the capture steps unfilled.
                if (!c.platform.screen_grab || !c.jobs)
                    return;
                fill_module(fill,
                    { .screen = *c.platform.screen_grab,
                        .clock = *c.platform.clock,
                        .states = c.states,
                        // Stopped and waited for on the exit event, before the states go.
                        .jobs = *c.jobs,
                        .windows = c.platform.window_stack.get(),
                        .accessibility = c.platform.accessibility.get(),
                        .pointer = c.platform.pointer_confine.get(),
                        .folders = c.platform.folders.get(),
                        .effects = &c.effects,
                        .desktop = c.platform.desktop_windows.get(),
                        .shell = &c.shell,
                        .codec = c.platform.image_codec.get(),
                        .freeze_window = c.platform.freeze_window.get(),
                        .input_idle = c.platform.input_idle.get(),
                        .sound = c.platform.sound_output.get(),
                        .work_area = c.platform.work_area.get(),
                        .notifications = c.platform.notifications.get(),
                        .media_sessions = c.platform.media_sessions.get(),
                        .window_manager = c.platform.window_manager.get(),
                        .watch_display = [](std::function<void()> changed) {
                            return platform::watch_display_changes(std::move(changed));
                        },
                        .watch_power = [](std::function<void(platform::PowerEvent)> changed) {
                            return platform::watch_power_changes(std::move(changed));
                        },
                        .window_shape = c.platform.window_shape.get() });
            } };
}

}
