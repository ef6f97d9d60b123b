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

inline constexpr std::string_view popup_label = "clip-popup";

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
};

class ClipPopup {
public:
    explicit ClipPopup(ClipPopupServices services);
    ~ClipPopup();

    // Main thread. Notes the window in front, makes the window on first use
    // and shows it beside the pointer.
    std::expected<void, std::string> open();
    // Main thread. Hides it; with `focus_back` the window it opened over gets
    // the focus again.
    void close(bool focus_back);
    // After a pick (the entry is on the clipboard): closes the popup and,
    // when `paste`, types the paste chord into the window it opened over.
    void finish_pick(bool paste);
    bool shown() const { return m_state.shown.load(); }
    ClipPopupState& state() { return m_state; }
    // Waits for the paste thread (at exit, in tests).
    void join();

private:
    void paste_into(std::uint64_t target);
    bool made_window();

    ClipPopupServices m_services;
    ClipPopupState m_state;
    std::atomic<std::uint64_t> m_prior { 0 };
    bool m_made = false;
    std::unique_ptr<std::thread> m_paster;
};

}
