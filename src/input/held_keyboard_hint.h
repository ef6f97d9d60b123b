#pragma once

// The hint for keys another program holds. On X11 a window of another user
// does not hide keys from us, but a client holding the keyboard grab (a
// screen locker, a game, a remote-desktop viewer) does: while it holds
// them, neither hotkeys nor double taps arrive. A watch probes every 500 ms;
// when a hold has lasted 4 s it logs it and, unless a skip reason applies,
// tells the user once per program per run and at most twice ever. One pass
// per call; the caller's thread sleeps between passes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::input {

inline constexpr std::uint64_t held_keyboard_dwell_ms = 4'000;
inline constexpr std::uint32_t held_keyboard_hint_limit = 2;

struct HintTexts {
    std::string title;
    std::string body;
};

// The hint's words: `app` holds the keys; `hotkey` (display form, may be
// empty) is what works again once it lets go.
HintTexts held_keyboard_hint_texts(std::string_view app, std::string_view hotkey, bool english);
// "Ctrl+Alt+KeyV" shown as "Ctrl+Alt+V" ("Control" as "Ctrl", "Meta" and
// "Super" as "Win").
std::string display_accelerator(std::string_view accelerator);

// What the held-keyboard watch asks of the key observer, the desktop, the
// region session and the settings. Called on the thread that runs the passes.
class HeldKeyboardHost {
public:
    virtual ~HeldKeyboardHost() = default;
    virtual bool keyboard_held_elsewhere() = 0;
    // Executable name; empty when unknown.
    virtual std::string foreground_app() = 0;
    virtual bool region_session_recent() = 0;
    struct Settings {
        bool enabled = true;
        std::uint32_t shown = 0;
        bool double_tap_assigned = false;
        std::string hotkey; // display form of the first usable accelerator
        bool english = false;
    };
    // Nothing while the settings are not there yet (the pass then decides nothing).
    virtual std::optional<Settings> settings() = 0;
    // In-app toast and desktop notification.
    virtual void show(const HintTexts& texts) = 0;
    // Raises the lifetime count and saves it.
    virtual void count_shown() = 0;
};

struct HintSeams {
    std::function<std::uint64_t()> now_ms;
    std::shared_ptr<HeldKeyboardHost> host; // required
    std::function<void(std::string_view)> diagnostic_log;
};

class HeldKeyboardHint {
public:
    explicit HeldKeyboardHint(HintSeams seams);
    // One thread runs the passes.
    void pass();
    // The programs seen holding the keys (at most 8), for the self-check;
    // any thread.
    std::vector<std::string> seen() const;

private:
    void log(std::string_view line) const;

    HintSeams m_seams;
    bool m_held = false;
    bool m_handled = false;
    std::uint64_t m_since = 0;
    mutable std::mutex m_seen_mutex;
    std::vector<std::string> m_seen;
    std::vector<std::string> m_hinted;
};

}
