#pragma once

// The capture feedback in one place: the shutter sound, the flash, the shot
// toast with the hint queue and the timed capture's countdown, made from
// the platform and the shell, and wired into the capture delivery's seams.

#include "capture/delivery/capture_delivery.h"
#include "capture/feedback/countdown.h"
#include "capture/feedback/flash.h"
#include "capture/feedback/hint_queue.h"
#include "capture/delivery/no_selection.h"
#include "capture/feedback/onglass_idle.h"
#include "capture/feedback/shot_toast.h"
#include "capture/feedback/shutter_sound.h"
#include "base/threads.h"
#include "commands/module.h"
#include "platform/desktop_windows.h"
#include "platform/image_codec.h"
#include "platform/notifications.h"
#include "platform/screen_grab.h"
#include "platform/sound_output.h"
#include "platform/work_area.h"
#include "windowing/heal_gate.h"

#include <memory>

namespace orvane::capture {

struct FeedbackInputs {
    platform::Clock& clock;
    commands::StateRegistry& states;
    // Every feedback thread runs in this group and waits through it; its
    // owner stops it and waits for it before the feedback and what it
    // reaches go away.
    base::TaskGroup& jobs;
    // Null (a test's platform): the windows are never made.
    shell::Shell* shell = nullptr;
    platform::SoundOutput* sound = nullptr;
    platform::ScreenGrab* screen = nullptr;
    platform::DesktopWindows* desktop = nullptr;
    platform::WorkArea* work_area = nullptr;
    const platform::ImageCodec* codec = nullptr;
    platform::Notifications* notifications = nullptr;
    // Cloak, measure and cut the helper windows for their on-glass
    // rituals; without a window manager no ritual runs.
    platform::WindowManager* window_manager = nullptr;
    platform::WindowShape* window_shape = nullptr;
};

// Managed in the state registry; lives as long as the application.
struct Feedback {
    explicit Feedback(const FeedbackInputs& inputs);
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

private:
    base::TaskGroup& m_jobs;
    platform::Clock& m_clock;
};

// What a capture's delivery and a no-selection capture reach of the feedback.
void wire_feedback(const std::shared_ptr<Feedback>& feedback, DeliverySeams& delivery, NoSelectionSeams& no_selection);
// The capture-begin and capture-settled events, into the hint queue.
CaptureHints::Sink feedback_hint_sink(const std::shared_ptr<Feedback>& feedback);

// The feedback's command bodies, start-up steps and settings effect.
void fill_feedback(commands::ModuleFill& fill, const std::shared_ptr<Feedback>& feedback, commands::StateRegistry& states);

}
