#pragma once

// The edge launcher: a small page window at one edge or corner of the
// screen, a thin handle while collapsed and a fan of capture actions while
// expanded. This class owns its window (built hidden once, placed and shown
// above the other windows without the focus, taken off the screen for every
// grab), the threads that bring it up (the wake at start and after a save,
// the first show once its page mounted, the mount fallback, the re-wake
// after display changes), the pointer watch that opens it when the pointer
// reaches its spot, its expand and collapse requests, the keeper that closes
// a fan the pointer left and keeps it above ordinary windows, and the
// convergence that puts a misplaced handle back.
//
// Threads: window work runs on the main thread (waited for 1.5 s at most);
// the callers' threads only wait. The wakes, the keeper and the delayed steps
// are jobs of the group given, so the exit's stop ends them.

#include "base/threads.h"
#include "platform/desktop_windows.h"
#include "platform/pointer_presses.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "platform/window_stack.h"
#include "settings/app_settings.h"
#include "shell/shell.h"
#include "windowing/click_ring.h"
#include "windowing/edge_config.h"
#include "windowing/edge_geometry.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::windowing {

// What the launcher asks of its peers; an unset member answers "no".
struct LauncherSeams {
    // A region session is under way or ended a moment ago.
    std::function<bool()> region_session_recent;
    // A recording runs; the recorder keeps helper windows out of it, so the
    // launcher stays hidden meanwhile.
    std::function<bool()> recording_active;
    std::function<bool()> replay_running;
    // The launcher's record button while nothing records: the region
    // session in its video mode (its refusal text on failure).
    std::function<std::expected<void, std::string>()> start_video_region;
    std::function<std::expected<void, std::string>()> stop_recording;
    // The dock off the screen for a grab; true when it was shown.
    std::function<bool()> hide_dock_for_session;
    // A capture's next grab composes the screen afresh.
    std::function<void()> mark_composite_stale;
    // The mouse wheel turned: a modifier pressed and released around it was
    // no clean tap, so the double-tap detection forgets its taps.
    std::function<void()> wheel_turned;
};

using WatchPointer = std::function<std::expected<std::unique_ptr<platform::PointerPresses>, std::string>(
    platform::PointerHandlers)>;

struct EdgeLauncherInputs {
    shell::Shell* shell = nullptr;
    platform::WindowManager* manager = nullptr;
    platform::WindowShape* shape = nullptr;
    platform::WindowStack* windows = nullptr;
    platform::ScreenGrab* screens = nullptr;
    platform::DesktopWindows* desktop = nullptr;
    // The settings as they are now.
    std::function<settings::AppSettings()> settings;
    std::function<void(std::string_view event, std::string payload)> emit;
    LauncherSeams seams;
    WatchPointer watch_pointer;
    // Where the pointer watch records every button press; null: a ring of
    // the launcher's own.
    std::shared_ptr<ClickRing> clicks;
    base::TaskGroup* jobs = nullptr;
    std::function<void(std::string_view)> log;        // the diagnostic log
    std::function<void(std::string_view)> error_line; // the standard error stream
};

// Whether the keeper's next repair of a launcher found below other windows
// is due: at once for the first, then after 2, 4, 8, 16 and from then on
// 32 whole seconds since the last one. Pure.
bool edge_repair_due(std::uint32_t streak, std::optional<std::uint64_t> seconds_since_last);

// The keeper's watch of an expanded launcher: true once the pointer was seen
// off it in three samples in a row; a sample that cannot tell is skipped.
enum class PointerOnLauncher { off, on, unknown };
class CollapseWatch {
public:
    bool sample(PointerOnLauncher where);

private:
    int m_off = 0;
};

// GrabHideRecord's bits, as capture unpacks them.
inline constexpr std::uint32_t edge_hidden_bit = 1u;
inline constexpr std::uint32_t dock_hidden_bit = 1u << 8;

class EdgeLauncher : public std::enable_shared_from_this<EdgeLauncher> {
public:
    explicit EdgeLauncher(EdgeLauncherInputs inputs);
    ~EdgeLauncher();

