#pragma once

// What peers may call of the recording audio, HUD and replay subsystem.

#include "commands/state_registry.h"
#include "hud/frame_window.h"
#include "hud/recording_hud.h"
#include "hud/replay_buffer.h"
#include "hud/replay_control.h"
#include "hud/replay_dot.h"
#include "recorder/audio_feed.h"
#include "recorder/face.h"
#include "recorder/frame_overlay.h"
#include "settings/app_settings.h"

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::hud {

enum class MicLayout;

// The sound of one recording as `settings` choose it (`video_capture_audio`,
// the devices and gains). Null when the mode names no source, or when the
// subsystem is not in `states` (a program without a sound server layer): the
// recording then has no sound. Cheap; opens nothing until the feed's start().
// Any thread.
std::unique_ptr<recorder::AudioFeed> make_recording_audio_feed(
    commands::StateRegistry& states, const settings::AppSettings& settings, MicLayout layout);

// The overlay drawn into the frames of a recording of the area whose
// top-left corner is at (origin_x, origin_y) on the desktop, reading the
// display named by DISPLAY; null when `config` draws nothing. Starts the
// overlay's input thread when it needs one. Any thread; the overlay is then
// used by one thread.
std::unique_ptr<recorder::FrameOverlay> make_recording_overlay(
    const recorder::OverlayConfig& config, std::int32_t origin_x, std::int32_t origin_y);

// The frame that marks a recorded region (show_frame, show_frame_adjustable,
// hide_frame, take_adjusted_frame, frame_drag_state; any thread). Null in a
// program without a display: a recording then has no frame.
RecordingFrame* recording_frame(commands::StateRegistry& states);

// The dot shown while the replay buffer records (show_replay_dot,
// hide_replay_dot; any thread). Null in a program without a display.
ReplayDot* replay_dot(commands::StateRegistry& states);

// The replay buffer's start, stop, save and toggle (the hotkeys', the
// tray's). Null before the module is filled. Any thread.
ReplayControl* replay_control(commands::StateRegistry& states);

// The recording HUD's window. Null in a program without a display.
RecordingHud* recording_hud(commands::StateRegistry& states);

// `video_mute` of the recording's panel, for the hotkey too: inverts the
// mute of `which` ("sys", "mic"; otherwise the mic when the recording has
// one, else the system sound) and answers both switches. Fails with
// "録画していません" / "Not recording" when no recording has sound or the
// module is not filled. Any thread.
std::expected<std::array<bool, 2>, std::string> toggle_recording_mute(
    commands::StateRegistry& states, const std::optional<std::string>& which);

}
