#pragma once

// The full-screen recording toggle that the launcher's button runs: the
// replay buffer running ignores the press, a running recording stops,
// otherwise a full-screen recording starts.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::capture {

// The start's failure while no recorder is built.
inline constexpr std::string_view no_recorder = "not available yet: screen recorder";

// The recorder as the toggle drives it, and the tray menu that shows its
// state. Called on the toggle's thread.
class FullscreenRecorder {
public:
    virtual ~FullscreenRecorder() = default;
    // The replay buffer runs; none does until the recorder builds one.
    virtual bool replay_running() { return false; }
    virtual bool recording_active() = 0;
    // Blocks until the recording stopped; fails with the recorder's text.
    virtual std::expected<void, std::string> stop_recording() = 0;
    // Blocks until the recording started; fails with the recorder's text,
    // `no_recorder` while there is none.
    virtual std::expected<void, std::string> start_fullscreen_recording() = 0;
    virtual void refresh_tray_menu() = 0;
};

struct FullscreenRecordingSeams {
    std::function<void(std::string_view line)> error_line; // standard error
    std::function<void(std::string_view line)> log; // the diagnostic log
};

// Blocks for the stop or the start; `source` names the caller in the lines
// ("launcher", "hotkey", "dblkey"). Every outcome is a side effect.
void toggle_fullscreen_recording(
    FullscreenRecorder& recorder, const FullscreenRecordingSeams& seams, std::string_view source);

// The toggle on the recorder of the moment, with its lines and the tray's
// refresh: one for the launcher's button and the hotkey. Managed in the
// state registry by the capture module.
struct FullscreenToggle {
    std::function<void(std::string_view source)> toggle;
};

}
