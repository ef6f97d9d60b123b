#pragma once

// What the tray menu's items do: one row per item id, naming the body and
// whether it runs on the menu handler's (main) thread or a thread of its own.
// Nearly every body hands over to another owner; those reach the tray as
// hooks, and an owner not built yet leaves its hook empty, which makes the
// item a no-op that says so on standard error.
//
// Adding an item's body is one row in `tray_action_rows` (tray_actions.cpp):
// { "id", TrayRuns::handler, [](TrayActionContext& c) { ... } }.

#include "platform/start_entries.h"
#include "settings/app_settings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::settings {
class SettingsState;
}

namespace orvane::windowing {

enum class TrayRuns {
    none,
    handler,    // on the menu handler's thread; must not block
    new_thread, // on a short thread of its own; the handler does not wait
};

// The owners the items reach. Empty: not built yet.
struct TrayOwners {
    std::function<void()> restore_main;
    std::function<void()> open_settings;
    // The region capture gate with a mode ("image", "scroll", "ocr",
    // "translate", "video"): a refusal message, or none when it started.
    std::function<std::optional<std::string>(std::string_view mode)> region_capture_gate;
    std::function<void()> full_capture;
    std::function<void()> timed_capture;
    std::function<void()> last_region;
    std::function<void()> video_toggle;
    std::function<void()> replay_toggle;
    std::function<std::expected<void, std::string>()> replay_save;
    std::function<void(std::string_view which)> clip_popup_open;
    // The newest capture of the active save folder that is not a video.
    std::function<std::optional<std::filesystem::path>()> latest_image_capture;
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> copy_to_clipboard;
    std::function<std::expected<void, std::string>()> open_save_folder;
    std::function<std::expected<void, std::string>(std::string_view url)> open_url;
    // The manual kept on this computer (the package's documentation, or the
    // checkout's README), for where no web browser takes its address.
    std::function<std::expected<void, std::string>()> open_local_manual;
    // The application's own dialog telling of an item that failed.
    std::function<void(std::string_view title, std::string_view body)> show_failure;
    std::function<void()> hide_dock;
    std::function<void()> cancel_capture;
    std::function<void()> restart;
    std::function<void()> quit;
    // Live effects of the toggles.
    std::function<void()> apply_hotkeys;
    std::function<void()> edge_wake;
    std::function<void(bool enabled)> apply_dock;
    std::function<void(bool enabled)> set_safe_capture;
    // The start-at-sign-in switch (both entries); its error text.
    std::function<std::expected<void, std::string>(bool enabled)> set_autostart;
    std::function<bool()> autostart_on;
};

struct TrayActionContext {
    TrayOwners owners;
    settings::SettingsState* settings = nullptr;
    // Events to every page: name and JSON payload.
    std::function<void(std::string_view event, std::string payload)> emit;
    std::function<void()> refresh_menu;
    // Runs a `new_thread` body; unset: a detached thread (spawn_named).
    std::function<void(std::function<void()>)> start_thread;
    // Standard error lines and diagnostic lines; unset: the real ones.
    std::function<void(std::string_view)> print;
    std::function<void(std::string_view)> log;
    // The user's notice of a failed settings write; unset: none.
    std::function<void(std::string_view title, std::string_view body)> notify;
    // The manual's host (a build setting), without a trailing slash.
    std::string manual_host = "https://orvane.app";
};

struct TrayActionRow {
    std::string_view id;
    TrayRuns runs = TrayRuns::handler;
    std::function<void(TrayActionContext&)> body;
};

// Every menu item's row, in menu order.
const std::vector<TrayActionRow>& tray_action_rows();

// Runs the row of `id`; an unknown id is ignored. Main thread.
void on_tray_menu_event(TrayActionContext& context, std::string_view id);

// The left click, by the setting `tray_left_click`: "none", "clip_history",
// "clip_templates", "region_capture", anything else "show".
void on_tray_left_click(TrayActionContext& context);

// The manual's address for the UI language.
std::string manual_url(std::string_view host, bool english);

}
