#pragma once

// What peers may call of capture: the region session's two answers the
// hotkeys need, and the save of a picture as a new capture that the editor
// shares. Types that cross: the save's context and result (capture_save.h)
// and the capture names with their free-name claim (capture_naming.h); for
// the dock, which writes its cards as captures, the capture file writer
// (capture_file.h); for text recognition, the region session's frozen image
// (region_text_access.h). The session functions look the session up at each
// call and answer as documented before it is managed.

#include "capture/delivery/capture_file.h"
#include "capture/delivery/capture_naming.h"
#include "capture/delivery/capture_save.h"
#include "capture/region_text_access.h"
#include "commands/state_registry.h"
#include "platform/desktop_windows.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::capture {

// A region session is under way or ended a moment ago; false before the
// region session is managed. Any thread.
bool region_session_is_recent(const commands::StateRegistry& states);

// Ends the region session under way as the `cancel_region_capture` command
// does, giving `reason` in its log; does nothing when none runs or before it
// is managed. Any thread.
void cancel_region_session(const commands::StateRegistry& states, std::string_view reason);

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

// Takes the armed video timer of a timed recording start: its seconds, or 0
// when none is armed. Disarms it. Any thread.
std::uint32_t take_video_timer(const commands::StateRegistry& states);
void clear_video_timer(const commands::StateRegistry& states);

}
