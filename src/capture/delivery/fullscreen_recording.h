#pragma once

// The full-screen recording toggle that the launcher's button runs: the
// replay buffer running ignores the press, a running recording stops,
// otherwise a full-screen recording starts. The recorder fills the seams;
// an empty one answers "no", and a start without the recorder fails.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::capture {

struct FullscreenRecordingSeams {
    std::function<bool()> replay_running;
    std::function<bool()> recording_active;
    std::function<std::expected<void, std::string>()> stop_recording;
    std::function<std::expected<void, std::string>()> start_fullscreen_recording;
    std::function<void()> refresh_tray_menu;
    std::function<void(std::string_view line)> error_line; // standard error
    std::function<void(std::string_view line)> log; // the diagnostic log
};

// The start's failure while no recorder is built.
inline constexpr std::string_view no_recorder = "not available yet: screen recorder";

// Blocks for the stop or the start; `source` names the caller in the lines
// ("launcher", "hotkey", "dblkey"). Every outcome is a side effect.
void toggle_fullscreen_recording(const FullscreenRecordingSeams& seams, std::string_view source);

}
