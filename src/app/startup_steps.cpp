#include "app/startup.h"

#include "app/quit.h"
#include "app/startup_state.h"
#include "settings/module.h"
#include "settings/settings_store.h"
#include "settings/theme_broadcast.h"

namespace orvane::app {

using namespace std::chrono_literals;

namespace {

    StartupStep row(std::string_view name, StepTiming timing = StepTiming::inline_,
        std::chrono::milliseconds delay = 0ms, std::function<bool(const StartupState&)> condition = {})
    {
        return { name, std::move(condition), timing, delay };
    }

    StartupStep when(std::string_view name, std::function<bool(const StartupState&)> condition)
    {
        return { name, std::move(condition), StepTiming::inline_, 0ms };
    }

    const settings::SettingsState* settings_of(const StartupState& s)
    {
        return s.states ? s.states->get<settings::SettingsState>() : nullptr;
    }

    const settings::SettingsAtStart* settings_at_start(const StartupState& s)
    {
        return s.states ? s.states->get<settings::SettingsAtStart>() : nullptr;
    }

    bool autostart_quiet(const StartupState& s)
    {
        // No record counts as quiet, like an unreadable one.
        auto* settings = settings_of(s);
        return !settings || settings->current().autostart_quiet;
    }

}

const std::vector<StartupStep>& startup_steps()
{
    static const std::vector<StartupStep> steps = [] {
        auto autostart = [](const StartupState& s) { return s.started_by_autostart; };
        std::vector<StartupStep> rows;
        rows.push_back(row("load_volume_checks"));
        rows.push_back(when("quit_switch", [](const StartupState& s) { return has_switch(s.args, "--quit"); }));
        rows.push_back(row("install_taskbar_progress_hook"));
        rows.push_back(when("autostart_pre_hide", autostart));
        rows.push_back(row("place_main_window_at_startup"));
        rows.push_back(row("migrate_legacy_app_data"));
        rows.push_back(row("write_run_marker"));
        rows.push_back(row("start_foreground_tracker"));
        rows.push_back(row("prune_workspace_cache"));
        rows.push_back(row("clear_dock_pending"));
        rows.push_back(row("remember_main_hwnd"));
        rows.push_back(row("start_double_tap_threads"));
        rows.push_back(row("ov-inapp-poller", StepTiming::thread));
        rows.push_back(when("uipi_self_elevated", [](const StartupState& s) { return s.elevated; }));
        rows.push_back(row("ov-uipi-watch", StepTiming::repeating, 500ms, [](const StartupState& s) { return !s.elevated; }));
        rows.push_back(row("start_display_watchers"));
        rows.push_back(when("repair_autostart_entry", [](const StartupState& s) { return !s.from_build_tree; }));
        rows.push_back(row("load_settings"));
        rows.push_back(when("first_run_autostart", [](const StartupState& s) {
            auto* at_start = settings_at_start(s);
            return at_start && at_start->first_run && !s.from_build_tree;
        }));
        rows.push_back(row("manage_settings"));
        rows.push_back(row("load_shutter_sound"));
        rows.push_back(row("cache_safe_capture_flag"));
        rows.push_back(row("spawn_edge_wake"));
        rows.push_back(row("edge_wake_fallback", StepTiming::thread));
        rows.push_back(row("start_library_watcher"));
        rows.push_back(row("open_index"));
        rows.push_back(row("index_backfill", StepTiming::thread, 4000ms));
        rows.push_back(row("register_all_hotkeys"));
        rows.push_back(row("printscreen_takeover_at_start"));
        rows.push_back(row("hotkey_keeper", StepTiming::repeating, 5000ms));
        rows.push_back(row("tray"));
        rows.push_back(row("on_main_window_event"));
        rows.push_back(row("remember_main_placement", StepTiming::thread, 1500ms));
        // At once: a region key may be pressed as soon as the tray shows,
        // and a first session that has to make the overlay and load its
        // page, while the other warm-ups load theirs, takes twice as long
        // as the next ones.
        rows.push_back(row("overlay_warm_up", StepTiming::thread, 0ms,
            [](const StartupState& s) { return s.safe_mode_level != 0; }));
        rows.push_back(row("dock_precreate", StepTiming::thread, 1800ms, [](const StartupState& s) {
            auto* at_start = settings_at_start(s);
            return at_start && at_start->capture_dock;
        }));
        rows.push_back(row("prewarm_flash_window", StepTiming::thread, 2000ms));
        rows.push_back(
            row("first_show", StepTiming::thread, 800ms, [](const StartupState& s) { return !s.started_by_autostart; }));
        rows.push_back(when("autostart_quiet_start",
            [](const StartupState& s) { return s.started_by_autostart && autostart_quiet(s); }));
        rows.push_back(row("show_main_without_focus", StepTiming::thread, 800ms,
            [](const StartupState& s) { return s.started_by_autostart && !autostart_quiet(s); }));
        rows.push_back(row("startup_prewarm", StepTiming::thread, 450ms));
        rows.push_back(row("vault_startup", StepTiming::thread, 450ms));
        rows.push_back(row("recover_recordings", StepTiming::thread, 450ms));
        rows.push_back(row("sweep_unfinished_saves", StepTiming::thread, 450ms));
        rows.push_back(row("broadcast_theme_and_edge_config", StepTiming::thread, settings::k_broadcast_delay));
        rows.push_back(row("dxgi_session_start", StepTiming::thread, 500ms));
        rows.push_back(when("clipboard_history", [](const StartupState& s) { return !s.clipboard_started.load(); }));
        rows.push_back(row("ov-selfcheck", StepTiming::thread));
        return rows;
    }();
    return steps;
}

std::vector<std::string_view> startup_step_names()
{
    std::vector<std::string_view> names;
    for (const auto& step : startup_steps())
        names.push_back(step.name);
    return names;
}

std::string step_thread_name(std::string_view name)
{
    return name.starts_with("ov-") ? std::string(name) : "ov-" + std::string(name);
}

}
