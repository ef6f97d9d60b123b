#pragma once

// Where every capture ends: the dock may take the image; otherwise the screen
// flashes, the shutter sounds, the image is saved into the library, copied to
// the clipboard and shown in the shot toast, and held hint toasts are let go.
// Region captures deliver on a result thread of their own; full-screen,
// window and scroll captures on their caller's thread.

#include "base/threads.h"
#include "library/capture_save.h"
#include "capture/grab/frame_buffer.h"
#include "settings/app_settings.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::capture {

enum class HintEvent {
    none,
    capture_begin,
    capture_settled,
};

// The generation counter that brackets each capture's delivery with a
// capture-begin and a capture-settled hint event, so hint toasts wait while a
// capture is in progress. Any thread.
class CaptureHints {
public:
    using Sink = std::function<void(HintEvent event, std::uint64_t generation)>;
    // `sink` receives the events (the hint toast's queue; empty: dropped).
    explicit CaptureHints(Sink sink = {});
    // Takes the next generation (1, 2, …), sends capture-begin with it and
    // returns it.
    std::uint64_t begin_capture_hint();
    void settle_capture_hint(std::uint64_t generation);
    std::uint64_t hint_generation() const { return m_generation.load(); }

private:
    Sink m_sink;
    std::atomic<std::uint64_t> m_generation = 0;
};

struct ForegroundOwner {
    std::uint64_t window = 0; // 0: none
    std::uint32_t pid = 0; // 0: unknown
};

// What a delivery shows and plays: the flash, the shutter sound and the shot
// toast; the module wires the capture feedback in. Any thread; each call
// only starts its work and returns.
class DeliveryFeedback {
public:
    virtual ~DeliveryFeedback() = default;
    virtual void flash(const settings::AppSettings& settings) = 0;
    virtual void shutter_sound() = 0;
    // `label`: the name the capture was given after the playing media;
    // `path`: the file written, none when the save failed.
    virtual void show_shot_toast(std::shared_ptr<const RgbaImage> image, std::optional<std::string> label,
        std::optional<std::string> path)
        = 0;
};

// The owners a delivery hands its image to. Each empty function does nothing
// (the dock answers "not taken").
struct DeliverySeams {
    // The capture dock takes the image when `capture_dock` is on; filled by the
    // dock's owner (windowing).
    std::function<bool(const RgbaImage& image)> dock_add_capture;
    // Flash, shutter sound and shot toast; null: none of them.
    std::shared_ptr<DeliveryFeedback> feedback;
    // The image on the clipboard, on a thread of its own; filled by the
    // clipboard owner.
    std::function<void(std::shared_ptr<const RgbaImage> image, std::string_view kind)> copy_image_to_clipboard;
    // The window in front and its process, for naming captures after it.
    std::function<ForegroundOwner()> foreground;
    // Lines for the standard output and error streams (the streams when empty).
    std::function<void(std::string_view line)> out_line;
    std::function<void(std::string_view line)> error_line;
    // Where the "[save] …" timings go (standard error when empty).
    std::function<void(std::string_view line)> geom_line;
    // A desktop notification: how a capture that could not be written is
    // told of while the shot toast, which says so itself, is switched off.
    std::function<void(std::string_view title, std::string_view body)> notify;
};

// Small enough to build from the capture module's state; every member
// outlives the deliveries.
struct DeliveryContext {
    library::SaveContext save;
    DeliverySeams seams;
    CaptureHints* hints = nullptr;
    // The window that was in front when the last capture started (0: none).
    std::atomic<std::uint64_t>* source_window = nullptr;
    std::uint32_t own_pid = 0;
    // The group the delivery threads run in, stopped and waited for before
    // what they use goes; null: threads nobody waits for (tests that wait
    // for the delivery themselves).
    base::TaskGroup* jobs = nullptr;
};

// Starts `job` on a thread named `name` in `jobs` (see DeliveryContext);
// the reason when no thread can be made. A stopped group drops the job.
std::expected<void, std::string> start_capture_thread(
    base::TaskGroup* jobs, std::string name, std::function<void()> job);

// The outcome a delivery reports to its caller; the toast got the same.
struct Delivered {
    bool taken_by_dock = false;
    std::optional<std::filesystem::path> path; // the file written, none on failure
};

// The region result: crops `rect` out of `image` (clamped into it, at least
// 1×1), delivers it and settles `generation`. Runs on the calling thread.
Delivered deliver_region(const DeliveryContext& context, std::uint64_t generation, const RgbaImage& image, PixelRect rect);

// Starts deliver_region on the thread "ov-region-result" and returns at once.
// Fails with the system's reason when the thread cannot be started: then
// nothing is saved and the generation is settled here, so no hint waits.
std::expected<void, std::string> start_region_result_thread(
    std::shared_ptr<const DeliveryContext> context, std::uint64_t generation, RgbaImage image, PixelRect rect);

// A full-screen ("full") or window ("win") capture. The file is written on a
// thread of its own while the clipboard copy runs; the toast follows with
// the path written. The caller's thread waits for the save to report it.
Delivered deliver_screen_capture(const DeliveryContext& context, RgbaImage image, std::string_view kind);

// A finished scrolling capture ("scroll"): takes and settles its own
// generation around the delivery.
Delivered deliver_scroll_capture(const DeliveryContext& context, RgbaImage image, std::string_view kind);

}
