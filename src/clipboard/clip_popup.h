#pragma once

// The clip popup: a page window of ours opened beside the pointer, above the
// other windows, over the window the user was in. A pick closes it, gives the
// focus back to that window and, when the entry is to be pasted, types the
// paste chord there once it really has the focus; Esc only gives the focus
// back. Window work on the main thread; the paste waits on a thread of its own.

#include "clipboard/clip_popup_state.h"
#include "platform/desktop_windows.h"
#include "platform/key_sender.h"
#include "platform/window_manager.h"
#include "shell/window_labels.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::shell {
class Shell;
}

namespace orvane::clipboard {

inline constexpr std::string_view popup_label = shell::clip_popup_label;

// The window is wider than its panel by a strip for the page's full-text
// tooltip, on the side away from the pointer (logical pixels).
inline constexpr std::int32_t tooltip_strip = 316;

// Where the popup goes, in physical pixels: the whole window, the panel's
// width inside it and whether the panel sits at its right end (the strip
// left of it).
struct PopupPlacement {
    double scale = 1.0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t panel_width = 0;
    bool placed_left = false;
    bool no_activate = false;
    ClipPopupState* state = nullptr;
};

// The popup beside the pointer: the panel starts at the pointer's x and its
// top at the pointer's y unless a margin of 8 px (scaled) pushes them; near
// the right edge the strip goes left of the panel when that still fits.
// `panel_logical` and `height_logical` are the clamped settings. No work
// area: at the pointer, strip on the right.
PopupPlacement popup_layout(platform::DesktopPoint pointer, const std::optional<platform::ScreenRect>& work_area,
    std::int32_t panel_logical, std::int32_t height_logical, double scale);

// Whether the popup, whose page lost the keyboard focus, should close:
// false while the popup itself (`popup`, 0 when unknown) is still the active
// window, as when the focus only moved inside it. No active window is read
// once more after 100 ms, since the window manager may be between two. Logs
// its finding. Any thread but the main one.
bool popup_lost_front(platform::DesktopWindows& desktop, std::uint64_t popup,
    const std::function<bool(std::chrono::milliseconds)>& sleep, const std::function<void(std::string_view)>& log);

// The paste into the window the popup opened over, as its own thread runs
// it: the target is brought to the front and, once it is the active window
// (30 looks 20 ms apart), gets the paste chord; a target that never comes
// forward gets none and the entry stays on the clipboard. With a popup to
// refocus (a pick that keeps the popup open) the popup is brought back
// afterwards, chord or not. Returns whether the chord went out.
struct PasteSeams {
    std::function<std::uint64_t()> active_window;
    std::function<void(std::uint64_t window)> activate;
    std::function<void(std::uint64_t target)> send_chord;
    std::function<bool(std::chrono::milliseconds)> sleep; // false: the program stops
    std::function<void(std::string_view)> log;
};
bool paste_into_window(const PasteSeams& seams, std::uint64_t target, std::uint64_t refocus_popup);
// The paste of a popup that never took the focus: the chord goes to the
// target only while it is still the active window (35 ms, then 15 ms
// later); otherwise the entry is only copied. The front is never moved.
bool paste_in_place(const PasteSeams& seams, std::uint64_t target);

// Whether a press at `pointer` hits the popup whose window is at `window`:
// its panel or, when one shows, the tooltip's rectangle (logical pixels,
// scaled by `scale`); without a panel outline the whole window counts.
bool press_inside_popup(const platform::ScreenRect& window, platform::DesktopPoint pointer,
    const ClipPopupRoundRegion& panel, const std::optional<platform::ScreenRect>& tip, double scale);

// The popup's answers to the page about its look: the clamped settings.
struct PopupGeometry {
    std::int32_t panel_width = 340;
    std::int32_t height = 480;
    double radius = 10;
    bool tooltip = true;
};

struct ClipPopupServices {
    shell::Shell* shell = nullptr;
    platform::DesktopWindows* desktop = nullptr;
    platform::WindowManager* manager = nullptr;
    platform::KeySender* keys = nullptr;
    // Shows the made window at the placement, above the others, rounded and focused.
    std::function<void(const PopupPlacement&)> show;
    // The popup's look (the settings).
    std::function<PopupGeometry()> geometry;
    // Whether the popup must leave the keyboard focus with the window in front.
    std::function<bool()> no_activate_wanted;
    // An event with its JSON payload to the popup's page.
    std::function<void(std::string_view event, std::string payload)> emit;
    std::function<std::uint64_t()> now_ms;
    // Brings the navigation keys into line with the state once no
    // navigation key is held.
    std::function<void()> key_watch;
    // Esc is taken on the desktop while the popup is shown, and given back after.
    std::function<void()> esc_refresh;
    // The page's resize mode: the popup does not close by itself.
    std::function<bool()> pinned;
    std::function<void()> clear_pinned;
    std::function<void(std::string_view)> log;
    // Offers what the pick put on the clipboard on the primary selection
    // too, before a chord that pastes that one; off the main thread.
    std::function<void()> mirror_to_primary;
    // The page has loaded (it says so once it listens).
    std::function<bool()> page_ready;
    // The wait between two looks at `page_ready`; false when the program stops.
    std::function<bool(std::chrono::milliseconds)> sleep;
    // Runs a short watch on a thread of its own; null: no watch runs.
    std::function<void(std::function<void()>)> spawn;
};

class ClipPopup {
public:
    explicit ClipPopup(ClipPopupServices services);
    ~ClipPopup();

