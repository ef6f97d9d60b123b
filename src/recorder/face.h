#pragma once

// What peers may call of the recorder: the registry's recorder (recorder.h:
// start, stop, pause and whether one runs), the ways into a recording that
// pass its gates (start_gates.h), the sound feed a recording takes
// (audio_feed.h), the overlay drawn into its frames (frame_overlay.h) and the
// microphone's work when a recording is saved (placement.h's MicWork), which
// the audio, HUD and replay subsystem fills.

#include "commands/state_registry.h"
#include "recorder/audio_feed.h"
#include "recorder/frame_overlay.h"
#include "recorder/placement.h"
#include "recorder/recorder.h"
#include "recorder/start_gates.h"

#include <functional>
#include <string_view>

namespace orvane::recorder {

// The registry's recorder, or null before the module is filled. Any thread.
Recorder* recorder_of(commands::StateRegistry& states);

// "Is a recording under way" has two meanings, and each caller asks the one
// it needs. Both are false before the module is filled; any thread.
//
//                             idle  start  countdown  standby  recording  replay
//   recording_active           no    yes      yes       yes       yes      yes
//   recorder_session_running   no    no       no        no        yes      yes
//
// The replay buffer is a session of the recorder like a recording: it counts
// for both. Who shows a recording apart from the replay (the tray's stop
// entry, the launcher's states) takes `recorder_runs_replay` out itself.

// `recording_active`: the start gates' view. A start in progress, a
// countdown, a standby or a session holds the recorder, so no second
// recording may begin and a record toggle stops instead. For the record
// toggles (hotkeys, launcher) and the full-screen start. Waits for the locks
// it reads.
bool recording_active(const commands::StateRegistry& states);

// Whether the recorder's session runs: a recording or the replay buffer,
// paused or not. A start, a countdown or a standby has no session yet. For
// what follows a live session: the tray's recording entries, the taskbar's
// progress, the replay buffer's refusal to start beside a recording. Takes
// the recorder's session lock.
bool recorder_session_running(const commands::StateRegistry& states);

// Whether a region waits in standby for its Start. Any thread; never waits.
bool standby_active(const commands::StateRegistry& states);

// Leaves a standby without recording: its frame and panel go, the sound
// opened ahead is dropped. Nothing when no standby waits (a start in
// progress is told to end at its next check). Any thread.
void cancel_standby(const commands::StateRegistry& states);

// `stop_recording` for the user (the tray, the launcher, the hotkeys): ends
// a start in progress or a standby, else stops and saves the recording; the
// saved file's path, or an empty text when no recording had begun. Fails
// with "録画していません" / "Not recording" when nothing runs. Blocks while
// the file is saved; never on the main thread.
std::expected<std::string, std::string> stop_recording(const commands::StateRegistry& states);

// `start_fullscreen_recording`: the monitor under the pointer, through every gate;
// the output path (empty when the start waits behind a teardown). Blocks for
// the session's start; never on the main thread.
std::expected<std::string, std::string> start_fullscreen_recording(const commands::StateRegistry& states);

// Whether the recorder's session is the replay buffer. Any thread.
bool recorder_runs_replay(const commands::StateRegistry& states);

// How the main window ("main") and the video editor ("video-editor") are
// shown, whoever shows them: `show` does the window work of the show. While
// a recording or the replay buffer runs, a window whose place lies over the
// recorded area is first moved aside, or stays hidden until the session
// ends when no monitor has room (`show` then does not run); outside a
// session, and before the module is filled, `show` simply runs. Whether
// `show` ran. Main thread; never waits for the recorder.
bool exclude_window_from_capture(
    const commands::StateRegistry& states, std::string_view label, const std::function<void()>& show);
// The show of a window the user asked for by name (a second start): as
// above, except that where no monitor has room beside the recorded area the
// window shows over it, and stays until the session ends, rather than not at
// all. Main thread; `show` always runs.
void show_window_over_capture(
    const commands::StateRegistry& states, std::string_view label, const std::function<void()>& show);

}
