#pragma once

// What peers may call of the recorder: functions over the registry's
// recorder and its start gates (start, stop, pause, standby, whether and what
// runs), each answering as documented before the module is filled. Types
// that cross: the sound feed a recording takes (audio_feed.h) and the
// overlay drawn into its frames (frame_overlay.h), which the audio, HUD and
// replay subsystem makes, and the records of a running session and of the
// microphone's work at a save (recorder_types.h), which that subsystem
// reads and fills. The recorder's classes stay inside.

#include "commands/state_registry.h"
#include "platform/geometry.h"
#include "platform/video_encoder.h"
#include "recorder/audio_feed.h"
#include "recorder/frame_overlay.h"
#include "recorder/recorder_types.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::recorder {

// Whether the module is filled: its recorder and start gates are there.
// Any thread; never waits.
bool recorder_ready(const commands::StateRegistry& states);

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

// What the running session shows of itself; none while none runs or before
// the module is filled. Any thread; takes the recorder's session lock.
std::optional<SessionView> recorder_session_view(const commands::StateRegistry& states);

// The area the last recording (not the replay buffer) recorded when it
// started, desktop pixels; none before the first or before the module is
// filled. Any thread; never waits for a start.
std::optional<platform::ScreenRect> last_recorded_area(const commands::StateRegistry& states);

// Pauses or resumes the recording; true when paused now. Fails when nothing
// records or before the module is filled. Any thread; takes the session lock.
std::expected<bool, std::string> toggle_recording_pause(const commands::StateRegistry& states);

// The replay buffer's session on the one-based monitor `monitor_index`, its
// encoded video and sound going to `sink`. Fails with "すでに録画中です" while
// a session runs or starts, with the step that failed, or before the module
// is filled. Blocks for the start's own work; never on the main thread.
std::expected<void, std::string> start_replay_session(
    const commands::StateRegistry& states, std::size_t monitor_index, platform::VideoPacketSink sink);
// Ends the recorder's session as it is, past the start gates (the replay
// buffer's stop places nothing). Fails with "録画していません" / "Not
// recording" when none runs, or before the module is filled. Blocks for the
// stop; never on the main thread.
std::expected<void, std::string> stop_recorder_session(const commands::StateRegistry& states);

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

// What the recorder asks of the audio, HUD and replay subsystem above it:
// the frame around the recorded area, the HUD beside a standby's area, a
// session's begin and end, the system sound opened ahead of a recording
// ("standby", "countdown") and let go when none follows, and a replay save
// under way at exit. That subsystem's module manages the record, filled;
// until then (and in a program without it) a question answers none and a
// request does nothing. Any thread; each returns at once except the wait,
// which blocks up to `bound` and says whether the save is done.
struct RecorderPeerSeams {
    std::function<void(const platform::ScreenRect& area)> show_frame;
    std::function<void(const platform::ScreenRect& area)> show_adjustable_frame;
    std::function<void()> hide_frame;
    // The region the last finished drag of the adjustable frame left, once;
    // the region shown while a drag is under way. None when empty.
    std::function<std::optional<platform::ScreenRect>()> take_adjusted_frame;
    std::function<std::optional<platform::ScreenRect>()> frame_drag_state;
    std::function<void(const platform::ScreenRect& area)> place_standby_hud;
    std::function<void(const platform::ScreenRect& area)> follow_standby_hud;
    std::function<void()> restore_standby_hud;
    std::function<void()> hide_standby_hud;
    std::function<void(const SessionView& view)> session_began;
    std::function<void(const SessionView& view)> session_ended;
    std::function<void(std::string_view phase)> prewarm_audio;
    std::function<void()> drop_prewarmed_audio;
    std::function<bool()> replay_saving;
    std::function<bool(std::chrono::milliseconds bound)> wait_replay_saved;
};

// The managed record, or null. Any thread.
const RecorderPeerSeams* recorder_peer_seams(const commands::StateRegistry& states);

}
