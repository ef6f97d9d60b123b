#pragma once

// The two key pollers beside the key observer. The Ctrl poller pairs Ctrl
// taps from the live key state, so a double tap still fires when the
// observer misses events (a client that held the keyboard for a moment, a
// server that dropped raw events). The in-app poller delivers the main
// page's priority shortcuts from the live state while the main window is in
// front, as a second path beside the observer. Both are steps over one
// sample each; the threads that take the samples live in the module and
// sample only while a key or button is held: a sample of nothing held
// changes neither poller twice, so at rest they sleep until the next press.

#include "input/accelerator.h"
#include "input/key_hook.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::input {

inline constexpr auto ctrl_poll_interval = std::chrono::milliseconds(12);
inline constexpr auto inapp_poll_interval = std::chrono::milliseconds(15);

// The presses the key observer reports, which wake the pollers' threads.
// Any thread.
class PressSignal {
public:
    void note_press();
    // Every waiter returns false from now on.
    void stop();
    std::uint64_t presses() const;
    // Waits for a press after the `seen`-th; false once stopped.
    bool wait_after(std::uint64_t seen);
    // Waits `pause` (less when stopped); false once stopped.
    bool pause_for(std::chrono::milliseconds pause);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_presses = 0;
    bool m_stopped = false;
};

// A poller's thread: `sample` every `interval` while it answers that
// something is held; once it answers nothing is, no sample until the next
// press. Returns when `presses` stops.
void run_key_sampling(PressSignal& presses, std::chrono::milliseconds interval, const std::function<bool()>& sample);

// One look at the keyboard for the Ctrl poller.
struct CtrlSample {
    bool ctrl_down = false;
    bool pointer_button = false;
    std::uint32_t other_key = 0; // the first key held that is not Ctrl; 0 for none
};

// What the Ctrl poller asks of the key observer and the double-tap gate.
// Called on the poller's thread, from `step`.
class CtrlTapHost {
public:
    virtual ~CtrlTapHost() = default;
    // The key observer's stamps now; never blocks.
    virtual KeyHook::Stamps stamps() = 0;
    // A pointer button went down: every modifier's pending tap is spoiled.
    virtual void spoil_taps() = 0;
    // A double tap of Ctrl; must not block.
    virtual void fire() = 0;
    // The application in front, for the log; "?" when unknown.
    virtual std::string foreground_app() = 0;
};

class CtrlTapPoller {
public:
    // `log` is the diagnostic log (empty: none); `host` outlives the poller.
    CtrlTapPoller(CtrlTapHost& host, std::function<void(std::string_view)> log);
    void step(const CtrlSample& sample, std::uint64_t now);

private:
    void released(std::uint64_t now);

    CtrlTapHost& m_host;
    std::function<void(std::string_view)> m_log;
    bool m_held = false;
    std::uint64_t m_press_start = 0;
    std::uint64_t m_count_at_start = 0;
    std::uint32_t m_start_key = 0;
    bool m_dirty = false;
    std::uint32_t m_first_dirty = 0;
    std::uint64_t m_last_tap = 0;
    bool m_pointer_was_down = false;
    bool m_unseen_memo = false;
    std::uint64_t m_last_unseen_log = 0;
    std::uint64_t m_last_stuck_log = 0;
    std::uint64_t m_last_dirty_log = 0;
    std::uint64_t m_last_stamp_log = 0;
};

// The samples of the Ctrl poller from the keys held now.
CtrlSample ctrl_sample_of(const std::vector<std::uint32_t>& keys_held, bool pointer_button);

// The key code (as the key observer names keys) of a canonical in-app
// shortcut's key; 0 when it has none.
std::uint32_t inapp_key_code(const CanonicalShortcut& shortcut);

// The in-app poller: which listed combinations went down since the last
// sample, with exactly their modifiers held.
class InappKeyPoller {
public:
    // `front`: the list is not empty and the main window is in front.
    // `mask`: the modifier bits held now. Answers the texts to deliver, in
    // list order, before the debounce.
    std::vector<std::string> step(bool front, const std::vector<CanonicalShortcut>& list, std::uint32_t mask,
        const std::function<bool(std::uint32_t key)>& key_down);

private:
    std::map<std::uint32_t, bool> m_was_down;
};

}
