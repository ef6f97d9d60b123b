#pragma once

// The capture module's wiring, in one place: the wings (grab, region,
// feedback, delivery) know nothing of each other's owners, and this step
// joins them to each other and to the running application. The feedback is
// made from the platform and the shell; the delivery contexts from the
// module's state, with the feedback in their seams; the region capture from
// the shell's overlay, the grabs, the freeze window, the settings, the
// pointer clip and the watchdog clock. Only the module (and its tests)
// include this.

#include "base/threads.h"
#include "capture/delivery/capture_output.h"
#include "capture/feedback/countdown.h"
#include "capture/feedback/flash.h"
#include "capture/feedback/hint_queue.h"
#include "capture/feedback/onglass_idle.h"
#include "capture/feedback/shot_toast.h"
#include "capture/feedback/shutter_sound.h"
#include "capture/grab/grab_housekeeping.h"
#include "capture/module.h"
#include "capture/region/region_commands.h"
#include "commands/module.h"
#include "platform/desktop_windows.h"
#include "platform/folders.h"
#include "platform/image_codec.h"
#include "platform/media_sessions.h"
#include "platform/notifications.h"
#include "platform/screen_grab.h"
#include "platform/sound_output.h"
#include "platform/window_manager.h"
#include "platform/window_stack.h"
#include "platform/work_area.h"
#include "settings/settings_effects.h"
#include "windowing/heal_gate.h"

#include <atomic>
#include <memory>

namespace orvane::capture {

// The feedback (feedback_wiring.cpp).

// Managed in the state registry; lives as long as the application.
struct Feedback {
    // Every feedback thread runs in `inputs.jobs` and waits through it; the
    // module's owner stops it and waits for it before the feedback and what
    // it reaches go away. Without a shell the windows are never made;
    // without a window manager no on-glass ritual runs.
    explicit Feedback(const ModuleInputs& inputs);
    std::unique_ptr<FeedbackWindows> windows;
    ShutterSound sound;
    Flash flash;
    HintGate hints;
    ShotToast toast;
    TimedCapture timed;
    // The repairs of the helper windows and the idle on-glass refresh.
    windowing::HealGate heal;
    OnglassIdle idle;

    // Runs a pre-creation under the repair gate's busy mark, so that no ghost
    // check hides the window it is painting off-screen. Worker threads only.
    void while_rebuilding(const std::function<void()>& work);
    // The idle refresh's keeper, on a thread of the group until it stops.
    void start_idle_keeper();
    // Waits while `session_recent` answers true, `bound` at most: a page
    // window made meanwhile loads its page in the one web process that is
    // to paint the session's first frame. Worker threads only; false when
    // the program is ending.
    bool wait_out_region_session(const std::function<bool()>& session_recent, std::chrono::milliseconds bound);
    // The helpers' start-up warm-ups, which show their windows: each of the
    // two start-up steps that run them tells when it is over, whichever way
    // it ends.
    void warm_up_over();
    // Waits until both are over, `bound` at most. Worker threads only; false
    // when the program is ending.
    bool wait_for_warm_ups(std::chrono::milliseconds bound);

private:
    base::TaskGroup& m_jobs;
    platform::Clock& m_clock;
    std::atomic<int> m_warm_ups_left { 2 };
};

// What a capture's delivery and a no-selection capture reach of the feedback.
void wire_feedback(const std::shared_ptr<Feedback>& feedback, DeliverySeams& delivery, NoSelectionSeams& no_selection);
// The capture-begin and capture-settled events, into the hint queue.
CaptureHints::Sink feedback_hint_sink(const std::shared_ptr<Feedback>& feedback);

// The feedback's command bodies, start-up steps and settings effect.
void fill_feedback(commands::ModuleFill& fill, const std::shared_ptr<Feedback>& feedback, commands::StateRegistry& states);

// The deliveries (delivery_wiring.cpp).

struct SaveInputs {
    platform::ScreenGrab& screen;
    platform::Clock& clock;
    commands::StateRegistry& states;
    const platform::Folders* folders = nullptr; // null: nothing is saved
    const settings::SettingsEffects* effects = nullptr; // null: no revision bump
    platform::DesktopWindows* desktop = nullptr; // null: no pointer, no active window
    std::shared_ptr<Feedback> feedback; // null: no flash, sound, toast or hints
    base::TaskGroup* jobs = nullptr; // the deliveries' threads (see DeliveryContext)
    // What smart rename asks: the desktop's windows (other instances of a
    // player) and the playback sessions; null: none.
    platform::WindowStack* windows = nullptr;
    platform::MediaSessions* media_sessions = nullptr;
    platform::WindowManager* window_manager = nullptr; // null: the foreground is never given back
};



std::shared_ptr<CaptureOutput> make_capture_output(const SaveInputs& inputs, std::shared_ptr<ScreenGrabs> grabs);

// Fills capture_full_screen_from_app, capture_last_region and
// capture_last_region_from_launcher.
void fill_save_commands(commands::ModuleFill& fill, std::shared_ptr<CaptureOutput> output);

// The heals of the helper windows (heal_wiring.cpp): the hard heal, the soft
// heal and the canary in the state registry, and the rebuilds of the
// feedback's windows and the overlay registered where the passes find them.
void fill_heals(commands::ModuleFill& fill, const ModuleInputs& inputs, const std::shared_ptr<Feedback>& feedback,
    const std::shared_ptr<RegionCapture>& region);

// The region capture (region_wiring.cpp).

// Needs `in.shell`; the seams hold references to the inputs' services, which
// outlive the returned state. Call on the main thread during start-up.
std::shared_ptr<RegionCapture> make_region_capture(ModuleInputs in, std::shared_ptr<ScreenGrabs> grabs);

}
