// The HUD window, the replay buffer's commands and the recorder's session
// hooks, filled into the module beside the audio commands.

#include "base/logs.h"
#include "base/threads.h"
#include "commands/owner_12.generated.h"
#include "hud/face.h"
#include "hud/module.h"
#include "hud/video_topmost.h"
#include "library/face.h"
#include "settings/face.h"
#include "settings/settings_store.h"
#include "windowing/face.h"

#include <fmt/format.h>


namespace orvane::hud {

namespace {

    PlaceRect place_rect(const platform::ScreenRect& r)
    {
        return { r.x, r.y, std::int32_t(r.width), std::int32_t(r.height) };
    }

    // The HUD with its keeper and the monitors the HUD and the dot are
    // placed on, one state in the registry.
    struct HudWindowState {
        HudWindowState(HudWindowServices services, platform::WindowManager* manager)
            : monitors(services.monitors)
            , hud(kept(std::move(services)))
        {
            if (manager)
                keeper = std::make_unique<TopmostKeeper>(*manager,
                    std::vector<KeptWindow> { { "hud", [this] { return hud.in_use() ? hud.native_window() : 0; },
                        [this] { hud.raise(); } } });
        }
        HudWindowServices kept(HudWindowServices services)
        {
            services.shown = [this] {
                if (keeper)
                    keeper->start();
            };
            return services;
        }
        std::function<std::vector<MonitorGeom>()> monitors;
        RecordingHud hud;
        std::unique_ptr<TopmostKeeper> keeper;
    };

    std::function<std::vector<MonitorGeom>()> monitors_of(platform::ScreenGrab* screen, platform::WindowManager* manager)
    {
        return [screen, manager] {
            if (!screen)
                return std::vector<MonitorGeom> {};
            auto monitors = screen->monitors();
            if (!monitors)
                return std::vector<MonitorGeom> {};
            return monitor_geometry(*monitors, manager ? manager->work_area() : std::nullopt);
        };
    }

}

std::vector<MonitorGeom> monitor_geometry(
    const std::vector<platform::Monitor>& monitors, const std::optional<platform::ScreenRect>& work_area)
{
    std::vector<MonitorGeom> out;
    for (const auto& m : monitors) {
        auto rect = place_rect(m.rect);
        auto work = rect;
        if (work_area) {
            auto w = place_rect(*work_area);
            PlaceRect cut { std::max(rect.x, w.x), std::max(rect.y, w.y), 0, 0 };
            cut.width = std::min(rect.right(), w.right()) - cut.x;
            cut.height = std::min(rect.bottom(), w.bottom()) - cut.y;
            if (cut.width > 0 && cut.height > 0)
                work = cut;
        }
        out.push_back({ rect, work, 1.0 });
    }
    return out;
}

std::optional<std::size_t> monitor_under(const std::vector<platform::Monitor>& monitors, platform::DesktopPoint point)
{
    if (monitors.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& r = monitors[i].rect;
        if (point.x >= r.x && point.x < r.x + std::int64_t(r.width) && point.y >= r.y && point.y < r.y + std::int64_t(r.height))
            return i + 1;
    }
    return 1;
}

namespace {

    struct TrayRefresh {
        const settings::SettingsEffects* effects = nullptr;
    };