    // Main thread. Notes the window in front, makes the window on first use
    // and shows it beside the pointer on `tab`, without taking the focus
    // when the window in front wants to keep it.
    std::expected<void, std::string> open(std::string_view tab = "history");
    // Any thread but the main one. Makes the window and lets its page load
    // off every screen, so the first opening shows a loaded page at once and
    // the window manager knows the window; at most about 4 s. An opening
    // meanwhile keeps it shown.
    void prewarm();
    // Any thread. Hides it; `reason` names the hand-back in the log. The
    // window it opened over gets the focus back only while one of our
    // windows (or none) is in front: a user who went elsewhere stays there.
    void close(std::string_view reason = "hide");
    // Main thread. A popup shown without the focus takes it (the page needs
    // the keyboard); false when it had it already.
    bool take_focus(std::string_view reason);
    // The outside watch's body: every 30 ms until the popup closes, a
    // button pressed outside the panel (and the tooltip) closes it; a popup
    // without the focus also closes after 45 s without activity or when
    // another application takes the front.
    void outside_watch();
    // The user drags the window: the drift watch stops, and once the button
    // is up the window's shape follows it.
    void note_user_move(std::function<void()> reshape);
    // After a pick (the entry is on the clipboard): closes the popup unless
    // `keep_open` and, when `paste`, types the paste chord into the window it
    // opened over; a popup kept open takes the focus back after the paste
    // when `refocus`. A copy that keeps the popup open changes nothing else.
    void finish_pick(bool paste, bool keep_open = false, bool refocus = true);
    bool shown() const { return m_state.shown.load(); }
    // Any thread but the main one; see popup_lost_front.
    bool lost_front();
    // The shown popup is the window manager's active window. Any thread.
    bool in_front();
    ClipPopupState& state() { return m_state; }
    // Waits for the paste thread (at exit, in tests).
    void join();

private:
    void hold_front(std::uint64_t popup);
    bool made_window();
    bool ours(std::uint64_t window);
    void restore_previous_foreground(std::string_view reason);
    void emit(std::string_view event, std::string payload);
    std::uint64_t now() const { return m_services.now_ms ? m_services.now_ms() : 0; }
    bool pause(std::chrono::milliseconds span) { return !m_services.sleep || m_services.sleep(span); }

    ClipPopupServices m_services;
    ClipPopupState m_state;
    std::atomic<std::uint64_t> m_prior { 0 };
    std::atomic<std::uint64_t> m_window { 0 };
    std::atomic<bool> m_outside_watch { false };
    std::atomic<bool> m_move_watch { false };
    bool m_made = false;
    std::unique_ptr<std::thread> m_paster;
};

}
