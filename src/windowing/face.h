#pragma once

// What peers may call of the windowing: the main window out of a capture's
// picture and back, the helper windows (hide, cloak, park, show on top), the
// heals that repair them and the gate their repairs pass, and the taskbar
// progress of long operations; and the slots the subsystems above it fill
// from their own modules (the recorder's state, the editor's hand-over, the
// heals' hooks). Types that cross: the helper windows' functions and
// places (window_helpers.h), the progress scopes and links
// (shell/taskbar_progress.h) and the small records below. The main-window
// functions look the window up at each call and answer as documented
// before it is managed.

#include "base/threads.h"
#include "commands/state_registry.h"
#include "pixels/rgba_image.h"
#include "shell/taskbar_progress.h"
#include "windowing/window_helpers.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windowing {

// The main window out of the picture for a capture: true when it was shown
// and is now hidden (then restore_main_after_capture brings it back); false,
// touching nothing, when it is minimised or before it is managed; false but
// hidden again when it was in the tray. Any thread: the work runs on the
// main thread, waited for 1.5 s at most (false when it does not answer).
bool hide_main_for_capture(const commands::StateRegistry& states);

// The stricter form for captures that leave a window in the tray alone:
// false, touching nothing, unless the window is marked shown and not
// minimised; otherwise as hide_main_for_capture. Same threads and bound.
bool hide_main_for_capture_when_shown(const commands::StateRegistry& states);

// Shown again as it was before the hide; nothing without one or before the
// window is managed. True when it takes the focus back (the caller then
// leaves the foreground to it). Same threads and bound.
bool restore_main_after_capture(const commands::StateRegistry& states);

// A notice the desktop's notification server did not take, handed to the
// main page's banners (windowing/notice_banners.h); false, dropping it,
// before the module is filled. Any thread; returns at once.
bool show_notice_banner(const commands::StateRegistry& states, std::string title, std::string body);

// What the windowing asks of the recorder, which stands above it: the
// recorder fills it from its own module, once while the modules fill and
// before any start-up step runs. Until then (and for an empty function) no
// session runs, none is the replay buffer and a show simply runs.
struct RecorderWatch {
    // Whether the recorder's session runs (a recording or the replay
    // buffer): the tray's entries and the taskbar's progress. Any thread.
    std::function<bool()> session_running;
    // Whether that session is the replay buffer: the tray's badge. Any thread.
    std::function<bool()> runs_replay;
    // How the main window is shown while a session runs: `show` does the
    // window work; the answer is whether it ran. Main thread.
    std::function<bool(std::string_view label, const std::function<void()>& show)> show_through;
    // As `show_through` for a show the user asked for by name: `show` always runs.
    std::function<void(std::string_view label, const std::function<void()>& show)> show_over;
};
void set_recorder_watch(const commands::StateRegistry& states, RecorderWatch watch);

// The capture dock, looked up at each call; before it is managed every
// question answers false and every request does nothing. Any thread.
//
// Saves an image as a new capture, named from `name` when given; answers
// the path written. Filled by capture, which owns the saving.
using DockSaver = std::function<std::expected<std::string, std::string>(
    const pixels::RgbaImage& image, const std::optional<std::string>& name)>;
void set_dock_saver(const commands::StateRegistry& states, DockSaver saver);
// Hands a dock card's edit file to the image editor: answers the token its
// page opens the file with; `on_held` runs once the editor holds it. Filled
// by image, which owns the editor; unfilled, an edit gets no token.
using DockEditGrant = std::function<std::string(const std::string& path, std::function<void()> on_held)>;
void set_dock_edit_grant(const commands::StateRegistry& states, DockEditGrant grant);
// What the dock's warm-up before its first show asks of capture, which owns
// both: whether a region session is under way (the warm-up waits it out, so
// a capture is never disturbed by the dock), and one on-glass composite of
// the dock's window, true when the window was composited. Worker threads;
// both may block (the composite for up to a second).
struct DockWarmer {
    std::function<bool()> session_recent;
    std::function<bool()> composite_on_glass;
};
void set_dock_warmer(const commands::StateRegistry& states, DockWarmer warmer);
// True when the dock took the capture (the caller then neither saves nor
// copies it); `media_name` names its card.
bool dock_add_capture(const commands::StateRegistry& states, const pixels::RgbaImage& image,
    const std::optional<std::string>& media_name);
