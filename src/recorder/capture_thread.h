#pragma once

// The capture thread of a recording: takes frames from its source at the
// recording's frame rate, stamps them in recording time (capture clock minus
// the time spent paused) and hands them to the writer it owns, which encodes
// them on a thread of its own (writing_thread.h). A still screen still gets a
// frame every 500 ms, so players show a steady timeline. At the end it
// finishes the writer.

#include "platform/screen_grab.h"
#include "recorder/capture_init.h"
#include "recorder/frame_overlay.h"
#include "recorder/recording_writer.h"
#include "recorder/window_follow.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane::recorder {

// Where frames come from: one monitor's reader with an optional crop, or
// one window's pixels. Used by the capture thread alone.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame, exactly the recording's size, rows without gaps; waits
    // at most `timeout` for a change and fails with `timeout` without one.
    virtual std::expected<platform::BgraFrame, platform::AcquireError> next(std::chrono::milliseconds timeout) = 0;
    // Hands a frame's bytes back for reuse.
    virtual void recycle(std::vector<std::uint8_t> bytes) { (void)bytes; }
    // Where the last frame's window lies in it (window sources only).
    virtual std::optional<WindowPicture> picture() const { return std::nullopt; }
};

// A monitor's reader cut to `crop` (monitor pixels), or the whole monitor.
// With `follow` active the crop keeps its size and moves to the followed
// area at every frame, blacked out beyond the window's visible part.
// A reader that fails for another reason than a lost monitor is replaced
// by `reopen` (a new connection) before the next frame; when that fails the
// old one is kept for the next try.
using ReaderOpener = std::function<std::expected<std::unique_ptr<platform::MonitorReader>, std::string>()>;
std::unique_ptr<FrameSource> screen_source(std::unique_ptr<platform::MonitorReader> reader,
    std::optional<platform::CropBox> crop, std::shared_ptr<const FollowState> follow = nullptr, ReaderOpener reopen = {});
// One top-level window through `grab`, scaled into width x height with black
// bars when its size changes; follows the window wherever it moves. While
// `minimized` says the window is minimised its pixels cannot be read: the
// source then reports no change, so the last image goes on being repeated.
std::unique_ptr<FrameSource> window_source(platform::ScreenGrab& grab, std::uint64_t window, std::uint32_t width,
    std::uint32_t height, std::function<bool(std::uint64_t)> minimized = {});

// The recording's shared switches, read by the capture thread at every turn.
struct CaptureControl {
    std::atomic<bool> stop { false };
    std::atomic<bool> paused { false };
    // Recording time is the monotonic time since `start` less this.
    std::atomic<std::int64_t> paused_total_us { 0 };
    std::chrono::steady_clock::time_point start;
    // Set once a write error ended the loop (the stop then says why).
    std::atomic<bool> write_failed { false };
    std::atomic<std::uint64_t> frames_written { 0 };
    // The recording time of the first frame handed to the writer, in
    // microseconds; -1 before it.
    std::atomic<std::int64_t> first_frame_us { -1 };
};

// How close two frames may come when the loop catches up after a late
// grab: a video's at 80 % of the frame interval, an animated image's at
// 95 % (its writer lets through at most one frame per 60 ms, the 15 fps of
// an animated WebP less a margin, and would drop one that came sooner).
enum class FramePacing {
    video,
    animation,
};
std::chrono::microseconds frame_gap(std::uint32_t frame_rate, FramePacing pacing);

struct CaptureSummary {
    std::uint64_t frames = 0;
    std::uint64_t write_errors = 0;
    // The writer's finish failed, or the loop ended on write errors.
    std::optional<std::string> error;
    // A GIF or WebP file's whole frames after the finish.
    std::uint64_t frames_kept = 0;
};

// What a capture thread opens before its first frame.
struct OpenedCapture {
    std::unique_ptr<FrameSource> source;
    std::unique_ptr<RecordingWriter> writer;
};
using CaptureOpener = std::function<std::expected<OpenedCapture, std::string>()>;

class CaptureThread {
public:
    // Starts a thread that opens its source and writer through `open` and
    // then captures as below; waits for that opening at most `limits.open`.
    // The opener's error when it fails in time (the thread has ended). When
    // the bound passes, the thread is told to record nothing: if it ends
    // within `limits.wind_down`, "capture init timeout"; otherwise "capture
    // init timeout (still running)" and the thread is left to end on its
    // own, after which `after_abandoned` runs (on that thread). Blocks the
    // caller for at most the two bounds; logs both outcomes.
    static std::expected<std::unique_ptr<CaptureThread>, std::string> start(CaptureOpener open,
        std::shared_ptr<CaptureControl> control, std::uint32_t frame_rate, FramePacing pacing,
        std::unique_ptr<FrameOverlay> overlay, CaptureInitLimits limits = {},
        std::shared_ptr<CaptureInitSlot> slot = nullptr, std::function<void()> after_abandoned = {});

    // Starts the loop on a thread of its own at `frame_rate`. The writer,
    // source and overlay belong to the thread from here on. With an overlay,
    // every frame is drawn over (on a copy) before it is written, and a still
    // picture is sent again at the frame rate while the overlay changes.
    CaptureThread(std::unique_ptr<FrameSource> source, std::unique_ptr<RecordingWriter> writer,
        std::shared_ptr<CaptureControl> control, std::uint32_t frame_rate,
        std::unique_ptr<FrameOverlay> overlay = nullptr, FramePacing pacing = FramePacing::video);
    // Joins when not joined yet (sets the stop switch first).
    ~CaptureThread();
    // Sets the stop switch, waits for the last frame and the writer's finish.
    CaptureSummary stop_and_join();
    // Whether the loop ended by itself (write errors, a lost screen).
    bool ended() const { return m_ended.load(); }

private:
    CaptureThread(CaptureOpener open, std::shared_ptr<CaptureInitSlot> slot, std::shared_ptr<CaptureControl> control,
        std::uint32_t frame_rate, FramePacing pacing, std::unique_ptr<FrameOverlay> overlay);
    // Opens source and writer and tells the slot; false: nothing to record.
    bool open_all(const CaptureOpener& open, CaptureInitSlot* slot);
    void run();

    std::unique_ptr<FrameSource> m_source;
    std::unique_ptr<RecordingWriter> m_writer;
    std::unique_ptr<FrameOverlay> m_overlay;
    std::shared_ptr<CaptureControl> m_control;
    std::uint32_t m_frame_rate;
    FramePacing m_pacing;
    CaptureSummary m_summary;
    std::atomic<bool> m_ended { false };
    std::atomic<bool> m_done { false }; // the thread's body returned
    std::thread m_thread;
};

}
