#pragma once

// The recording audio subsystem's module (owner 12): the device list, the
// meters and the mute switch behind the settings page and the HUD, and the
// state the recording feeds share.

#include "commands/module.h"
#include "commands/module_row.h"
#include "hud/audio_levels.h"
#include "hud/audio_prewarm.h"
#include "hud/frame_window.h"
#include "hud/recording_status.h"
#include "hud/replay_dot.h"
#include "hud/hud_placement.h"
#include "hud/level_monitor.h"
#include "commands/events.h"
#include "hud/volume_check.h"
#include "settings/settings_effects.h"
#include "platform/audio_capture.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/notifications.h"
#include "platform/pointer_warp.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "recorder/face.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace orvane::shell {
class Shell;
}

namespace orvane::hud {

inline constexpr int module_owner = 12;

// Managed in the registry while the program runs.
struct HudAudio {
    HudAudio(platform::AudioCapture& capture, const platform::Clock& clock, std::function<settings::AppSettings()> settings)
        : capture(capture)
        , monitor(capture, state, clock, std::move(settings))
    {
    }
    platform::AudioCapture& capture;
    AudioState state;
    LevelMonitor monitor;
    RecordingStatusReader status;
    // The outputs' volume verdicts, read from the local data folder before
    // the first recording.
    VolumeChecks volume_checks;
    std::once_flag volume_checks_loaded;
    StandbyAudio standby;
};

struct ModuleInputs {
    // Each outlives the bodies; a null capture leaves the commands unbuilt.
    platform::AudioCapture* capture = nullptr;
    const platform::Clock& clock;
    commands::StateRegistry& states;
    // Makes the frame's window; empty in a program without a display.
    RecordingFrame::MakeWindow frame_window;
    // Makes the replay dot's window; empty in a program without a display.
    ReplayDot::MakeWindow dot_window;
    // The recorder's state for the status record; empty: the registry's recorder.
    std::function<RecorderSnapshot()> recorder;
    // The HUD's window and the replay buffer; a null shell or screen leaves
    // the HUD out, a null pointer records the buffer on the first monitor.
    shell::Shell* shell = nullptr;
    platform::WindowManager* manager = nullptr;
    platform::ScreenGrab* screen = nullptr;
    platform::PointerWarp* pointer = nullptr;
    const platform::Folders* folders = nullptr;
    commands::EventSink* events = nullptr;
    // Where the replay start's notice goes; null: nowhere.
    platform::Notifications* notifications = nullptr;
    // Whether the desktop shows the tray icon now; empty: it does.
    std::function<bool()> tray_shown;
    // The tray's refresh after the replay buffer started or stopped; null: none.
    const settings::SettingsEffects* effects = nullptr;
};

// The monitors with their share of the desktop's work area (the whole
// monitor where none is published), at scale 1. Pure.
std::vector<MonitorGeom> monitor_geometry(
    const std::vector<platform::Monitor>& monitors, const std::optional<platform::ScreenRect>& work_area);

// The one-based number of the monitor holding `point`, else 1; none
// without monitors. Pure.
std::optional<std::size_t> monitor_under(const std::vector<platform::Monitor>& monitors, platform::DesktopPoint point);

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);
// The HUD window, the topmost keeper and the replay commands (fill_module's share).
void fill_hud_window_and_replay(commands::ModuleFill& fill, const ModuleInputs& inputs);

// The recorder's standby or countdown (`phase` "standby", "countdown"):
// opens the system sound ahead of the recording (`enter_standby_audio`,
// which stops a previous one), and stops it when no recording follows
// (`stop_standby_audio`). The next make_recording_audio_feed with the same
// sources takes the opened feed. Return at once; any thread.
void enter_standby_audio(
    commands::StateRegistry& states, const settings::AppSettings& settings, std::string_view phase = "standby");
void stop_standby_audio(commands::StateRegistry& states);

// The recorder's session has begun or has ended: the HUD goes beside a
// recording, the dot beside the replay buffer's monitor, and both go at
// the end. Any thread (the recorder's starting and stopping threads).
void session_began(commands::StateRegistry& states, const recorder::SessionView& view);
void session_ended(commands::StateRegistry& states, const recorder::SessionView& view);

// The registry's recorder as the status record reads it; nothing under way
// before the recorder is filled. Any thread.
RecorderSnapshot recorder_snapshot(commands::StateRegistry& states);

// `video_mute`: inverts the chosen source's switch ("sys", "mic"; otherwise
// the mic when the recording has one, else the system sound) and answers
// both switches. Fails with "録画していません" / "Not recording" when no
// recording has sound. Any thread.
std::expected<std::array<bool, 2>, std::string> toggle_mute(
    AudioState& state, const std::optional<std::string>& which, bool english);

// This module's row of the application's list. `peers` fills how the HUD
// reads the recorder; unset, it reads none.
commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers);

}
