#pragma once

// The main window (label "main") as the tray, the commands, the captures and
// second starts show, hide and place it. It is made once at start and never
// destroyed while the program runs: a close request hides it to the tray.
//
// Threads: every member is callable from any thread unless it says "main
// thread"; window work is posted to the main loop, and the delayed steps run
// on short threads of the window's own task group, which `stop` ends.

#include "base/threads.h"
#include "platform/desktop_windows.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "shell/shell.h"
#include "shell/window_labels.h"
#include "windowing/main_placement.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace orvane::windowing {

using shell::main_window_label;

// What the main window reaches. Null members: the step that needs one does
// nothing (tests drive the window without a window manager or monitors).
struct MainWindowInputs {
    shell::Shell* shell = nullptr;
    platform::WindowManager* window_manager = nullptr;
    platform::DesktopWindows* desktop = nullptr;
    platform::ScreenGrab* screens = nullptr;
    // Where "main-window.json" lives; none: nothing is read or saved.
    std::function<std::optional<std::filesystem::path>()> geom_path;
    // The setting `close_to_tray`; unset: true.
    std::function<bool()> close_to_tray;
    // Whether the desktop shows the tray icon now: a close hides the window
    // into the tray only then, and otherwise minimises it, where the user can
    // get it back. Asked on the close's own job thread; unset: it does.
    std::function<bool()> tray_shown;
    // Said at the first close that found no tray, so the user learns why the
    // window was minimised and not hidden; once a run. Unset: only the log.
    std::function<void()> say_no_tray;
    // Diagnostic lines; unset: the diagnostic log.
    std::function<void(std::string_view)> log;
    // Every show of the window passes through here with the show's window
    // work, which it runs or withholds (a recording keeps the window out of
    // its area); whether it ran. Main thread. Unset: the work runs.
    std::function<bool(std::string_view label, const std::function<void()>& show)> show_through;
    // The same for a show the user asked for by name, which a recording
    // never withholds: with no room beside its area the window shows over
    // it. Main thread. Unset: the work runs.
    std::function<void(std::string_view label, const std::function<void()>& show)> show_over_recording;
};

// Why a close minimised the main window rather than hiding it: the desktop
// shows no tray icon to bring it back from. Pure.
struct NoTrayNotice {
    std::string_view title;
    std::string_view body;
};
NoTrayNotice no_tray_notice(bool english);

class MainWindow {
public:
    explicit MainWindow(MainWindowInputs inputs);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Shows, un-minimises and brings it to the front with the focus; marks it
    // shown and records its place.
    void restore();
    // As restore, for a user who asked for the window by name (a second
    // start of the program): it comes even while a recording or the replay
    // buffer would keep it off the recorded area and finds no room beside it.
    void bring_forward();
    // The start-up's show of the window made shown: as restore, unless the
    // user put the window in the tray since it appeared, which stands. During
    // a capture (a region key pressed as the program starts) it waits for the
    // capture's restore, which brings the window forward instead.
    void restore_at_start();
    // Shows it without taking the keyboard focus from the window the user is
    // typing into (the non-quiet start at sign-in); marks it shown.
    void show_without_focus();
    // Hides it to the tray; a capture that ends later does not bring it back.
    void hide_to_tray();
    // Minimised, keeping its taskbar entry to come back by.
    void minimize();
    // Hides the window for the start-up of a start with the desktop; the same
    // flags as hide_to_tray.
    void hide_quietly() { hide_to_tray(); }

    // Out of the picture for a capture. False, touching nothing, when it is
    // minimised; false but hidden again when it was not shown (in the tray).
    // True when it was shown and is now hidden; then `restore_after_capture`
    // brings it back. A second call before the restore keeps the first
    // call's saved state.
    bool hide_for_capture();
    // The stricter form for the captures that leave a window in the tray
    // alone: false, touching nothing, unless it is marked shown and not
    // minimised; otherwise as `hide_for_capture`. Also true when the window
    // does not exist yet, so the restore still clears the mark.
    bool hide_for_capture_when_shown();
    // Shown again as it was before `hide_for_capture`: maximised when it was,
    // and in front with the focus only when it had the focus. Does nothing
    // without a preceding hide. True when it takes the focus back (the
    // caller then leaves the foreground to it).
    bool restore_after_capture();

    // The shell's window events for "main". Main thread.
    shell::WindowEventResponse on_event(shell::WindowEventKind kind);

    // Moves the window to its saved place, or a centre on the pointer's
    // monitor when that one is gone; never shows it. Main thread.
    void place_at_startup();
    // Notes the current place as the last good one and, unless maximised,
    // asks for it to be saved. Main thread.
    void record_place();
    // Starts the lost check 150 ms from now.
    void spawn_position_check(std::string_view via);
    // The start-up record: `record_place` once, 1.5 s from now.
    void spawn_startup_record();

    bool shown() const { return m_shown.load(); }
    shell::Shell* shell() const { return m_in.shell; }
    std::optional<platform::ScreenEdges> last_good_place() const { return m_last_good.load(); }
    // Ends the delayed steps; they may not touch the window after this.
    void stop();

private:
    struct Placement {
        bool maximized = false;
        bool had_focus = false;
    };
    struct Rect {
        platform::ScreenEdges edges;
        bool minimized = false;
    };

    void log(std::string_view line) const;
    std::optional<std::uint64_t> native() const;
    // The outer rectangle and minimised state. Main thread.
    std::optional<Rect> read_rect() const;
    bool exists() const;
    void native_hide();
    // Whether a recording may withhold a show: a show the user asked for
    // by name it may not.
    enum class Recording { keeps_out, gives_way };
    // Runs `show` through `show_through`, or `show_over_recording` when the
    // recording gives way. Main thread.
    bool show_via_gate(const std::function<void()>& show, Recording recording = Recording::keeps_out);
    void restore_on_main(Recording recording = Recording::keeps_out);
    // Before a hidden window is shown again: back to its last good place,
    // where the toolkit would centre it again and the window manager map it
    // where it likes. Main thread.
    void put_back_in_place();
    void position_check(std::string_view via);
    // The close's answer when the desktop has no tray. Any thread.
    void minimize_for_missing_tray();
    // The shared body of the two hides for a capture. Main thread.
    bool hide_for_capture_on_main(bool only_when_shown);
    // The start-up's show left to the restore of the capture under way;
    // true when that capture ended meanwhile and the show is the caller's
    // to do. Main thread.
    bool owe_show_to_capture();
    PlacementScreen placement_screen() const;

    MainWindowInputs m_in;
    std::atomic<bool> m_shown { false };
    std::atomic<bool> m_hidden_for_capture { false };
    // Between a hide for a capture and its restore.
    std::atomic<bool> m_capture_under_way { false };
    // Put in the tray and not shown since. Main thread.
    bool m_in_tray = false;
    std::atomic<bool> m_no_tray_said { false };
    std::mutex m_placement_mutex;
    std::optional<Placement> m_saved_placement;
    LastGoodPlace m_last_good;
    base::TaskGroup m_jobs;
    MainGeomSaver m_saver;
};

}