    void refresh_tray(commands::StateRegistry& states)
    {
        if (auto* tray = states.get<TrayRefresh>(); tray && tray->effects)
            tray->effects->call(settings::effect::refresh_tray_menu);
    }

}

ReplayControl* replay_control(commands::StateRegistry& states) { return states.get<ReplayControl>(); }

RecordingHud* recording_hud(commands::StateRegistry& states)
{
    auto* state = states.get<HudWindowState>();
    return state ? &state->hud : nullptr;
}

void session_began(commands::StateRegistry& states, const recorder::SessionView& view)
{
    auto* window = states.get<HudWindowState>();
    if (view.replay) {
        refresh_tray(states);
        // The buffer shows no HUD, only the dot beside the recorded monitor.
        auto* dot = replay_dot(states);
        if (!dot || !window)
            return;
        auto spot = replay_dot_spot(place_rect(view.area), window->monitors());
        base::geom_log(fmt::format("video-hud HIDDEN during replay -> notice, dot={}",
            spot ? fmt::format("({},{}) {}px", spot->x, spot->y, spot->width) : std::string("none (no monitor outside the recording)")));
        if (spot)
            dot->show_replay_dot(spot->x, spot->y, spot->width);
        return;
    }
    if (window)
        window->hud.place(place_rect(view.area), false);
}

void session_ended(commands::StateRegistry& states, const recorder::SessionView& view)
{
    if (auto* window = states.get<HudWindowState>())
        window->hud.hide();
    if (auto* dot = replay_dot(states))
        dot->hide_replay_dot();
    if (view.replay) {
        if (auto* control = replay_control(states))
            control->drop_ring();
        refresh_tray(states);
    }
}

void fill_hud_window_and_replay(commands::ModuleFill& fill, const ModuleInputs& in)
{
    auto& states = in.states;
    fill.state(std::make_shared<TrayRefresh>(TrayRefresh { in.effects }));
    if (in.shell && in.screen) {
        auto window = std::make_shared<HudWindowState>(
            HudWindowServices { .shell = in.shell, .manager = in.manager, .monitors = monitors_of(in.screen, in.manager) },
            in.manager);
        auto* raw = window.get();
        fill.state(window);
        // Made hidden once the loop runs, so the page has loaded before the
        // first recording.
        in.shell->post_to_main([raw] { raw->hud.prewarm(); });
    }
    auto save_folder = [&states, folders = in.folders]() -> std::expected<std::filesystem::path, std::string> {
        auto* settings = settings::settings_state(states);
        auto record = settings ? settings->current() : settings::AppSettings {};
        if (!folders)
            return std::unexpected(std::string("保存先が分かりません"));
        return settings::active_save_dir(
            { record.save_dir, record.save_dir_2, record.save_dir_3, record.save_slot }, *folders);
    };
    auto control = std::make_shared<ReplayControl>(ReplayServices {
        .session_running = [&states] { return recorder::recorder_session_running(states); },
        .replay_running = [&states] { return recorder::recorder_runs_replay(states); },
        .start_session = [&states, screen = in.screen, pointer = in.pointer](
                             platform::VideoPacketSink sink) -> std::expected<void, std::string> {
            if (!recorder::recorder_ready(states) || !screen)
                return std::unexpected(std::string("モニタ情報を取得できません"));
            auto monitors = screen->monitors();
            auto at = pointer ? pointer->position() : std::nullopt;
            auto index = monitors ? monitor_under(*monitors, at.value_or(platform::DesktopPoint {})) : std::nullopt;
            if (!index)
                return std::unexpected(std::string("モニタ情報を取得できません"));
            const auto& m = (*monitors)[*index - 1].rect;
            base::geom_log(fmt::format("[trigger] replay start mon=({},{},{}x{})", m.x, m.y, m.width, m.height));
            return recorder::start_replay_session(states, *index, std::move(sink));
        },
        .stop_session = [&states]() -> std::expected<void, std::string> {
            if (!recorder::recorder_ready(states))
                return std::unexpected(std::string(replay_not_running));
            return recorder::stop_recorder_session(states);
        },
        .save_folder = save_folder,
        .replay_seconds = [&states] {
            auto* settings = settings::settings_state(states);
            return settings ? settings->current().video_replay_seconds : 30u;
        },
        .time_text = recorder::local_time_text,
        .events = in.events,
        .taskbar = windowing::taskbar_link(states),
        // A notice that finds no server waits in the main window instead.
        .notify = [notifications = in.notifications](const ReplayNotice& notice) {
            if (notifications)
                base::spawn_named("ov-replay-notice",
                    [notifications, notice] { (void)notifications->notify({ notice.title, notice.body, {} }); });
        },
        .notice_inputs = [&states]() -> std::tuple<bool, std::string, std::string> {
            auto* settings = settings::settings_state(states);
            auto record = settings ? settings->current() : settings::AppSettings {};
            bool english = settings && settings->ui_language_flag().english();
            if (!record.hotkeys_enabled)
                return { english, {}, {} };
            return { english, record.hotkeys.video_replay_save, record.hotkeys.video_replay };
        },
        .tray_shown = in.tray_shown,
    });
    fill.state(control);
    auto* replay = control.get();
    fill.effect(settings::effect::apply_replay_seconds,
        std::function<void(std::uint32_t)>([replay](std::uint32_t seconds) { replay->apply_seconds(seconds); }));
    using commands::Result;
    ORVANE_BODY(fill, video_replay_start) = [replay](commands::VideoReplayStartArgs&&) -> Result<void> { return replay->start(); };
    ORVANE_BODY(fill, video_replay_stop) = [replay](commands::VideoReplayStopArgs&&) -> Result<void> { return replay->stop(); };
    ORVANE_BODY(fill, video_replay_save) = [replay](commands::VideoReplaySaveArgs&&) -> Result<void> { return replay->save(); };
    // The launcher's buttons answer at once; the work runs on a thread.
    ORVANE_BODY(fill, launcher_replay_toggle) = [replay](commands::LauncherReplayToggleArgs&&) -> Result<void> {
        return base::spawn_named("ov-replay-toggle", [replay] { replay->toggle_reporting(); });
    };
    ORVANE_BODY(fill, launcher_replay_save) = [replay](commands::LauncherReplaySaveArgs&&) -> Result<void> {
        return base::spawn_named("ov-replay-save-call", [replay] { replay->save_reporting(); });
    };
    ORVANE_BODY(fill, video_hud_fit) = [&states](commands::VideoHudFitArgs&& args) -> Result<void> {
        if (auto* hud = recording_hud(states))
            hud->fit(args.width);
        return {};
    };
}

}
