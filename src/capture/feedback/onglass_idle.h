#pragma once

// The idle on-glass refresh: a helper window composed once at start-up can
// lose that composition to a long idle desktop, and then shows its first
// frame late at the next capture. When the last composition is over three
// minutes old and nothing is capturing, the rituals of the overlay, the shot
// toast and the countdown run again, one refresh at a time, on a worker.
// The overlay's full-screen warm-up, which costs a whole screen's paint in
// the page, follows only when its ritual could not compose it.

#include "capture/feedback/onglass_guard.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace orvane::capture {

// The last composition counts as stale once it is this old.
inline constexpr std::uint64_t onglass_stale_ms = 180'000;
// How often the keeper looks whether a refresh is due.
inline constexpr std::chrono::milliseconds onglass_idle_interval { 10'000 };

// What the idle refresh asks of the program: whether anything is
// capturing, the composition's stamp, and the rituals of the overlay and the
// helper windows. Called on the keeper's and the refresh's worker threads.
class OnglassIdleHost {
public:
    virtual ~OnglassIdleHost() = default;
    // The region session's recency rule.
    virtual bool session_recent() = 0;
    // A capture of another kind is under way (countdown, scroll capture, a
    // flash or toast of a capture that just ended); no refresh starts then.
    virtual bool capture_busy() = 0;
    // The last composition of the overlay, Unix ms (0: never).
    virtual std::uint64_t last_composite_ms() = 0;
    // Puts the composition 180,001 ms into the past, so the next region
    // session composes the overlay itself.
    virtual void mark_composite_stale() = 0;
    // The clip popup is open and shown: no refresh, its ritual would show
    // beside it.
    virtual bool clip_popup_held() = 0;

    // One refresh's steps.
    // The overlay's ritual (it stamps the composition itself); true when it
    // composed the window and left it hidden as its warm-up leaves it.
    // Nothing and false when there is no overlay. Blocks for up to about
    // 0.9 s.
    virtual bool refresh_overlay() = 0;
    // The overlay's warm-up, which makes the window when there is none;
    // blocks for about 1.2 s, 4 s at most.
    virtual void prewarm_overlay() = 0;
    virtual bool window_exists(std::string_view label) = 0;
    // A failed query answers false.
    virtual bool window_visible(std::string_view label) = 0;
    // One guard run over the window `label` with the log tag `tag`; see
    // `onglass_guard` for `in_use` and `held`.
    virtual OnglassResult guard(std::string_view label, std::string_view tag, std::function<bool()> in_use,
        std::function<bool()> held)
        = 0;
    virtual bool toast_in_use() = 0;
    // Non-zero while a countdown runs.
    virtual int countdown_active() = 0;
    // The countdown window at its target again (a countdown started while
    // its ritual ran); false when no target is known.
    virtual bool place_countdown() = 0;
};

struct OnglassIdleSeams {
    std::function<std::uint64_t()> now_ms;
    // Starts the refresh on a worker of the feedback's group.
    std::function<void(std::function<void()>)> spawn;
    // Never null.
    std::shared_ptr<OnglassIdleHost> host;
    std::function<void(std::string_view line)> log; // the diagnostic log
    // The repairs' gate the refresh shares with the helper windows' heals:
    // whether a pass holds its busy mark, the refresh's running flag (one
    // refresh at a time: `claim_refresh` answers false while one runs, and
    // none starts without it) and the repair asked for after each refresh.
    std::function<bool()> heal_busy;
    std::function<bool()> claim_refresh;
    std::function<void()> end_refresh;
    std::function<void(std::string_view reason)> heal;
};

// Thread-safe; lives as long as the application.
class OnglassIdle {
public:
    explicit OnglassIdle(OnglassIdleSeams seams);

    // The keeper's periodic look: starts one refresh when the composition is
    // stale and nothing is capturing, and while the clip popup is open logs
    // one deferral line per deferral instead. Any worker thread; never waits.
    void check();
    // The refresh's body (tests run it directly). Worker threads only: each
    // ritual blocks for up to about 0.9 s.
    void refresh();
    // The keeper: `check` every `interval` until `sleep` answers false (the
    // group stopped). Blocks its thread for that long.
    void keep(const base::Sleeper& sleep, std::chrono::milliseconds interval = onglass_idle_interval);

private:
    void log(std::string_view line) const;
    void refresh_toast();
    void refresh_countdown();

    OnglassIdleSeams m_seams;
    std::atomic<bool> m_deferral_logged { false };
};

}
