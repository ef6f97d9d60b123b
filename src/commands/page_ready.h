#pragma once

// Page-ready signals: the pre-created overlay, clip popup, shot toast and HUD
// pages report once they can take events, and the threads that drive those
// windows wait for the report before emitting to them. A flag belongs to the
// window label: it stays true across hides and shows; only code that destroys
// and rebuilds the window sets it back to false.

#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace orvane::commands {

struct PageReadyFlags {
    std::atomic<bool> overlay { false };
    std::atomic<bool> clip_popup { false };
    std::atomic<bool> shot_toast { false };
    std::atomic<bool> video_hud { false };
};

struct ReadyWait {
    std::chrono::milliseconds poll;
    std::chrono::milliseconds timeout;
};

// The grab thread before it emits the frozen image; the warm-ups of the
// overlay, shot toast and clip popup; the HUD warm-up.
inline constexpr ReadyWait grab_ready_wait { std::chrono::milliseconds(15), std::chrono::milliseconds(6000) };
inline constexpr ReadyWait warm_up_ready_wait { std::chrono::milliseconds(15), std::chrono::milliseconds(4000) };
inline constexpr ReadyWait hud_ready_wait { std::chrono::milliseconds(25), std::chrono::milliseconds(4000) };

enum class WaitOutcome {
    none,
    ready,
    timed_out,
};

// Polls `flag` every `wait.poll` until it is true or `wait.timeout` has passed
// on the clock's monotonic time. A flag already true returns at once without
// sleeping. Callers go on after a time-out as if the page were ready. Blocks
// the calling thread; never the main thread.
WaitOutcome wait_until_ready(const std::atomic<bool>& flag, platform::Clock& clock, ReadyWait wait);

}
