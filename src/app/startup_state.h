#pragma once

// What the start-up sequence keeps for the life of the process: the start's
// switches, the settings, the run marker, the quit handshake, the tray and
// the sequence's background jobs.

#include "app/autostart.h"
#include "app/quit.h"
#include "app/run.h"
#include "app/run_marker.h"
#include "app/startup.h"
#include "base/threads.h"
#include "platform/tray.h"
#include "settings/settings_store.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::app {

struct StartupState {
    App* app = nullptr; // null in tests that drive the steps alone
    std::vector<std::string> args;
    bool started_by_autostart = false;
    bool elevated = false;
    int safe_mode_level = 3;
    bool first_run = false;
    bool capture_dock = false; // remembered when the settings are managed
    std::optional<settings::AppSettings> loaded;
    std::shared_ptr<settings::SettingsState> settings;
    RunMarker marker;
    std::unique_ptr<QuitHandshake> quit;
    std::unique_ptr<platform::Tray> tray;
    std::atomic<bool> seam_stick_active = false;
    std::atomic<bool> clipboard_started = false;
    std::function<void(std::string_view)> stderr_line;
    // Every thread of the sequence (delayed steps, the quit fallback, the
    // unit renewal): stopped and waited for on the exit event, before the
    // application they use goes away.
    base::TaskGroup jobs;
};

}
