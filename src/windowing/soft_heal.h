#pragma once

// The soft heal and the canary. After a display change or a wake a hidden
// helper window can come back unpainted: the soft heal puts each hidden
// helper once through a show and hide the user does not see (cloaked and
// parked off screen), warms the overlay again and hides and shows the
// visible dock in place. One request runs at once and again 8, 30 and 90 s
// later; a run that a capture or a full-screen program holds back retries
// itself 5 s later, three times at most.
//
// The canary reads the pixels of the shown helper windows that ask for it
// (the edge launcher) through the grab layer, which on this desktop sees a
// window's own content: a window that reads black stopped painting, and the
// canary asks for its rebuild through the hard heal's deferred list and
// retry budget. It logs once when black starts and once when it ends.

#include "base/threads.h"
#include "platform/screen_grab.h"
#include "windowing/hard_heal.h"
#include "windowing/heal_gate.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windowing {

// The fraction of near-black pixels (blue, green and red all below 7) in a
// 32-bit BGRA picture of `width` × `height`, sampled on about 4,096 evenly
// spaced pixels; none for an empty picture, one wider or taller than 4,096
// or one whose bytes are fewer than its size needs. Pure.
std::optional<float> near_black_fraction(const std::uint8_t* bgra, std::size_t byte_count, std::uint32_t width,
    std::uint32_t height, std::uint32_t stride);

// Whether any of `above` (windows stacked over a watched window, nearest
// first) overlaps its edges (left, top, right, bottom): the canary cannot
// read a covered window. Empty rectangles cover nothing. Pure.
bool covered_by(const std::array<std::int32_t, 4>& edges, const std::vector<platform::ScreenRect>& above);

// The soft heal's view of the helper windows. Any thread: the shell's
// implementation posts to its main thread.
class SoftHealWindows {
public:
    virtual ~SoftHealWindows() = default;
    virtual bool exists(std::string_view label) = 0;
    virtual bool visible(std::string_view label) = 0;
    // Taken out of the picture; false when it could not be.
    virtual bool cloak(std::string_view label) = 0;
    virtual void uncloak(std::string_view label) = 0;
    virtual void park(std::string_view label) = 0;
    virtual void show(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    // Left, top, right, bottom; none when it cannot be read.
    virtual std::optional<std::array<std::int32_t, 4>> outer_edges(std::string_view label) = 0;
    virtual void emit_to(std::string_view label, std::string_view event) = 0;
};

struct SoftHealSeams {
    std::function<std::uint64_t()> now_ms;
    base::Sleeper sleep;
    std::function<void(std::function<void()>)> spawn;
    std::function<bool()> session_recent;
    std::function<bool()> fullscreen;
    std::function<bool()> clip_popup_open;
    std::function<void()> prewarm_overlay;
    SoftHealWindows* windows = nullptr;
    HealBusy* busy = nullptr;
    // Run 3 s after a run that cycled every window.
    std::function<void(std::string_view reason)> canary;
    std::function<void(std::string_view)> log;
};

inline constexpr std::uint32_t soft_heal_retry_budget = 3;

// Thread-safe; lives as long as the application.
class SoftHeal {
public:
    explicit SoftHeal(SoftHealSeams seams);

    // A display change or a wake: one run now and three later ones.
    void request_after_display_change();
    // One run unless one is in its 1.2 s settle (then coalesced).
    void spawn_watchdog(std::uint32_t attempt);
    // The run's body (tests call it on their thread).
    void watchdog(std::uint32_t attempt);

private:
    void log(std::string_view line) const;
    bool sleep(std::chrono::milliseconds pause) const;
    bool recent() const;
    void retry(std::uint32_t attempt);
    // One cycled window; false when the run must end.
    bool cycle(std::string_view label, std::uint32_t attempt);
    bool dock_in_place(std::uint32_t attempt);

    SoftHealSeams m_seams;
    std::atomic<bool> m_pending { false };
};

// What the canary reads of one window.
struct CanaryReading {
    // Why it could not read; empty when it read.
    std::string standby;
    std::uint8_t standby_code = 0; // 1 session, 2 heal busy, 3 unreadable
    float black = 0;
    std::int32_t left = 0, top = 0;
};

struct CanarySeams {
    std::function<bool()> session_recent;
    HealBusy* busy = nullptr;
    std::function<std::uint64_t()> now_ms;
    // The labels it watches, in order (registered by their owners).
    std::function<std::vector<std::string>()> watched;
    // Reads one window: shown, not covered, its pixels; standby otherwise.
    std::function<CanaryReading(std::string_view label)> read;
    // A black window's rebuild (the hard heal's deferred list and a pass).
    std::function<void(std::string_view label)> rebuild;
    std::function<void(std::string_view)> log;
};

inline constexpr float canary_black_threshold = 0.98f;

// Thread-safe.
class Canary {
public:
    explicit Canary(CanarySeams seams);

    // One look at every watched window; `reason` names the caller.
    void check(std::string_view reason);
    bool black(std::string_view label) const;
    std::uint32_t fails(std::string_view label) const;

private:
    struct State {
        std::string label;
        std::uint8_t standby_code = 0;
        bool black = false;
        std::uint32_t fails = 0;
    };
    State& state_of(std::string_view label);
    void log(std::string_view line) const;

    CanarySeams m_seams;
    mutable std::mutex m_mutex; // around the states, never across a read
    std::vector<State> m_states;
};

}
