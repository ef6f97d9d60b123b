#pragma once

// The hard heal: a helper window that stopped painting after a display
// change, a compositor restart or a sleep is destroyed and made again through
// the routine that pre-created it. A pass runs on a short thread of its own,
// after a 2.5 s settle that absorbs the requests coming meanwhile; it never
// runs while a region session is recent, a full-screen program is in front
// or the main thread does not answer, and it never destroys a window in use:
// such a window is deferred, and a later pass, the retry chain (three
// retries, 8 s apart) or, for the shot toast and the clip popup, the rebuild
// once it hides takes it up. Every decision is a "[hard-heal]" line in the
// diagnostic log.
//
// The windows' owners register how each is rebuilt (`HelperRebuilds`); the
// pass knows no owner. A re-creation is checked: a window still absent
// afterwards, or one whose routine failed, is logged, counted as skipped and
// kept deferred, so the retry makes it again.

#include "base/threads.h"
#include "shell/window_labels.h"
#include "windowing/face.h"
#include "windowing/heal_gate.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windowing {

// The windows a pass may rebuild, in the order it walks them. The edge
// launcher is not among them: a pass heals it in a step of its own at its end.
inline constexpr std::array<std::string_view, 7> healable_transparent_labels = { shell::overlay_label,
    shell::shot_toast_label, shell::clip_popup_label, shell::dock_label, shell::flash_label, shell::countdown_label,
    shell::scroll_status_label };

// The registration point; managed in the state registry by the windowing
// module. Thread-safe; a second registration of a label replaces the first.
class HelperRebuilds {
public:
    void register_rebuild(HelperRebuild row);
    std::optional<HelperRebuild> find(std::string_view label) const;

private:
    mutable std::mutex m_mutex;
    std::vector<HelperRebuild> m_rows;
};

// The windows as the pass sees and destroys them. Any thread (the shell's
// implementation posts to its main thread and waits).
class HealWindows {
public:
    virtual ~HealWindows() = default;
    virtual bool exists(std::string_view label) = 0;
    // A failed query answers false.
    virtual bool visible(std::string_view label) = 0;
    // The outer left edge; none when it cannot be read (counted on screen).
    virtual std::optional<std::int32_t> left(std::string_view label) = 0;
    // A forced destruction without a close request; failures ignored.
    virtual void destroy(std::string_view label) = 0;
};

struct HardHealSeams {
    std::function<std::uint64_t()> now_ms;
    base::Sleeper sleep; // false: the program stops, the thread ends
    // Starts a short thread (a pass, a wait, a retry).
    std::function<void(std::function<void()>)> spawn;
    std::function<bool()> session_recent;
    // A full-screen program or a presentation in front; empty: never.
    std::function<bool()> fullscreen;
    // The display watch's count of configuration changes.
    std::function<std::uint64_t()> display_generation;
    // Posts an empty task to the main thread and waits for it at most the bound.
    std::function<bool(std::chrono::milliseconds)> ping_main;
    HealWindows* windows = nullptr;
    const HelperRebuilds* rebuilds = nullptr;
    HealBusy* busy = nullptr;
    // The ghost checks after a pass (the reason, the pauses).
    std::function<void(std::string reason, std::vector<std::chrono::milliseconds> pauses)> ghost_checks;
    std::function<void(std::string_view)> log;
};

inline constexpr std::chrono::milliseconds hard_heal_settle { 2500 };
inline constexpr std::chrono::milliseconds hard_heal_retry_pause { 8000 };
inline constexpr std::uint32_t hard_heal_retry_budget = 3;

// Thread-safe; lives as long as the application (its threads hold it).
class HardHeal {
public:
    explicit HardHeal(HardHealSeams seams);

    // A full heal of every window: counted, logged, a pass requested.
    void request();
    // Starts a pass with `attempt` unless one is in its settle (then this
    // request is absorbed by it).
    void spawn_pass(std::uint32_t attempt);
    // A pass that skipped windows: below attempt 3 the next pass 8 s later,
    // at 3 the give-up line.
    void give_up(std::uint32_t attempt);
    // The window `label` could not be healed now.
    void note_deferred(std::string_view label);
    std::vector<std::string> deferred() const;
    bool deferred_contains(std::string_view label) const;
    // A deferred shot toast or clip popup, hidden again: rebuilt 1.2 s later
    // unless a pass runs, a session is recent or it is in use again. One such
    // rebuild at a time; a request meanwhile leaves the label deferred.
    void rebuild_when_hidden(std::string_view label);

    std::uint64_t full_requested() const { return m_full_requested.load(); }
    std::uint64_t full_done() const { return m_full_done.load(); }

    // The pass's body (tests run it on their thread).
    void run_pass(std::uint32_t attempt);

private:
    struct Pass;
    void log(std::string_view line) const;
    std::uint64_t now() const;
    bool sleep(std::chrono::milliseconds pause) const;
    void spawn(std::function<void()> work);
    bool in_use(const HelperRebuild* row, std::string_view label);
    // Destroys the window and looks for it 150 times, 20 ms apart; true once gone.
    bool destroy_and_wait(std::string_view label);
    // The re-creation and its check; an error text when the window is not there.
    std::expected<void, std::string> recreate(const HelperRebuild& row);
    void forget_deferred(std::string_view label);
    bool walk(Pass& pass);
    void edge_step(Pass& pass);
    void wait_for_pass(std::uint32_t attempt);
    void wait_for_session(std::uint32_t attempt);
    void rebuild_hidden(std::string label);

    HardHealSeams m_seams;
    std::atomic<bool> m_pass_pending { false };
    std::atomic<bool> m_rebuild_running { false };
    std::atomic<std::uint64_t> m_full_requested { 0 };
    std::atomic<std::uint64_t> m_full_done { 0 };
    mutable std::mutex m_deferred_mutex;
    std::vector<std::string> m_deferred;
};

// The summary of a pass: "[hard-heal] attempt=N DONE: rebuilt K [a, b]" or
// "nothing rebuilt", with ", S skipped — scheduling retry" when S > 0. Pure.
std::string heal_summary_line(std::uint32_t attempt, const std::vector<std::string>& rebuilt, std::uint32_t skipped);

}
