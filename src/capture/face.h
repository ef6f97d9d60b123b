#pragma once

// What peers may call of capture: the region session's two answers the
// hotkeys need. Types that cross: for text recognition, the region session's
// frozen image (region_text_access.h). The session functions look the
// session up at each call and answer as documented before it is managed.

#include "capture/region_text_access.h"
#include "commands/state_registry.h"
#include "platform/desktop_windows.h"
#include "platform/screen_grab.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <chrono>
#include <string_view>

namespace orvane::capture {

// A region session is under way or ended a moment ago; false before the
// region session is managed. Any thread.
bool region_session_is_recent(const commands::StateRegistry& states);

// Ends the region session under way as the `cancel_region_capture` command
// does, giving `reason` in its log; does nothing when none runs or before it
// is managed. Any thread.
void cancel_region_session(const commands::StateRegistry& states, std::string_view reason);
// Waits, at most `bound`, until the last region session's overlay and
// frozen screen are off the screen (see RegionSessions::wait_windows_gone);
// false when that could not be seen. Worker threads.
bool wait_region_session_gone(const commands::StateRegistry& states, std::chrono::milliseconds bound);

// The countdown dial, for the recorder's own countdown (which ticks it): made
// and shown with `start_payload` as its `countdown-start`, waiting for its
// paint; answers whether a dial is on screen. False before the feedback is
// managed. Worker threads only.
bool show_countdown_dial(const commands::StateRegistry& states, const std::string& start_payload);
// One `countdown-tick` to the dial's page; the dial hidden and parked.
void tick_countdown_dial(const commands::StateRegistry& states, const std::string& tick_payload);
void hide_countdown_dial(const commands::StateRegistry& states);
// The count of countdowns on screen that Esc and the repairs look at; null
// before the feedback is managed.
std::atomic<int>* countdown_count(const commands::StateRegistry& states);

// The short alert beep (the end of a sequence paste), on a thread of its
// own; nothing before the feedback is managed. Any thread; returns at once.
void play_alert_beep(const commands::StateRegistry& states);

// A file manager's window (its desktop or a folder window) is in front and
// the protective features are on (`safe_mode_level` not 0): a popup opened
// now must leave the keyboard focus with it. Any thread.
bool file_manager_in_front(platform::DesktopWindows& desktop, std::uint8_t safe_mode_level);

// A scrolling capture's share of the region session and the grabs (the
// scroll capture calls these). Each looks the capture state up at each call
// and does nothing (false, an error) before it is managed. Any thread; the
// window work goes through the main thread, 1.5 s at most.
//
// Whether `request` of the region session comes too late: no session is
// open, or the open one has ended; the "[stale-confirm]" line is logged then.
// True before the session is managed.
bool region_request_stale(const commands::StateRegistry& states, std::string_view request);
// Takes the session over for a scrolling capture: the frozen image is
// emptied, the freeze window and the overlay go, and the overlay's watchdog
// stands down. The session itself (pointer clip, hidden launcher, Esc) stays
// until `release_region_session`.
void take_region_session_for_scroll(const commands::StateRegistry& states);
// The session's end housekeeping: the pointer clip and the seam stick
// released, Esc given back, the foreground returned to the window the user
// was in. Each step happens once however many end paths run.
void release_region_session(const commands::StateRegistry& states);
// Shows the main window again when a capture had hidden it; otherwise gives
// the foreground back to the window the user was in before the session.
void restore_main_after_capture(const commands::StateRegistry& states);
// The pixels of a screen rectangle, this program's windows kept out of the
// picture; fewer when the rectangle reaches beyond the screens.
std::expected<pixels::RgbaImage, std::string> grab_screen_rect(
    const commands::StateRegistry& states, const platform::ScreenRect& rect);
// The union of all monitors, whose top-left corner is where the overlay
// window's (0, 0) lies; none without a monitor.
std::optional<platform::ScreenRect> monitors_union(platform::ScreenGrab& screen);
// A finished scrolling capture ("scroll") through the delivery every
// capture ends in; returns once it is saved. Worker threads.
void deliver_scroll_capture(const commands::StateRegistry& states, pixels::RgbaImage image);
// Puts back what `windowing::hide_edge_for_session` took off the screen
// (its answer's bits): the launcher, the dock.
void restore_after_edge_hide(const commands::StateRegistry& states, std::uint32_t hidden);

// The full-screen recording toggle of the launcher's button, for the hotkey
// (`source` "hotkey" in its lines): while the replay buffer runs the press is
// ignored, a running recording stops, otherwise a full-screen recording of
// the monitor under the pointer starts. Blocks for the stop or the start;
// nothing before the module is filled. Worker threads only.
void toggle_fullscreen_recording(const commands::StateRegistry& states, std::string_view source);

// Takes the armed video timer of a timed recording start: its seconds, or 0
// when none is armed. Disarms it. Any thread.
std::uint32_t take_video_timer(const commands::StateRegistry& states);
void clear_video_timer(const commands::StateRegistry& states);

// What capture asks of the subsystems above it. Capture's module makes the
// record; each owner fills its members from its own module, which is filled
// after capture's, and an empty member does nothing. Filled while the modules
// are filled, read from then on.
struct CapturePeerSeams {
    // The scroll capture's status window, made ahead of a region session in
    // scroll mode. Any thread; returns at once.
    std::function<void()> prepare_scroll_status;
    // The recorder, for the launcher's full-screen toggle: whether a
    // recording is under way as the start gates see it; its stop and the
    // full-screen start on the monitor under the pointer, each blocking until
    // done and failing with the recorder's text. Worker threads.
    std::function<bool()> recording_active;
    std::function<std::expected<void, std::string>()> stop_recording;
    std::function<std::expected<void, std::string>()> start_fullscreen_recording;
    // The clipboard history: a delivered capture put on the clipboard as the
    // program's own (`kind` names the capture: "full", "win", "region", ...),
    // any thread, returns at once; the clip popup's window made ahead out of
    // sight, from a start-up thread, within about 4 s.
    std::function<void(std::shared_ptr<const pixels::RgbaImage> image, std::string_view kind)> copy_capture_image;
    std::function<void()> prewarm_clip_popup;
};

// The record to fill; null before capture's module is filled. Any thread.
CapturePeerSeams* capture_peer_seams(const commands::StateRegistry& states);

}