bool dock_in_use(const commands::StateRegistry& states);
bool dock_has_items(const commands::StateRegistry& states);
bool dock_placed_visible(const commands::StateRegistry& states);
void show_dock_again(const commands::StateRegistry& states);
// Hides the dock for a region session; true when it was shown.
bool hide_dock_for_session(const commands::StateRegistry& states);
// The card's name a dock edit file was written with (its media label), so
// the edited picture is saved under it; none for any other path.
std::optional<std::string> dock_edit_label(const commands::StateRegistry& states, const std::string& path);

// The edge launcher and the dock off the screen before a grab, waiting
// `settle` when something could still be on the glass; answers the grab's
// hide record as bits (0: launcher hidden, 8: dock hidden). Before the
// launcher is managed only the dock is hidden. Any thread; the window work
// runs on the main thread, 1.5 s at most.
std::uint32_t hide_edge_for_session(const commands::StateRegistry& states, std::chrono::milliseconds settle);
// The launcher shown again after a grab that hid it, its place checked
// 450 ms later; nothing before it is managed. Same threads and bound.
void show_edge_after_grab(const commands::StateRegistry& states);
// After a grab that hid no shown launcher: it may be shown again.
void release_edge_after_grab(const commands::StateRegistry& states);
// Displays, their arrangement or the power state changed: the launcher
// re-woken 1 s later (requests meanwhile join that one), its pointer watch
// restarted and the handle put back at its spot. Nothing while the
// launcher is off or not managed. Any thread; returns at once.
void request_edge_rewake(const commands::StateRegistry& states);
// A display watch's poll: a collapsed handle more than 8 pixels off its
// spot is put back, `reason` naming the caller in the diagnostic log. Any
// thread but the main one; waits for the main thread, 1.5 s at most.
void converge_edge_position(const commands::StateRegistry& states, std::string_view reason);

// The heals of the helper windows: a gate every scheduled repair passes (no
// ghost check while a region session is under way, a rebuilding pass holds
// its busy mark or the idle on-glass refresh runs), the hard heal that
// destroys and remakes a window that stopped painting, the soft heal that
// puts hidden helpers through an unseen show after a display change, and
// the canary that reads the shown launcher's pixels. The windowing makes
// them once capture hands its hooks; before that, and without a shell,
// every request does nothing and every question answers false.
//
// How the owner of a helper window has it rebuilt, registered with
// `register_helper_rebuild`. Each function runs on the pass's worker thread
// (window work goes through the main thread inside it); an empty one does
// nothing.
struct HelperRebuild {
    std::string label;
    // False: the pass passes the window over (an edge launcher switched off).
    std::function<bool()> enabled;
    // Shown and on screen (left edge at -9,999 or right of it) counts as in
    // use, unless the owner says otherwise (the flash is always rebuilt).
    bool shown_counts_as_use = true;
    // A use the window's look does not show (a countdown running, a toast
    // marked shown while parked).
    std::function<bool()> in_use;
    // Held for a reason of its own: the pass skips and defers the window,
    // logging "[hard-heal] '<label>' <text> — skipped this pass".
    std::function<std::optional<std::string>()> held;
    // Before the destruction: what the re-creation must find reset (a
    // page-ready flag, a created flag).
    std::function<void()> prepare;
    // After the window is gone: makes it again. An error text when it could
    // not. A routine that only makes the window on its next use answers
    // `made_on_use` and is not checked.
    std::function<std::expected<void, std::string>()> rebuild;
    bool made_on_use = false;
    // After a successful re-creation: the on-glass step.
    std::function<void()> on_glass;
};
// A second registration of a label replaces the first; nothing before the
// module is filled. Any thread.
void register_helper_rebuild(const commands::StateRegistry& states, HelperRebuild row);
// The registered on-glass step of `label` (the edge launcher's re-wake);
// nothing when it has none. Runs on the caller's thread.
void run_on_glass_step(const commands::StateRegistry& states, std::string_view label);

