#pragma once

// The main window's commands that other parts of the program reach it
// through: the one-shot start-up notice, the save folder set from outside the
// settings view, and start at sign-in.

#include "platform/start_entries.h"
#include "platform/window_manager.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::settings {
class SettingsState;
}

namespace orvane::windowing {

// A message for the main page to show once when it loads (the start-up
// sequence fills it). Any thread.
class StartupNotice {
public:
    void set(std::string text);
    // The text, leaving none: a second take answers none.
    std::optional<std::string> take();

private:
    std::mutex m_mutex;
    std::optional<std::string> m_text;
};

// Why `path` cannot be a save folder, in the UI language, or nothing when it
// can: it must be absolute, not one of the system's own folders or below one
// (links resolved, library/save_folder.h), exist, be a folder and take new
// files. Touches the folder (a probe file, removed at once).
std::optional<std::string> save_dir_refusal(const std::filesystem::path& path, bool english);

// Stores `path` as `save_dir` after the test above. Fails with the refusal
// or the settings write's error; on failure nothing changed.
std::expected<void, std::string> set_save_dir(settings::SettingsState& state, std::string_view path);

// Both start entries on or off: the user unit (a failure is only logged) and
// the autostart entry (its failure is the result). `executable` none: the
// unit step is skipped and enabling fails.
std::expected<void, std::string> set_autostart(const platform::StartEntries& entries,
    const std::expected<std::filesystem::path, std::string>& executable, bool enabled,
    const std::function<void(std::string_view)>& log);

// The frame's theme for a page's title bar mode: "light" and "dark" exactly;
// anything else, "Dark" included, follows the desktop. Pure.
platform::ThemeVariant titlebar_theme(std::string_view mode);

// The same test the tray's check mark shows: the autostart entry, or else the unit.
bool autostart_on(const platform::StartEntries& entries);

}
