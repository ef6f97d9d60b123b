#pragma once

// The clip popup's navigation keys: while the popup is shown without the
// keyboard focus, Enter, the arrows, Tab, Backspace, Page Up/Down and "/"
// are taken on the whole desktop (without modifiers) and each press goes to
// the popup's page, so the user drives it while typing stays with their
// window. `run` brings the registrations into line with the popup's state;
// it also closes such a popup once it sat idle too long or the hotkeys were
// paused. Main thread only, so two runs never interleave.

#include "clipboard/clip_popup_state.h"
#include "platform/global_shortcuts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::clipboard {

// Taken all together or not at all: without them the popup cannot be driven.
inline constexpr std::array<std::string_view, 3> nav_base_keys = { "ArrowUp", "ArrowDown", "Enter" };
// Each taken on its own when free; bit i of the side mask is key i.
inline constexpr std::array<std::string_view, 7> nav_side_keys
    = { "ArrowLeft", "ArrowRight", "Tab", "Backspace", "PageUp", "PageDown", "Slash" };

// A no-activate popup left alone this long closes.
inline constexpr std::uint64_t nav_idle_limit_ms = 45'000;

struct ClipNavSeams {
    platform::GlobalShortcuts* shortcuts = nullptr; // null: nothing is taken
    std::function<std::uint64_t()> now_ms;
    std::function<bool()> pinned;
    // The hotkeys were paused less than 2 minutes ago.
    std::function<bool()> paused;
    // One of the navigation keys is down now.
    std::function<bool()> key_held;
    // The region overlay uses Enter and the arrows itself.
    std::function<bool()> overlay_owns_keys;
    std::function<void()> hide;
    // The popup takes the keyboard focus; its page then gets the keys itself.
    std::function<void()> take_focus;
    // Runs `run(false)` once no navigation key is held.
    std::function<void()> spawn_key_watch;
    std::function<void(std::string_view)> log;
};

class ClipNavKeys {
public:
    ClipNavKeys(ClipPopupState& state, ClipNavSeams seams);

    // `defer_release`: a release while a navigation key is down waits for
    // the key watch, so the key's release does not reach the window behind.
    void run(bool defer_release);
    bool on() const { return m_on.load(); }
    std::uint8_t side_mask() const { return m_side_mask.load(); }
    // The index of `key` among the side keys when this popup holds it, else -1.
    int held_side_key(std::uint32_t key) const;

private:
    bool wanted() const;
    void base_keys(bool wanted);
    void side_keys(bool wanted);
    void log(std::string_view line) const;

    ClipPopupState& m_state;
    ClipNavSeams m_seams;
    std::atomic<bool> m_on { false };
    std::atomic<std::uint8_t> m_side_mask { 0 };
};

// "0b" and the seven bits of `mask`, highest first.
std::string side_mask_text(std::uint8_t mask);

}
