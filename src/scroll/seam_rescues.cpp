#include "scroll/seam_rescues.h"

#include "scroll/fixed_bands.h"
#include "scroll/pixel_checks.h"
#include "scroll/strips.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace orvane::scroll {

namespace {

    using namespace std::chrono_literals;

    std::optional<std::uint32_t> checked_search(const CaptureRun& run, const StitchState& state,
        const StepFrames& frames, std::uint32_t top, std::optional<double> expected)
    {
        auto found = row_delta(frames.sig_prev, frames.sig_next, top, state.ff, expected, state.mask, run.log);
        return match_pixel_check(found, state.prev, frames.next, frames.sig_prev, frames.sig_next, state.cl, state.cw,
            top, state.ff, state.mask, run.log);
    }

    // The rows the extra header may take: the header, the footer and the
    // extra together at most 60 % of the frame.
    bool extra_fits(const StitchState& state, std::uint32_t extra)
    {
        return double(extra) + state.fh + state.ff <= 0.6 * state.height;
    }

    std::optional<std::uint32_t> mask_refresh(CaptureRun& run, StitchState& state, StepFrames& frames, bool& grabbed)
    {
        run.desk.sleep_for(250ms);
        auto again = run.desk.grab({ run.region.x, run.region.y, std::int32_t(state.width), std::int32_t(state.height) });
        if (!again)
            return std::nullopt;
        grabbed = true;
        state.mask = animation_mask(row_signature(frames.next), row_signature(*again));
        state.animated = masked_count(state.mask);
        frames.next = std::move(*again);
        frames.sig_next = row_signature(frames.next, state.cl, state.cw);
        state.last = frames.next;
        auto found = checked_search(run, state, frames, state.fh, frames.expected);
        run.log.to_both(fmt::format("[scroll] mask refresh {} ({}/{} rows animated)", found ? "RESCUED" : "still None",
            state.animated, state.height));
        return found;
    }

