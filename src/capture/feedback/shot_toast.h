#pragma once

// The shot toast: a small card with the capture's thumbnail that slides in
// at a corner of the work area of the pointer's monitor, in the window
// labelled "shot-toast"; the same window shows hints in a text-card mode.
// Every toast takes the next sequence number, and each later step does
// nothing once a newer toast or a starting capture has moved it on.

#include "capture/feedback/feedback_windows.h"
#include "capture/grab/frame_buffer.h"
#include "capture/feedback/hint_queue.h"
#include "platform/clock.h"
#include "settings/app_settings.h"
#include "shell/window_labels.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::capture {

using shell::shot_toast_label;

shell::WindowDefinition shot_toast_window_definition();

// What the placement knows of the screen when a toast is shown.
struct ToastScreen {
    std::optional<platform::ScreenEdges> pointer_area; // the work area of the monitor nearest the pointer
    std::optional<double> pointer_scale;
    std::optional<platform::ScreenEdges> primary_area;
    std::optional<double> primary_scale;
    std::optional<double> window_scale; // the toast window's own, when no monitor says
    std::int32_t screen_width = 0; // the primary screen, for the last resort
    std::int32_t screen_height = 0;
};

struct ToastPlan {
    platform::ScreenBox box;
    platform::ScreenEdges area; // the area the corner was taken in
    double scale = 1.0;
};

// 300×240 (scaled) with an 8 px margin in `corner` ("bottom-left",
// "top-right", "top-left"; anything else is "bottom-right") of the first
// area it fits in: the pointer's, the primary monitor's, else the screen.
ToastPlan plan_toast(const ToastScreen& screen, std::string_view corner);

// The work area of each monitor: its rectangle within the desktop's work
// area (the whole monitor when they do not meet or none is known).
platform::ScreenEdges monitor_work_area(const platform::ScreenBox& monitor, const std::optional<platform::ScreenBox>& desktop_work_area);

// The `shot-captured` payload of a capture (keys in their fixed order).
std::string shot_payload(std::string_view thumb, std::uint32_t width, std::uint32_t height,
    const std::optional<std::string>& label, const std::optional<std::string>& path, const settings::AppSettings& s);
// The payload of a hint (text-card mode).
std::string hint_payload(std::string_view title, std::string_view body, const settings::AppSettings& s);

// What the toast asks of the program: the settings, the monitors, the
// thumbnail, whether its page listens, and the repairs' busy mark. Called on
// the toast's threads.
class ShotToastHost {
public:
    virtual ~ShotToastHost() = default;
    // The current settings (defaults when none are stored).
    virtual settings::AppSettings settings() = 0;
    // The areas the toast's corner is taken in.
    virtual ToastScreen screen() = 0;
    // The PNG data URL of the image, longer side at most 320 px; empty when
    // it cannot be made.
    virtual std::string thumbnail(const RgbaImage& image) = 0;
    // The page listens for its event.
    virtual bool page_ready() = 0;
    // Runs the warm-up after a hide under the repairs' busy mark, so that no
    // ghost check hides the window it shows off-screen; by default as it is.
    virtual void rebuilding(const std::function<void()>& work) { work(); }
};

struct ShotToastSeams {
    FeedbackWindows* windows = nullptr;
    platform::Clock* clock = nullptr;
    // Starts the toast threads in the feedback's thread group.
    std::function<void(std::function<void()>)> spawn;
    // The group's wait: false once it stopped (empty: the clock's sleep).
    base::Sleeper sleep;
    // Never null.
    std::shared_ptr<ShotToastHost> host;
    HintGate* hints = nullptr;
    std::function<void(std::string_view line)> log; // the diagnostic log
    std::function<void(std::string_view line)> error_line;
};

// Thread-safe.
class ShotToast {
public:
    explicit ShotToast(ShotToastSeams seams);
    ~ShotToast();

    // After a capture: nothing when `feedback_thumbnail` is off; otherwise
    // takes the next number and fills and reveals the window on a thread.
    void show_shot_toast(std::shared_ptr<const RgbaImage> image, std::optional<std::string> label,
        std::optional<std::string> path);
    // A hint in the toast window, on a thread.
    void show_hint(std::string title, std::string body);
    // The page's `hide_shot_toast`: hides the window and warms it again on
    // a thread, ahead of the next toast.
    void hide_shot_toast();
    // Before a grab: every pending toast step becomes stale and a visible
    // toast is hidden, so it never shows in the capture.
    void dismiss_for_capture();
    // Made, painted once off-screen, hidden. Waits at most 4 s for the page
    // to listen, and not at all once the feedback stops. A toast requested
    // or shown meanwhile owns the window: from then on the warm-up leaves it
    // alone, whichever step it is in. One warm-up at a time; another asked
    // for meanwhile does nothing.
    std::expected<void, std::string> prewarm();

    std::uint64_t sequence() const { return m_shared->sequence.load(); }
    bool shown() const { return m_shared->shown.load(); }
    std::optional<platform::ScreenBox> intended() const;

    // The thread bodies, run on the calling thread (tests drive them).
    void shot_toast_thread(std::shared_ptr<const RgbaImage> image, std::optional<std::string> label,
        std::optional<std::string> path, std::uint64_t sequence);
    void hint_toast_thread(std::string title, std::string body, std::uint64_t sequence);
    void place_shot_toast(std::string_view corner, std::uint64_t sequence);

private:
    // A page that is still loading (a window made a moment ago, or a busy
    // machine) would drop the capture's event and leave an empty toast on
    // screen for good, so the event waits for its listener: up to 4 s, then
    // it goes anyway. False when a newer toast took over or the feedback
    // stops meanwhile.
    bool wait_for_page(std::uint64_t sequence);
    void log(std::string_view line) const;
    void spawn(std::function<void()> work) const;
    void recheck(std::uint64_t sequence, platform::ScreenBox box);
    // The warm-up, on behalf of the toast numbered `sequence` or an earlier one.
    std::expected<void, std::string> warm(std::uint64_t sequence);

    struct Shared {
        std::atomic<std::uint64_t> sequence { 0 };
        std::atomic<bool> shown { false };
        std::atomic<bool> warming { false };
        std::mutex reveal_mutex;
        std::mutex state_mutex;
        bool visible = false;
        std::optional<platform::ScreenBox> intended;
    };
    ShotToastSeams m_seams;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}