// What the heals ask of capture, which owns the region session, the overlay
// and the feedback windows, and whose start-up group the exit stops before
// the states go. Every function may be called on any thread.
struct HealHooks {
    // Starts a short named thread in that group.
    std::function<void(std::string_view name, std::function<void()> work)> start;
    base::Sleeper sleep; // false once the group stopped: the thread ends
    std::function<std::uint64_t()> now_ms;
    std::function<bool()> session_recent;
    std::function<void()> prewarm_overlay;
    // The in-use tests of capture's helper windows, for the ghost check.
    std::function<bool()> countdown_active;
    std::function<bool()> flash_recent; // fired less than 3,001 ms ago
    std::function<bool()> shot_toast_visible;
};
// Makes the heals, once, while the modules fill; nothing without a shell.
void start_heals(const commands::StateRegistry& states, HealHooks hooks);
// Whether the clip popup is open, which the soft heal leaves alone; filled
// by clipboard. Unfilled: never open.
void set_clip_popup_open(const commands::StateRegistry& states, std::function<bool()> open);

// The gate. Posts the ghost check (of `label`, or of every helper) unless a
// region session is recent, a pass is busy or the idle refresh runs. Any
// thread; never waits.
void heal_on_main_unless_busy(
    const commands::StateRegistry& states, std::string_view reason, std::optional<std::string_view> label = std::nullopt);
// A thread that, for each pause in order, waits it and then asks for the
// heal above. Any thread; returns at once.
void schedule_heal_steps(const commands::StateRegistry& states, std::string reason,
    std::vector<std::chrono::milliseconds> pauses, std::optional<std::string> label = std::nullopt);
// Runs `work` under the busy mark (taken when free), so that no ghost check
// hides the window it is painting off-screen. Runs `work` also without the
// heals. Worker threads only.
void while_rebuilding_helpers(const commands::StateRegistry& states, const std::function<void()>& work);
// Whether a pass holds the busy mark (after its 120 s stale rule).
bool heal_pass_busy(const commands::StateRegistry& states);
// The idle on-glass refresh claims its running flag, one refresh at a time:
// false when one runs already (or without the heals); `end` gives it back.
bool claim_idle_refresh(const commands::StateRegistry& states);
void end_idle_refresh(const commands::StateRegistry& states);

// The passes. A full hard heal; a soft heal after a display change or a
// wake; one look of the canary. Any thread; returns at once.
void request_hard_heal(const commands::StateRegistry& states);
void request_soft_heal(const commands::StateRegistry& states);
void check_canary(const commands::StateRegistry& states, std::string_view reason);
// A deferred shot toast or clip popup, hidden again: rebuilt 1.2 s later
// unless something holds it. Any thread; returns at once.
void rebuild_when_hidden(const commands::StateRegistry& states, std::string_view label);

// The taskbar progress, looked up at each call: before the module is
// filled a begin answers an empty scope and the requests do nothing. Any
// thread; never a window call on the caller's thread.
shell::ProgressScope taskbar_progress_begin(const commands::StateRegistry& states, std::string_view label);
void ensure_taskbar_sender(const commands::StateRegistry& states, shell::TaskbarPass pass);
void spawn_taskbar_refresh(const commands::StateRegistry& states);
// What an operation holds: a begin and a plain request, each looking the
// progress up when called. `states` must outlive the link.
shell::TaskbarLink taskbar_link(const commands::StateRegistry& states);
// At exit: clears the taskbar once; nothing is applied afterwards.
void shut_down_taskbar_progress(const commands::StateRegistry& states);

}
