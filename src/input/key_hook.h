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
#include <memory>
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

// What the hook asks of the rest of the program. Called on the observer's
// thread from inside the event path, so no call may block. Each default
// answers as when nothing is there: no session wants Esc, no Print Screen
// action and no in-app shortcut is bound, no modifier is held.
class KeyHookHost {
public:
    virtual ~KeyHookHost() = default;
    // A region session, scroll capture, standby or countdown wants Esc.
    virtual bool busy() { return false; }
    // Cancels what Esc should cancel.
    virtual void esc_cancel() { }
    // A Print Screen press with the modifiers held now (as `live_mask` reads
    // them): true when an action is bound and started.
    virtual bool printscreen_check() { return false; }
    virtual void fire_double_tap(DoubleTapSlot slot) { (void)slot; }
    // The in-app priority set is not empty.
    virtual bool inapp_listed_any() { return false; }
    virtual bool inapp_match(std::uint32_t mask, std::string_view key) { return (void)mask, (void)key, false; }
    // Something counts the Ctrl+V presses (the clip popup's sequence); only
    // then is the mask read for a V press and `clip_seq_advance` called.
    virtual bool clip_seq_counting() { return false; }
    virtual void clip_seq_advance() { }
    // Modifier bits held now.
    virtual std::uint32_t live_mask() { return 0; }
};

struct HookSeams {
    std::function<std::uint64_t()> now_ms;
    // Null: the defaults of every call.
    std::shared_ptr<KeyHookHost> host;
};

class KeyHook {
public:
    explicit KeyHook(HookSeams seams);

    HookDecision on_event(const KeyEvent& event);
    // Esc is down, also when the key was taken from its window: the live
    // state when known, else within 250 ms of a press while busy, typed or
    // injected and whoever got it, else within 1 s of a taken press still held.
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
    std::atomic<std::uint64_t> m_esc_pressed { 0 }; // the last press while busy, of any kind
    std::atomic<bool> m_printscreen_down { false };
    std::atomic<bool> m_printscreen_taken { false };
    std::atomic<std::uint32_t> m_swallowed { 0 };
};

// The in-app key name of a key: a digit, a lower-case letter, "f1" to "f24"
// or "numpad0" to "numpad9"; empty for every other key.
std::string inapp_key_name(std::uint32_t key);

}
