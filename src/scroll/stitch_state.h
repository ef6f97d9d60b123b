#pragma once

// The state both engines stitch with, and what a capture hands them: the
// region and its target points, the desk, the user's stop requests, the
// log and the progress report. The classic wheel engine's own state is
// `StitchState`, one per capture, named as its per-step log line names it.

#include "commands/layer_state.h"
#include "scroll/capture_geometry.h"
#include "scroll/frame_signatures.h"
#include "scroll/scroll_desk.h"
#include "scroll/scroll_input.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::scroll {

// One capture as the engines see it. Lives on the scroll thread for the
// capture; `progress` reports the phase ("auto" or "manual"), the strip
// count and the stitched height.
struct CaptureRun {
    ScrollDesk& desk;
    const commands::ScrollControls& controls;
    ScrollLog log;
    Region region;
    std::array<ScreenPoint, 4> targets;
    ScreenPoint edge;
    std::function<void(std::string_view phase, std::int32_t count, std::uint32_t height)> progress;
    // `scroll_trim_top`, read once at the capture's start.
    bool trim_top = true;
    // `scroll_start_top`, read afresh just before the classic pre-pass.
    std::function<bool()> start_top;
    // The fast path gave up verifying a jump near the page's end: the
    // pre-pass does not sweep to the end again.
    bool fast_path_bailed_at_bottom = false;
    WheelSteps wheel;

    CaptureRun(ScrollDesk& desk, const commands::ScrollControls& controls, ScrollLog log, Region region)
        : desk(desk)
        , controls(controls)
        , log(std::move(log))
        , region(region)
        , targets(target_points(region))
        , edge(edge_point(region))
        , wheel(desk)
    {
    }
    void report(std::string_view phase, std::int32_t count, std::uint32_t height) const
    {
        if (progress)
            progress(phase, count, height);
    }
};

// How the classic engine ended.
enum class WheelEnding {
    none,
    // Two steps without movement and the waits for more content, or a
    // blank gap that never ended: the page's end.
    bottom,
    // The height, step or time limit.
    cap,
    // The user's Finish.
    finish,
    overshoot,
    failed_grab,
    // The region shows nothing but animation: a single frame.
    dominated,
    // The user's Stop: nothing is kept.
    abort,
    // The first frame could not be grabbed: nothing to deliver.
    no_frame,
};

// Where an accepted shift came from; only the plain search and the mask
// refresh lock the bands, and the tail and snap stitches (like a re-anchor)
// start no watch phase.
enum class ShiftSource {
    none,
    plain,
    mask_refresh,
    sticky_top,
    big_jump,
    tail,
    snap,
    reanchor,
};

inline bool re_anchored(ShiftSource source)
{
    return source == ShiftSource::tail || source == ShiftSource::snap || source == ShiftSource::reanchor;
}

struct StitchState {
    std::uint32_t step = 0;
    std::optional<std::uint32_t> dr;
    std::int32_t notches = 1;
    std::uint32_t fh = 0;
    std::uint32_t ff = 0;
    std::uint32_t cl = 0;
    std::uint32_t cw = 0;
    std::uint32_t os = 0;
    std::uint32_t stall = 0;
    std::uint32_t widx = 0;
    std::optional<std::uint32_t> trial;
    bool locked = false;
    bool f0 = false;
    bool automatic = true;
    std::int32_t div = 1;
    bool fw = false;
    std::uint32_t q = 0;
    std::uint32_t total_h = 0;
    bool posted = true;
    double px_per_notch = 100.0;
    bool has_estimate = false;
    std::uint32_t calibrations = 0;
    double accumulated = 0;
    bool moved_since_input = false;
    bool bands_locked = false;
    bool manual_by_itself = false;
    std::uint32_t retries = 0;
    std::uint32_t stall_waits = 0;
    std::uint32_t blank_episodes = 0;
    bool sub_notch_revert_done = false;
    bool start_at_top = false;
    RowMask mask;
    std::uint32_t animated = 0;
    bool dominated = false;
    // A re-join at the stitched tail asked for after an overshoot.
    bool reanchor = false;
    std::uint32_t reanchor_tries = 0;
    // The fixed side columns' first sighting (left, right) and whether the
    // search is over.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> column_sighting;
    bool columns_done = false;
    std::optional<RgbaImage> columns_snapshot;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    RgbaImage prev;
    RgbaImage last;
    std::vector<RgbaImage> strips;

    std::int32_t strip_count() const { return strips.empty() ? 1 : std::int32_t(strips.size()); }
    std::string_view phase() const { return automatic ? "auto" : "manual"; }
    bool columns_active() const { return cl > 0 || cw < width; }
    std::uint32_t body() const
    {
        std::int64_t body = std::int64_t(height) - fh - ff;
        return std::uint32_t(std::max<std::int64_t>(body, 1));
    }
    std::uint32_t min_rows() const { return std::max<std::uint32_t>(height / 20, 4); }
};

// One step's frames: the new grab, both signatures over the stitched
// columns, and the shift the input should have made.
struct StepFrames {
    RgbaImage next;
    Signature sig_prev;
    Signature sig_next;
    std::optional<double> expected;
    bool input_sent = false;
};

// The outcome of a step's shift search, rescues included.
struct StepShift {
    std::optional<std::uint32_t> shift;
    ShiftSource source = ShiftSource::none;
};

}
