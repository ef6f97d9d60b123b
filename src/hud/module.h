#pragma once

// The recording audio subsystem's module (owner 12): the device list, the
// meters and the mute switch behind the settings page and the HUD, and the
// state the recording feeds share.

#include "commands/module.h"
#include "hud/audio_levels.h"
#include "hud/audio_prewarm.h"
#include "hud/frame_window.h"
#include "hud/recording_status.h"
#include "hud/replay_dot.h"
#include "hud/level_monitor.h"
#include "hud/volume_check.h"
#include "platform/audio_capture.h"
#include "platform/clock.h"

#include <memory>
#include <mutex>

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
    // The recorder's state for the status record; empty: nothing is under way.
    std::function<RecorderSnapshot()> recorder;
};

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// `video_mute`: inverts the chosen source's switch ("sys", "mic"; otherwise
// the mic when the recording has one, else the system sound) and answers
// both switches. Fails with "録画していません" / "Not recording" when no
// recording has sound. Any thread.
std::expected<std::array<bool, 2>, std::string> toggle_mute(
    AudioState& state, const std::optional<std::string>& which, bool english);

}
