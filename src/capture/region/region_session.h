#pragma once

// The region session: the process-wide session clock every capture, hint and
// key-routing component consults, the start with its debounce, the end
// housekeeping, the cancel and the gate through which the app's own pages
// start sessions. Everything that touches windows, settings or other
// subsystems goes through the peers in `RegionSessionSeams`, so the rules
// here run on fakes and an injected clock.

#include "capture/region/frozen_image.h"
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::capture {

// The three stamps of the recency rule, Unix milliseconds (0 = unset).
struct RecencyStamps {
    std::uint64_t started_ms = 0;
    std::uint64_t overlay_visible_ms = 0;
    std::uint64_t now_ms = 0;
};

// True while a session counts as under way: its first 30 s whatever happens,
// afterwards while the overlay was seen visible (at or after the start)
// within the last 3 s. Differences saturate at 0.
bool region_session_recent(const RecencyStamps& stamps);

enum class RegionMode : std::uint8_t {
    image = 0,
    ocr = 1,
    translate = 2,
    scroll = 3,
    video = 4,
};
std::string_view region_mode_name(RegionMode mode);

struct StartFlags {
    bool ocr = false;
    bool translate = false;
    bool scroll = false;
    bool countdown = false;
    bool video = false;
};

// What the freeze thread of one session is handed.
struct FreezeRequest {
    std::uint64_t seq = 0; // region_session_seq after the start raised it
    std::uint64_t generation = 0; // capture_session_gen after the start raised it
    bool freeze = true;
    bool timed = false;
    bool ocr = false;
    bool translate = false;
    bool scroll = false;
    bool video = false;
};

// The timed video start's seconds from the setting: 0 means 3, above 60 means 60.
std::uint32_t clamp_video_timer_secs(std::uint32_t setting);

// The clipboard popup's navigation keys while sessions may run.
enum class KeyRoute : std::uint8_t {
    to_popup = 0,
    swallow = 1,
    not_a_popup_key = 2,
};
struct PopupKeys {
    std::uint8_t registered_mask = 0; // bit i: key index i is a registered popup key
    bool opened_without_activation = false;
    bool open = false;
};

// The overlay window and the freeze window below it, as a session sees them.
class RegionOverlayWindows {
public:
    virtual ~RegionOverlayWindows() = default;
    // Whether the overlay window exists; false when the main thread does not answer. Any thread.
    virtual bool overlay_exists() = 0;
    // Whether it is on the screen. Fails when the window layer cannot answer.
    virtual std::expected<bool, std::string> overlay_visible() = 0;
    // Creates the overlay window unless it exists; worker threads (it waits
    // for the main thread). Fails when no window could be made.
    virtual std::expected<void, std::string> create_overlay() = 0;
    // Hides the overlay (posted to the main thread, no wait).
    virtual void hide_overlay() = 0;
    // Hides the overlay a warm-up or a pass on glass has shown, for the
    // session that takes it over and shows it itself; its outline stays as
    // the session found it (posted to the main thread, no wait).
    virtual void hide_overlay_for_session() = 0;
    // Takes the freeze window off the screen; nothing when there is none.
    virtual void freeze_window_hide() = 0;
    // Composes the overlay on the screen once so its next showing is quick;
    // answers whether it did. Worker threads (it waits on the clock).
    virtual bool refresh_overlay_onglass() = 0;
    // Waits, at most `bound`, until the overlay and the freeze window, whose
    // hides were asked for, are off the screen and what they covered has
    // repainted; false when that could not be seen. Worker threads.
    virtual bool windows_off_glass(std::chrono::milliseconds bound)
    {
        (void)bound;
        return false;
    }
};

// The windows around a session: the main window, the toast and the window
// the user was in. Worker threads.
class RegionDesktop {
public:
    virtual ~RegionDesktop() = default;
    // Takes the main window off the screen for a capture; true when it was
    // shown and is now hidden (then the start waits for it to leave).
    virtual bool hide_main_for_capture() = 0;
    // After a hide: waits until the main window is seen off the screen and
    // what it covered has repainted; false when that could not be seen (the
    // start then waits a fixed pause instead).
    virtual bool main_off_glass() = 0;
    // Shows the main window again when a capture had hidden it; true when it
    // takes the focus back (the focus then stays with it).
    virtual bool restore_main_after_capture() = 0;
    // A toast on the screen would be frozen into the picture.
    virtual void dismiss_toast_for_capture() = 0;
    // Notes the window that has the focus as a session opens, and gives the
    // focus back to it once the session is over.
    virtual void remember_foreground() = 0;
    virtual void restore_foreground() = 0;
};

// The settings a session reads, each read anew on every call. Any thread;
// unreadable settings answer off, 0 and English.
class RegionSessionSettings {
public:
    virtual ~RegionSessionSettings() = default;
    virtual bool region_live_display() = 0;
    virtual bool video_capture_enabled() = 0;
    // The timed video start's seconds as set (clamped by the caller).
    virtual std::uint32_t video_timer_setting() = 0;
    // 0 to 3; 0 refuses region sessions.
    virtual std::uint8_t safe_mode_level() = 0;
    virtual bool ui_english() = 0;
};

// The rest of the capture and the app a session starts, ends and tells.
class RegionSessionHost {
public:
    virtual ~RegionSessionHost() = default;
    // Starts the freeze thread of the new session (it runs detached).
    virtual void start_freeze_thread(FreezeRequest request) = 0;
    // Stops the warm monitor captures a swallowed start leaves unused.
    virtual void end_warm_monitor_grabs() = 0;
    // Lifts the pointer clip; nothing when none is held.
    virtual void release_cursor_clip() = 0;
    // Takes the seam stick's barriers down; nothing when none stand.
    virtual void stop_seam_stick() { }
    // Esc is grabbed for the desktop while a session is recent; the keys
    // re-read that after each start and end.
    virtual void schedule_esc_grab_refresh() = 0;
    // The overlay's keys (Enter, the arrows) taken from the desktop once it
    // shows, and given back after the session's end.
    virtual void take_session_keys() { }
    virtual void release_session_keys() { }
    // Tells the pages; any thread, no wait.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    virtual bool scroll_running() = 0;
    virtual void request_scroll_abort() = 0;
    // A session in scroll mode opens: the scroll capture's status window is
    // made ahead (no wait).
    virtual void prepare_scroll_status() { }
    // ": monitors={n} | [i] (x,y) wxh prim=b | … => region_geometry …", the
    // monitor part of the start's diagnostic line.
    virtual std::string describe_monitors() = 0;
    // Answered when a start fails after the stamp was set: the session is
    // ended and the user told.
    virtual void region_start_failed(std::string_view stage, std::string_view error) = 0;
    // Starts the clip watch of the new session unless one still runs.
    virtual void start_clip_watch() = 0;
};

// What a session is given. A null peer stands for one that does nothing and
// answers its type's default (overlay absent, setting off, safe-mode level 3).
struct RegionSessionSeams {
    std::shared_ptr<RegionOverlayWindows> overlay;
    std::shared_ptr<RegionDesktop> desktop;
    std::shared_ptr<RegionSessionSettings> settings;
    std::shared_ptr<RegionSessionHost> host;
    // The start of a region start thread for a gate (any detached thread);
    // empty: the gate runs the start itself.
    std::function<void(std::function<void()>)> spawn;
    std::function<void(std::string_view line)> log; // the diagnostic log
};

// The video timer a timed video start arms (seconds, 0 = none).
class VideoTimer {
public:
    void arm(std::uint32_t seconds) { m_secs.store(seconds < 1 ? 1 : (seconds > 60 ? 60 : seconds)); }
    void clear() { m_secs.store(0); }
    std::uint32_t armed_secs() const { return m_secs.load(); }

private:
    std::atomic<std::uint32_t> m_secs { 0 };
};

// The process-wide session state and its operations. Thread-safe: every
// field is an atomic, the frozen image has its own lock.
class RegionSessions {
public:
    RegionSessions(platform::Clock& clock, RegionSessionSeams seams);

    // The entry point of every session start. Worker threads only (it waits
    // for window creation). A swallowed start answers success.
    std::expected<void, std::string> start(StartFlags flags);
    // End-of-session housekeeping; each step happens once however many end
    // paths run. A session taken over (the scroll capture, a recording)
    // leaves the main window hidden.
    void restore_after_session();
    // The housekeeping of a session that ended on screen (saved, cancelled,
    // timed out): the main window hidden for it comes back as it was.
    void teardown_session();
    // Ends the session on screen: marks it ended (its late requests are
    // stale), tells the pages, hides the windows, empties the store and runs
    // the housekeeping. With `expected_seq`, only when that session is still
    // the current one, so a late cancel never ends a newer session; answers
    // whether it ended anything.
    bool end_session(std::string_view reason, std::optional<std::uint64_t> expected_seq = std::nullopt);
    // The overlay page's web process ended: the page can neither draw the
    // session nor end it, so the session ends here, and the pointer clip is
    // released even when no session is under way any more. The page has to
    // report ready again before the next session's event is sent.
    void overlay_page_gone();
    // The `cancel_region_capture` command.
    void cancel(std::optional<std::string> reason, std::optional<std::uint64_t> expected_seq = std::nullopt);
    // Whether a request of the current session comes too late: no session,
    // or the current one has already been ended. Logs the stale line.
    bool stale_request(std::string_view name);
    // The overlay is on the screen for a session (not for its warm-up or
    // its on-glass composite); a failed query counts as not.
    bool overlay_visible() const;

    bool recent() const;
    // Whether the session numbered `seq` is still the one running and not
    // being ended: a window step posted for it must not land after its end.
    bool live(std::uint64_t seq) const;
    // Marks the current session as ending, before its windows are hidden.
    void mark_ending() { ending_seq.store(session_seq.load()); }
    // Tells the overlay page its session is over, however it ended (saved,
    // cancelled, handed to a scrolling capture): a page still in the last
    // session takes the next session's event for more of it, and never
    // reports that session's first frame.
    void tell_page_session_ended();
    // The freeze thread of session `seq` has shown or hidden the last window
    // it will (any thread).
    void freeze_settled(std::uint64_t seq);
    // Waits, at most `bound`, until the last session's windows are off the
    // screen: its freeze thread shows nothing more, and the overlay and the
    // freeze window are seen gone. False when that could not be seen in
    // time (the caller then waits its own way). For what reads the screen
    // next, such as a recording of the region. Worker threads.
    bool wait_windows_gone(std::chrono::milliseconds bound);
    KeyRoute route_region_key(std::uint8_t key_index, const PopupKeys& popup) const;

    // The app pages' gate: refuses at safe-mode level 0, otherwise starts
    // the session on a thread of its own and answers at once.
    std::expected<void, std::string> gate(RegionMode mode);
    // The start thread of a gate: the session start of the mode.
    void region_start_thread(RegionMode mode);
    std::expected<void, std::string> start_video_region_session();
    std::expected<void, std::string> start_video_timer_capture();
    std::expected<void, std::string> start_video_capture();

    // Stamped by the session watchdog while the overlay is visible.
    void note_overlay_visible();
    // Puts the composite stamp 180,001 ms into the past (at least 1).
    void mark_composite_stale();

    std::uint64_t now_ms() const;
    platform::Clock& clock() const { return m_clock; }
    const RegionSessionSeams& seams() const { return m_seams; }
    FrozenStore& store() { return m_store; }
    VideoTimer& video_timer() { return m_video_timer; }

    std::atomic<std::uint64_t> started_ms { 0 };
    std::atomic<std::uint64_t> overlay_last_visible_ms { 0 };
    std::atomic<std::uint64_t> last_onglass_composite_ms { 0 };
    std::atomic<std::uint64_t> ended_session_started_ms { 0 };
    std::atomic<std::uint64_t> session_seq { 0 };
    std::atomic<std::uint64_t> ending_seq { 0 };
    std::atomic<std::uint64_t> capture_session_gen { 0 };
    // The last session whose freeze thread settled its windows.
    std::atomic<std::uint64_t> freeze_settled_seq { 0 };
    std::atomic<bool> session_frozen { false };
    std::atomic<bool> session_video { false };
    std::atomic<bool> overlay_ready { false };
    // The overlay is shown by its warm-up, not by a session: it does not
    // count as visible, so a start meanwhile is not taken for a session.
    std::atomic<bool> overlay_warming { false };
    // The same while its on-glass composite shows it for a moment.
    std::atomic<bool> overlay_compositing { false };
    // The start-up's first warm-up of the overlay is over, whichever way.
    std::atomic<bool> overlay_warmed_once { false };

private:
    // The session's stamp, clip, seam stick and Esc let go; whether a
    // session was under way.
    bool release_session();
    // The main window back, or else the focus back where the user was.
    void restore_main_window();
    void log(std::string_view line) const;
    bool overlay_exists() const;

    platform::Clock& m_clock;
    RegionSessionSeams m_seams;
    std::mutex m_settled_mutex;
    std::condition_variable m_settled;
    FrozenStore m_store;
    VideoTimer m_video_timer;
};

}