    std::optional<std::uint32_t> sticky_top(CaptureRun& run, StitchState& state, StepFrames& frames)
    {
        double expected = frames.expected.value_or(100.0);
        std::optional<std::uint32_t> earlier;
        for (std::uint32_t extra : { 40u, 80u, 120u, 200u }) {
            if (!extra_fits(state, extra))
                break;
            auto found = checked_search(run, state, frames, state.fh + extra, frames.expected);
            if (!found || *found == 0)
                continue;
            std::uint32_t d = *found;
            bool agrees = d >= 60 && earlier && (d > *earlier ? d - *earlier : *earlier - d) <= 4;
            bool plausible = d >= 0.4 * expected && d <= 1.6 * expected + 60;
            if (agrees || plausible) {
                run.log.to_both(fmt::format("[scroll] sticky-top rescue: fh {}(+{}) -> {}", state.fh, extra, shown_option(std::optional<std::uint32_t>(d))));
                return d;
            }
            earlier = d;
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> big_jump(CaptureRun& run, StitchState& state, StepFrames& frames)
    {
        for (std::uint32_t extra : { 0u, 40u, 80u, 120u, 200u }) {
            if (!extra_fits(state, extra))
                break;
            auto found = checked_search(run, state, frames, state.fh + extra, std::nullopt);
            if (found && *found >= 60 && std::int64_t(*found) < std::int64_t(state.height) - state.fh - state.ff) {
                run.log.to_both(fmt::format("[scroll] big-jump rescue: unbounded search (fh+{}) -> {}", extra, *found));
                return found;
            }
        }
        return std::nullopt;
    }

    bool turned_over(const StitchState& state, const StepFrames& frames)
    {
        if (frames.sig_prev.size() != frames.sig_next.size() || !state.f0 || state.animated >= state.min_rows())
            return false;
        std::int64_t bottom = std::int64_t(frames.sig_prev.size()) - state.ff;
        std::int64_t band = bottom - state.fh;
        if (band < 40)
            return false;
        std::int64_t changed = 0;
        for (std::int64_t r = state.fh; r < bottom; ++r)
            if (std::abs(frames.sig_prev[std::size_t(r)] - frames.sig_next[std::size_t(r)]) >= changed_row_threshold)
                ++changed;
        double body = double(state.height) - state.fh - state.ff;
        return 2 * changed >= band && frames.expected.value_or(0.0) < 0.9 * body;
    }

    void late_fixed_footer(CaptureRun& run, StitchState& state, const StepFrames& frames)
    {
        std::uint32_t candidate = fixed_footer_rows(frames.sig_prev, frames.sig_next, state.mask);
        std::uint32_t confirmed
            = fixed_bottom_px_check(state.prev, frames.next, state.cl, state.cw, state.ff, candidate, run.log);
        if (confirmed <= state.ff)
            return;
        std::uint64_t removed = trim_strip_bottoms(state.strips, confirmed - state.ff);
        state.total_h = std::uint32_t(stacked_height(state.strips));
        state.ff = confirmed;
        run.log.to_both(fmt::format("[scroll] late fixed-bottom adopted ff={} (turnover evidence; trimmed {}px across {} strips)",
            state.ff, removed, state.strips.size()));
    }

    StepShift turnover(CaptureRun& run, StitchState& state, StepFrames& frames)
    {
        late_fixed_footer(run, state, frames);
        auto tail = tail_new_rows(tail_signature(state.strips), frames.sig_next, state.fh, state.ff, state.mask);
        if (tail && *tail > 0) {
            run.log.to_both(fmt::format("[scroll] seam-stitch: tail matched, {} new rows", *tail));
            return { *tail, ShiftSource::tail };
        }
        if (tail) {
            run.log.to_log("[scroll] seam-stitch: tail at bottom edge (nothing new)");
            return { 0u, ShiftSource::tail };
        }
        auto band = std::uint32_t(std::max<std::int64_t>(std::int64_t(state.height) - state.fh - state.ff, 0));
        state.notches = 1;
        run.log.to_both(fmt::format("[scroll] SNAP-stitch seam-verified (band={} anim={} exp={:.0f})", band,
            state.animated, frames.expected.value_or(0.0)));
        return { band, ShiftSource::snap };
    }

    // Scrolls back what a trial's input moved, at `target`, by whole notches.
    void scroll_back(CaptureRun& run, const StitchState& state, ScreenPoint target)
    {
        run.wheel.step(run.edge, state.notches * wheel_notch, state.posted ? WheelMode::posted : WheelMode::input, target);
    }

    void restart_from_fresh_frame(CaptureRun& run, StitchState& state, StepFrames& frames)
    {
        if (auto fresh = run.desk.grab({ run.region.x, run.region.y, std::int32_t(state.width), std::int32_t(state.height) });
            fresh && fresh->width == state.width && fresh->height == state.height) {
            state.prev = std::move(*fresh);
            state.last = state.prev;
        } else {
            state.prev = frames.next;
        }
        state.fh = 0;
        state.ff = 0;
        state.bands_locked = false;
    }

}

std::optional<std::uint32_t> tail_new_rows(
    const Signature& tail, const Signature& frame, std::uint32_t fh, std::uint32_t ff, const RowMask& mask)
{
    std::size_t length = tail.size();
    std::int64_t bottom = std::int64_t(frame.size()) - ff;
    if (length < 40 || bottom - std::int64_t(fh) < std::int64_t(length))
        return std::nullopt;
    std::size_t step = std::max<std::size_t>(length / 128, 1);
    double best = std::numeric_limits<double>::infinity();
    std::int64_t best_offset = -1;
    for (std::int64_t offset = fh; offset <= bottom - std::int64_t(length); ++offset) {
        double sum = 0;
        std::size_t used = 0;
        for (std::size_t k = 0; k < length; k += step) {
            std::size_t row = std::size_t(offset) + k;
            if (masked(mask, row))
                continue;
            sum += std::abs(tail[k] - frame[row]);
            ++used;
        }
        if (used < 12)
            continue;
        if (double mean = sum / double(used); mean < best) {
            best = mean;
            best_offset = offset;
        }
    }
    if (best_offset < 0 || best >= 45.0)
        return std::nullopt;
    return std::uint32_t(bottom - std::int64_t(length) - best_offset);
}

StepShift rescue_chain(CaptureRun& run, StitchState& state, StepFrames& frames)
{
    bool grabbed = false;
    if (auto found = mask_refresh(run, state, frames, grabbed))
        return { found, ShiftSource::mask_refresh };
    if (!grabbed)
        return {};
    if (auto found = sticky_top(run, state, frames))
        return { found, ShiftSource::sticky_top };
    if (auto found = big_jump(run, state, frames))
        return { found, ShiftSource::big_jump };
    if (turned_over(state, frames))
        return turnover(run, state, frames);
    return {};
}

Reanchor reanchor_at_tail(StitchState& state, const StepFrames& frames, std::uint32_t shift, const ScrollLog& log)
{
    auto rows = tail_new_rows(tail_signature(state.strips), frames.sig_next, state.fh, state.ff, state.mask);
    if (!rows) {
        ++state.reanchor_tries;
        log.to_log(fmt::format("[scroll] re-anchor: no seam (try {}); d={} NOT stitched", state.reanchor_tries, shift));
        if (state.reanchor_tries >= 9)
            state.reanchor = false;
        return { ReanchorAction::skip, 0 };
    }
    state.reanchor = false;
    if (*rows == 0) {
        log.to_log("[scroll] re-anchor: aligned at tail (resync only)");
        return { ReanchorAction::skip, 0 };
    }
    log.to_log(fmt::format("[scroll] re-anchor: seam found, stitching {} rows (raw d={} discarded)", *rows, shift));
    return { ReanchorAction::stitch, *rows };
}

Retarget retarget(CaptureRun& run, StitchState& state, StepFrames& frames, std::optional<std::uint32_t> shift)
{
    if (state.trial) {
        std::uint32_t centre = *state.trial;
        state.trial.reset();
        std::uint32_t moved = shift.value_or(0);
        if (moved >= 1.4 * centre) {
            run.log.to_both(fmt::format("[scroll] retarget candidate {} kept (band {} > center {})", state.widx, moved, centre));
            state.locked = true;
            return Retarget::none;
        }
        if (moved > 0)
            scroll_back(run, state, run.targets[state.widx]);
        if (state.widx == 3) {
            state.widx = 0;
            state.locked = true;
            run.log.to_both("[scroll] all retargets rejected; reverting to center");
        } else {
            ++state.widx;
            state.trial = centre;
            state.fw = false;
            run.log.to_stderr(fmt::format("[scroll] retarget rejected; trying candidate {}", state.widx));
            run.log.to_log(fmt::format("[scroll] retarget REJECTED (moved={}); trying candidate {}", moved, state.widx));
        }
        restart_from_fresh_frame(run, state, frames);
        return Retarget::step_ends;
    }
    if (!shift || *shift == 0 || state.widx != 0 || !state.automatic || state.f0 || state.locked)
        return Retarget::none;
    double h = state.height;
    bool inner = state.fh >= 0.18 * h && state.ff >= 0.18 * h && double(state.height) - state.fh - state.ff <= 0.35 * h;
    if (!inner)
        return Retarget::none;
    scroll_back(run, state, run.targets[0]);
    state.widx = 1;
    state.trial = *shift;
    run.log.to_both(fmt::format("[scroll] center LOOKS_INNER (band {}, header={} footer={}); trialing candidate {}",
        *shift, state.fh, state.ff, 1));
    restart_from_fresh_frame(run, state, frames);
    return Retarget::step_ends;
}

}
