#pragma once

// Double taps of a modifier class (Ctrl, Shift, Alt). Several detectors (the
// key observer, the main page, a poller) often report the same double tap;
// one gate lets at most one through per class per 600 ms and starts the
// class's action. Thread-safe.

#include "platform/clock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::input {

enum class DoubleTapSlot : std::uint8_t { ctrl = 0, shift = 1, alt = 2 };
enum class DoubleTapRoute : std::uint8_t { llhook = 0, poller = 1, webview = 2, modhotkey = 3 };

inline constexpr std::uint64_t double_tap_gate_ms = 600;
// Two clean taps pair when their releases are less than this apart.
inline constexpr std::uint64_t double_tap_pair_ms = 551;

std::string_view route_name(DoubleTapRoute route);
// "ctrl", "shift", "alt"; nothing for any other text (case matters).
std::optional<DoubleTapSlot> slot_named(std::string_view name);

struct DoubleTapHooks {
    std::function<bool()> hotkeys_enabled;
    // The slot's action text ("off", "clipboard", ...) and whether the clip
    // popup is on; nothing before the settings are there.
    std::function<std::optional<std::pair<std::string, bool>>(DoubleTapSlot)> action_of;
    // Runs an action text; unknown texts do nothing.
    std::function<void(std::string_view action)> run_action;
    std::function<void(std::string_view)> diagnostic_log;
    // Starts the job on a thread of its own; unset runs it inline (tests).
    std::function<void(std::function<void()>)> spawn;
};

class DoubleTapGate {
public:
    DoubleTapGate(platform::Clock& clock, DoubleTapHooks hooks);

    // The gate; true when this call let the double tap through.
    bool fire(DoubleTapSlot slot, DoubleTapRoute route);
    // The body of the action thread.
    void run(DoubleTapSlot slot, DoubleTapRoute route);

private:
    std::uint64_t now_ms() const;
    void spawn(std::function<void()> job);

    platform::Clock& m_clock;
    DoubleTapHooks m_hooks;
    std::array<std::atomic<std::uint64_t>, 3> m_last_fire {};
    std::atomic<std::uint64_t> m_last_debounce_log { 0 };
};

}
