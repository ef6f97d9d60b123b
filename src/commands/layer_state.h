#pragma once

// The process-wide flags and counters through which the commands answered in
// the command layer talk to the threads of other subsystems. One instance is
// made at start and managed in the StateRegistry; every member is a lock-free
// atomic read and written with sequentially consistent ordering.

#include "commands/page_ready.h"

#include <atomic>
#include <cstdint>

namespace orvane::commands {

// What a running scroll capture is asked to do next.
enum class ScrollStop {
    none,
    // End without saving anything; wins over `finish`.
    abort,
    // Stop scrolling and save what has been stitched.
    finish,
};

// The controls of a running scroll capture: the status page's buttons raise
// flags that the capture engine polls.
class ScrollControls {
public:
    // The engine's start: false when a capture already runs ("already running"
    // refusal); otherwise clears both requests.
    bool try_start();
    // The engine's end, however it ends: clears abort, manual done and running,
    // in that order.
    void finish();
    // `scroll_abort` and `cancel_region_capture`: asks a running capture to end
    // without saving; does nothing while none runs.
    void request_abort();
    // `scroll_manual_done`: asks to stop and save. Not guarded: a request while
    // nothing runs is cleared by the next start.
    void request_manual_done();
    // The engine's check before every step and in its waits.
    ScrollStop next_stop() const;

    bool running() const { return m_running.load(); }
    bool abort_requested() const { return m_abort.load(); }
    bool manual_done_requested() const { return m_manual_done.load(); }

private:
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_abort { false };
    std::atomic<bool> m_manual_done { false };
};

// The modifier keys of the last drag-over poll, taken by the next drop.
enum class DropModifier : std::uint8_t {
    none = 0,
    plain = 1,
    ctrl = 2,
    shift = 3,
};

struct CommandLayerState {
    PageReadyFlags page_ready;
    ScrollControls scroll;
    // True while the user keeps the clip popup pinned open; opening and hiding
    // the popup clear it.
    std::atomic<bool> clip_popup_pinned { false };
    std::atomic<DropModifier> drop_modifier { DropModifier::none };
    // When the countdown page last reported a paint, in ms since the epoch; 0 = never.
    std::atomic<std::uint64_t> countdown_painted_ms { 0 };
};

}
