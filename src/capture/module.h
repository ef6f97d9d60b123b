#pragma once

// The capture subsystem's module: its managed state (the screen grabs with
// the grab session and cached frame, and the region sessions), the
// start-up step that builds and warms the session, the one that caches the
// safe-capture setting, and the region commands.

#include "base/threads.h"
#include "capture/grab/grab_housekeeping.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/display_changes.h"
#include "platform/folders.h"
#include "platform/pointer_confine.h"
#include "platform/screen_grab.h"
#include "platform/window_stack.h"
#include "settings/settings_effects.h"

#include <memory>

namespace orvane::shell {
class Shell;
}
namespace orvane::platform {
class ImageCodec;
class FreezeWindow;
class InputIdle;
class SoundOutput;
class WorkArea;
class Notifications;
class MediaSessions;
class WindowManager;
class WindowShape;
}

namespace orvane::capture {

struct ModuleInputs {
    platform::ScreenGrab& screen;
    platform::Clock& clock;
    commands::StateRegistry& states;
    // The module's own threads (the capture deliveries and the feedback's)
    // run in this group; its owner stops it and waits for it before the
    // states go.
    base::TaskGroup& jobs;
    // The region overlay's helpers; null ones leave their commands unfilled.
    platform::WindowStack* windows = nullptr;
    platform::Accessibility* accessibility = nullptr;
    platform::PointerConfine* pointer = nullptr;
    // Where captures are saved and what a save tells the library.
    const platform::Folders* folders = nullptr;
    const settings::SettingsEffects* effects = nullptr;
    platform::DesktopWindows* desktop = nullptr;
    // Null (a test's platform): the region commands stay unfilled.
    shell::Shell* shell = nullptr;
    const platform::ImageCodec* codec = nullptr;
    // Null: sessions show no native freeze window, the idle rule never fires.
    platform::FreezeWindow* freeze_window = nullptr;
    platform::InputIdle* input_idle = nullptr;
    // The capture feedback's sound, toast corner and hint notifications;
    // null ones leave that feedback silent or in its fallback place.
    platform::SoundOutput* sound = nullptr;
    platform::WorkArea* work_area = nullptr;
    platform::Notifications* notifications = nullptr;
    // The playback sessions smart rename names captures after; null: none.
    platform::MediaSessions* media_sessions = nullptr;
    // Gives the foreground back after a session, and cloaks and measures the
    // helper windows for their on-glass composition; null: neither is done.
    platform::WindowManager* window_manager = nullptr;
    // Start the watches whose changes (a new monitor layout; sleep and wake)
    // make the grab session start afresh; null: it is never told.
    std::function<std::expected<std::unique_ptr<platform::DisplayWatch>, std::string>(std::function<void()> changed)>
        watch_display;
    std::function<std::expected<std::unique_ptr<platform::DisplayWatch>, std::string>(
        std::function<void(platform::PowerEvent)> changed)>
        watch_power;
    // Cuts a helper window to its corner for that composition; null: the
    // window keeps its size there.
    platform::WindowShape* window_shape = nullptr;
};

// Owner 6.
inline constexpr int module_owner = 6;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
