#pragma once

// The key observer's decisions. Every key event of the desktop passes
// through `KeyHook::on_event`, which keeps the tap state of the three
// modifier classes, marks Esc during a capture session, answers the Print
// Screen and in-app shortcut checks, and says for each event whether the
// application takes it or passes it on. On X11 an observer cannot swallow a
// key: only the combinations the application takes are grabbed, so "take"
// is honoured where a grab exists and otherwise only recorded. The
// decisions themselves are the same on every desktop. The event path does
// no slow work: everything slow runs behind the seams, which start their
// own threads.

#include "input/double_tap.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::input {

// `now - then` in ms; 0 when the clock went back.
inline std::uint64_t ms_since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

enum class KeyPhase : std::uint8_t { none, down, up };
enum class HookDecision : std::uint8_t { none, pass, take };

struct KeyEvent {
    KeyPhase phase = KeyPhase::none;
    std::uint32_t key = 0; // a key code of key_names.h, or a modifier key's own code
    bool injected = false; // made by a synthetic source (XTest)
};

// Key codes of the modifier keys (left and right share a class).
inline constexpr std::uint32_t key_control_l = 0xffe3, key_control_r = 0xffe4;
inline constexpr std::uint32_t key_shift_l = 0xffe1, key_shift_r = 0xffe2;
inline constexpr std::uint32_t key_alt_l = 0xffe9, key_alt_r = 0xffea;
// The first function key and the keypad's 0, from which F1–F24 and the
// keypad's digits are named.
inline constexpr std::uint32_t key_f1 = 0xffbe;
inline constexpr std::uint32_t key_keypad_0 = 0xffb0;

// The class of a modifier key; nothing for every other key.
std::optional<DoubleTapSlot> modifier_class(std::uint32_t key);

struct HookSeams {
    std::function<std::uint64_t()> now_ms;
    std::function<bool()> busy;        // a region session, scroll capture, standby or countdown wants Esc
    std::function<void()> esc_cancel;  // cancels what Esc should cancel; must not block
    // A Print Screen press with the modifiers held now: true when an action is bound and started.
    std::function<bool(std::uint32_t mask)> printscreen_check;
    std::function<void(DoubleTapSlot)> fire_double_tap;
    std::function<bool()> inapp_listed_any; // the in-app priority set is not empty
    std::function<bool(std::uint32_t mask, std::string_view key)> inapp_match;
    std::function<void()> clip_seq_advance;
    std::function<std::uint32_t()> live_mask; // modifier bits held now
};

class KeyHook {
public:
    explicit KeyHook(HookSeams seams);

    HookDecision on_event(const KeyEvent& event);
    // Esc is down, also when the key was taken from its window: the live
    // state when known, else within 1 s of a taken press still held, else
    // within 250 ms of the last taken press.
    bool esc_key_down(bool live_down) const;
    // The poller's hold on the tap state: a mouse button spoils every press.
    void spoil_all_taps();

    // Stamps the Ctrl poller reads.
    struct Stamps {
        std::uint64_t ctrl_events = 0; // Ctrl presses and releases seen
        std::uint64_t injected_ctrl = 0; // last injected Ctrl press (ms, 0 = never)
        std::uint64_t injected_other = 0; // last injected press of a key that is no modifier
        std::uint64_t physical_not_ctrl = 0; // last physical press of any key but Ctrl
        std::uint64_t last_any = 0; // last event of any key
        std::uint64_t last_ctrl = 0; // last Ctrl event
    };
    std::uint64_t ctrl_event_count() const { return m_ctrl_events.load(); }
    Stamps stamps() const;
    // The clock the stamps are on.
    std::uint64_t now_ms() const { return now(); }

private:
    std::uint64_t now() const { return m_seams.now_ms ? m_seams.now_ms() : 0; }
    HookDecision on_modifier(const KeyEvent& event, DoubleTapSlot slot);
    HookDecision on_other(const KeyEvent& event);

    HookSeams m_seams;
    struct Slot {
        std::atomic<bool> down { false };
        std::atomic<bool> clean { false };
        std::atomic<bool> down_injected { false };
        std::atomic<std::uint64_t> last_tap { 0 };
    };
    std::array<Slot, 3> m_slots;
    std::atomic<std::uint64_t> m_ctrl_events { 0 };
    std::atomic<std::uint64_t> m_injected_ctrl { 0 };
    std::atomic<std::uint64_t> m_injected_other { 0 };
    std::atomic<std::uint64_t> m_physical_not_ctrl { 0 };
    std::atomic<std::uint64_t> m_last_any { 0 };
    std::atomic<std::uint64_t> m_last_ctrl { 0 };
    std::atomic<bool> m_esc_down { false };
    std::atomic<std::uint64_t> m_esc_last { 0 };
    std::atomic<bool> m_printscreen_down { false };
    std::atomic<bool> m_printscreen_taken { false };
    std::atomic<std::uint32_t> m_swallowed { 0 };
};

// The in-app key name of a key: a digit, a lower-case letter, "f1" to "f24"
// or "numpad0" to "numpad9"; empty for every other key.
std::string inapp_key_name(std::uint32_t key);

}