    // The wake: the pointer watch configured and started, then, with the
    // launcher on, its window built, the keeper started, the handle shown
    // and "edge-config" sent; with it off, the window hidden (kept built).
    void spawn_wake();
    // The page mounted: the first show (hidden, 60 ms, shown) once per process.
    void mark_ready();
    // At start: waits up to 20 s for the page to mount, then rebuilds the
    // window when it never did.
    void spawn_mount_fallback();
    // After display or power changes: one re-wake 1 s later; requests while
    // one is pending are coalesced.
    void request_rewake();
    // The hard heal's re-creation, once the pass destroyed the window: a new
    // window, up to about 4 s for its page to mount, shown collapsed at the
    // configured spot with its configuration, and its place checked 600 ms
    // later. Fails when the window cannot be built. The pass's thread.
    std::expected<void, std::string> heal_rebuild();
    // The pass is about to destroy the window: its page's mount is awaited anew.
    void forget_mount() { m_mounted = false; }

    // The page's expand or collapse; answers the configured position.
    std::string set_expanded(bool expanded);
    // The tooltip's box in page pixels, added to the open fan's outline.
    void set_tip_rect(std::optional<EdgeTipRect> rect);
    // The page's answer to `edge_config`.
    std::string config_text();

    // Before a grab: a shown launcher and dock off the screen; waits
    // `settle_ms` when something could still be on the glass. Answers the
    // GrabHideRecord bits.
    std::uint32_t hide_for_session(std::chrono::milliseconds settle);
    // After a grab that hid it: shown collapsed again, its place checked
    // 450 ms later.
    void show_after_grab();
    // After a grab that had nothing of it to show again: its own steps may
    // show it from now on.
    void release_after_grab();

    // Places and shows the launcher for `position` in the given state; the
    // main thread's work is waited for. Every failure is logged or ignored.
    void show(const std::string& position, bool expanded, bool raise);
    void force_collapse();
    void converge(std::string_view reason);

    // A pointer move from the watch: sends "edge-trigger" once per visit of
    // the zone. Any thread.
    void pointer_moved(std::int32_t x, std::int32_t y);

    bool expanded() const { return m_expanded.load(); }
    // Every button press the pointer watch saw since it first started.
    const ClickRing& clicks() const { return *m_in.clicks; }

private:
    std::expected<void, std::string> build();
    std::expected<void, std::string> build_from_any_thread();
    void rebuild();
    EdgeMonitor monitor();
    // The window's place and size; none without it (or, `shown_only`, while hidden).
    std::optional<platform::ScreenRect> window_rect(bool shown_only);
    std::optional<EdgeTipRect> tip_now();
    void hide_window();
    void apply_region(const std::string& position, bool expanded);
    bool on_top();
    void repair_on_top();
    PointerOnLauncher pointer_on_launcher();
    void configure_hook(bool enabled, const std::string& position);
    void ensure_hook();
    void restart_hook();
    void spawn_keeper();
    void keeper_loop();
    void emit_config();
    void first_show_wake();
    void wake();
    void rewake();
    bool sleep(std::chrono::milliseconds span);
    bool launcher_hidden_now(const settings::AppSettings& record);
    void hold_for_grab();
    void release_grab_hold();
    bool held_by_grab();
    std::string position_now();

    EdgeLauncherInputs m_in;
    std::atomic<bool> m_mounted { false };
    std::atomic<bool> m_first_show_started { false };
    std::atomic<bool> m_rewake_pending { false };
    std::atomic<bool> m_expanded { false };
    std::atomic<bool> m_keeper_started { false };
    std::atomic<bool> m_built { false };

    // The pointer watch and what its moves are tested against.
    std::atomic<bool> m_hook_enabled { false };
    std::atomic<bool> m_hook_suppressed { false };
    std::atomic<bool> m_trigger_latch { false };
    std::mutex m_hook_mutex;
    std::string m_hook_position;
    platform::ScreenRect m_primary { 0, 0, 1920, 1080 };
    std::unique_ptr<platform::PointerPresses> m_watch;
    std::mutex m_watch_mutex;

    // The outline last applied, and the tooltip's box.
    std::mutex m_region_mutex;
    std::string m_region_position;
    std::atomic<bool> m_region_expanded { false };
    std::mutex m_tip_mutex;
    std::optional<EdgeTipRect> m_tip;

    std::chrono::steady_clock::time_point m_keeper_clock;

    // Grabs taking the screen now. While one does, nothing shows the
    // launcher: the page's expand after a click on the fan, a keeper's
    // repair or a wake would put it into the picture. A hold whose release
    // never came ends by itself, so the launcher is never lost for good.
    std::mutex m_grab_mutex;
    int m_grabs_holding = 0;
    std::chrono::steady_clock::time_point m_grab_held_since;
};

}
