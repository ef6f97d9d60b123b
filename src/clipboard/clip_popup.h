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

// Where the popup goes, in physical pixels.
struct PopupPlacement {
    double scale = 1.0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    ClipPopupState* state = nullptr;
};

// The popup's rectangle: beside the pointer, right and below it when there
// is room, else on the other side; always inside the work area.
platform::ScreenRect popup_rect_beside(
    platform::DesktopPoint pointer, std::int32_t width, std::int32_t height, const platform::ScreenRect& work_area);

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

struct ClipPopupServices {
    shell::Shell* shell = nullptr;
    platform::DesktopWindows* desktop = nullptr;
    platform::WindowManager* manager = nullptr;
    platform::KeySender* keys = nullptr;
    // Shows the made window at the placement, above the others, rounded and focused.
    std::function<void(const PopupPlacement&)> show;
    // The popup's size in logical pixels (the settings).
    std::function<std::pair<std::int32_t, std::int32_t>()> size;
    std::function<void(std::string_view)> log;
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
    // and shows it beside the pointer.
    std::expected<void, std::string> open();
    // Any thread but the main one. Makes the window and lets its page load
    // off every screen, so the first opening shows a loaded page at once and
    // the window manager knows the window; at most about 4 s. An opening
    // meanwhile keeps it shown.
    void prewarm();
    // Main thread. Hides it; with `focus_back` the window it opened over gets
    // the focus again.
    void close(bool focus_back);
    // After a pick (the entry is on the clipboard): closes the popup unless
    // `keep_open` and, when `paste`, types the paste chord into the window it
    // opened over; a popup kept open takes the focus back after the paste
    // when `refocus`. A copy that keeps the popup open changes nothing else.
    void finish_pick(bool paste, bool keep_open = false, bool refocus = true);
    bool shown() const { return m_state.shown.load(); }
    // Any thread but the main one; see popup_lost_front.
    bool lost_front();
    ClipPopupState& state() { return m_state; }
    // Waits for the paste thread (at exit, in tests).
    void join();

private:
    void hold_front(std::uint64_t popup);
    bool made_window();

    ClipPopupServices m_services;
    ClipPopupState m_state;
    std::atomic<std::uint64_t> m_prior { 0 };
    std::atomic<std::uint64_t> m_window { 0 };
    bool m_made = false;
    std::unique_ptr<std::thread> m_paster;
};

}
