#pragma once

// What peers may call of the recording audio, HUD and replay subsystem.

#include "commands/state_registry.h"
#include "hud/frame_window.h"
#include "hud/replay_dot.h"
#include "hud/replay_buffer.h"
#include "recorder/audio_feed.h"
#include "settings/app_settings.h"

#include <memory>

namespace orvane::hud {

enum class MicLayout;

// The sound of one recording as `settings` choose it (`video_capture_audio`,
// the devices and gains). Null when the mode names no source, or when the
// subsystem is not in `states` (a program without a sound server layer): the
// recording then has no sound. Cheap; opens nothing until the feed's start().
// Any thread.
std::unique_ptr<recorder::AudioFeed> make_recording_audio_feed(
    commands::StateRegistry& states, const settings::AppSettings& settings, MicLayout layout);

// The recorder's standby: opens the system sound ahead of the recording
// (`enter_standby_audio`, which stops a previous standby's), and stops it
// when the standby ends without one (`stop_standby_audio`). The next
// make_recording_audio_feed with the same sources takes the opened feed.
// Return at once; any thread.
void enter_standby_audio(commands::StateRegistry& states, const settings::AppSettings& settings);
void stop_standby_audio(commands::StateRegistry& states);

// The frame that marks a recorded region (show_frame, show_frame_adjustable,
// hide_frame, take_adjusted_frame, frame_drag_state; any thread). Null in a
// program without a display: a recording then has no frame.
RecordingFrame* recording_frame(commands::StateRegistry& states);

// The dot shown while the replay buffer records (show_replay_dot,
// hide_replay_dot; any thread). Null in a program without a display.
ReplayDot* replay_dot(commands::StateRegistry& states);

}
