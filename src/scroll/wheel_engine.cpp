#include "scroll/wheel_engine.h"

#include "scroll/fixed_bands.h"
#include "scroll/pixel_checks.h"
#include "scroll/seam_rescues.h"
#include "scroll/settle_wait.h"
#include "scroll/strips.h"

#include <fmt/format.h>

#include <cmath>

namespace orvane::scroll {

namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    // Rows that must change between two frames before the page counts as
    // moved, as for the band estimate.
    constexpr std::uint32_t moved_rows = 8;
    // How long a still frame after a turn is watched for the page's late
    // answer, and how often.
    constexpr auto answer_wait = 1000ms;
    constexpr auto answer_look = 50ms;

    class WheelEngine {
    public:
        explicit WheelEngine(CaptureRun& run)
            : m_run(run)
            , m_log(run.log)
        {
        }

        WheelResult run()
        {
            if (m_run.start_top && m_run.start_top())
                pre_pass();
            if (!first_frames())
                return { .ending = WheelEnding::no_frame };
            WheelEnding ending = WheelEnding::none;
            while (ending == WheelEnding::none)
                ending = step();
            return finish(ending);
        }

    private:
        Region grab_region() const
        {
            return { m_run.region.x, m_run.region.y, std::int32_t(m_state.width), std::int32_t(m_state.height) };
        }

        WheelMode mode() const { return m_state.posted ? WheelMode::posted : WheelMode::input; }

        void input_step(int delta)
        {
            m_turn_shift.reset();
            m_state.accumulated = 0;
            m_state.moved_since_input = false;
            m_run.wheel.step(m_run.edge, delta, mode(), m_run.targets[m_state.widx]);
        }
        int down_delta() const { return -(m_state.notches * wheel_notch) / m_state.div; }
        int up_delta() const { return m_state.notches * wheel_notch / m_state.div; }

        void pre_pass()
        {
            auto started = m_run.desk.now();
            if (m_run.desk.bring_to_front(m_run.targets[0]))
                m_run.desk.sleep_for(80ms);
            bool end_moved = false;
            if (m_run.fast_path_bailed_at_bottom) {
                m_run.fast_path_bailed_at_bottom = false;
                m_log.to_log("[scroll] pre-pass sweep: End skipped (fast path bailed at bottom)");
            } else {
                end_moved = key_sweep(m_run.desk, m_run.controls, NavigationKey::end, m_run.region);
            }
            if (m_run.controls.abort_requested())
                return;
            bool home_moved = key_sweep(m_run.desk, m_run.controls, NavigationKey::home, m_run.region);
            m_state.start_at_top = end_moved || home_moved;
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(m_run.desk.now() - started).count();
            m_log.to_both(fmt::format("[scroll] pre-pass sweep: end_moved={} home_moved={} -> start_at_top={} ({}ms)",
                end_moved, home_moved, m_state.start_at_top, took));
        }

        bool first_frames()
        {
            const Region& r = m_run.region;
            auto a = m_run.desk.grab(r);
            if (!a) {
                m_log.to_stderr(fmt::format("[scroll] initial capture failed: {}", a.error()));
                return false;
            }
            if (std::int64_t(a->width) != r.width || std::int64_t(a->height) != r.height)
                m_log.to_both(fmt::format("[scroll] capture clamped: requested {}x{} got {}x{} at ({},{})", r.width,
                    r.height, a->width, a->height, r.x, r.y));
            m_state.width = a->width;
            m_state.height = a->height;
            m_state.cw = a->width;
            m_state.total_h = a->height;
            m_run.desk.sleep_for(250ms);
            auto b = m_run.desk.grab(grab_region());
            RgbaImage second = b && b->width == a->width && b->height == a->height ? std::move(*b) : *a;
            m_state.mask = animation_mask(row_signature(*a), row_signature(second));
            std::uint32_t animated = masked_count(m_state.mask);
            m_state.dominated = m_state.height - animated < 40;
            if (animated > 0)
                m_log.to_stderr(fmt::format("[scroll] animation mask: {}/{} rows animated (dominated={})", animated,
                    m_state.height, m_state.dominated));
            m_state.prev = std::move(second);
            m_state.last = m_state.prev;
            m_clock_start = m_run.desk.now();
            return true;
        }

        bool past_limit(double elapsed_s) const
        {
            if (m_state.total_h > height_cap(std::int32_t(m_state.width)))
                return true;
            if (m_state.automatic)
                return m_state.step > 400 || elapsed_s >= 91.0;
            double limit = m_state.manual_by_itself && !m_state.f0 ? 20.0 : 240.0;
            return elapsed_s >= limit;
        }

        WheelEnding step()
        {
            if (m_state.dominated) {
                m_log.to_stderr("[scroll] region dominated by animation; saving single frame");
                return WheelEnding::dominated;
            }
            if (m_run.controls.abort_requested()) {
                m_log.to_stderr("[scroll] aborted by user");
                return WheelEnding::abort;
            }
            if (m_run.controls.manual_done_requested())
                return WheelEnding::finish;
            ++m_state.step;
            double elapsed = std::chrono::duration<double>(m_run.desk.now() - m_clock_start).count();
            if (past_limit(elapsed)) {
                m_log.to_stderr(fmt::format("[scroll] cap reached (steps={} h={} wall={}s)", m_state.step,
                    m_state.total_h, std::uint64_t(elapsed)));
                return WheelEnding::cap;
            }
            StepFrames frames;
            if (!m_state.automatic) {
                m_run.desk.sleep_for(100ms);
                if (m_state.step % 10 == 0)
                    m_run.report("manual", m_state.strip_count(), m_state.total_h);
            } else if (m_state.fw) {
                m_run.desk.sleep_for(100ms);
            } else {
                input_step(down_delta());
                frames.input_sent = true;
            }

            auto grabbed = m_run.desk.grab(grab_region());
            if (!grabbed) {
                m_log.to_stderr(fmt::format("[scroll] capture failed mid-scroll: {}", grabbed.error()));
                return WheelEnding::failed_grab;
            }
            frames.next = std::move(*grabbed);
            m_state.last = frames.next;
            frames.sig_prev = row_signature(m_state.prev, m_state.cl, m_state.cw);
            frames.sig_next = row_signature(frames.next, m_state.cl, m_state.cw);
            // Rows that animate in place tell nothing of the page's movement.
            std::uint32_t changed = changed_rows(frames.sig_prev, frames.sig_next, m_state.mask);
            if (frames.input_sent && m_state.stall == 0 && changed < moved_rows)
                changed = await_answer(frames, changed);
            if (frames.input_sent && m_state.bands_locked && changed >= moved_rows)
                changed = settle(frames);

            if (changed >= moved_rows && !m_state.bands_locked)
                estimate_bands(m_state, frames, m_log);
            ColumnLook look = changed >= moved_rows && side_columns_open(m_state, frames)
                ? look_for_side_columns(m_state, frames, changed, m_log)
                : ColumnLook { false, sighted_centre(m_state) };
            if (look.confirmed && !m_state.bands_locked)
                estimate_bands(m_state, frames, m_log);
            if (m_state.automatic && frames.input_sent) {
                frames.expected = m_state.notches * m_state.px_per_notch / m_state.div;
                m_turn_shift = frames.expected;
            }

            // Columns seen standing still once are left out of the
            // measurement until the second sighting, which they would pull
            // towards no movement; the strips keep them until it confirms
            // them.
            std::uint32_t mx = look.measure ? look.measure->first : m_state.cl;
            std::uint32_t mw = look.measure ? look.measure->second : m_state.cw;
            Signature measured_prev = look.measure ? row_signature(m_state.prev, mx, mw) : Signature {};
            Signature measured_next = look.measure ? row_signature(frames.next, mx, mw) : Signature {};
            const Signature& sp = look.measure ? measured_prev : frames.sig_prev;
            const Signature& sn = look.measure ? measured_next : frames.sig_next;
            ShiftMatch plain = shift_match(sp, sn, m_state.fh, m_state.ff, frames.expected, m_state.mask, m_log);
            if (plain.repeating && m_state.automatic) {
                rest_over_repeats(frames);
                if (look.measure)
                    measured_next = row_signature(frames.next, mx, mw);
                plain = shift_match(sp, sn, m_state.fh, m_state.ff, implied_shift(frames), m_state.mask, m_log);
            }
            StepShift found { plain.shift, ShiftSource::plain };
            if (m_state.automatic) {
                found.shift = match_pixel_check(found.shift, m_state.prev, frames.next, sp, sn, mx, mw, m_state.fh,
                    m_state.ff, m_state.mask, m_log);
                if (!found.shift)
                    found = rescue_chain(m_run, m_state, frames);
            }
            m_state.dr = found.shift;
            log_step();

            if (retarget(m_run, m_state, frames, found.shift) == Retarget::step_ends)
                return WheelEnding::none;
            if (!found.shift)
                return no_match(frames);
            if (*found.shift == 0)
                return still(frames);
            if (!m_state.bands_locked && (found.source == ShiftSource::plain || found.source == ShiftSource::mask_refresh))
                drop_moving_bands(m_state.fh, m_state.ff, sp, sn, *found.shift, m_state.mask, m_log);
            return moved(frames, found);
        }

        // A busy page (a loaded machine, a picture decoding as it comes into
        // view) can answer a turn later than the input step's own wait. A
        // frame that still shows the page where it was is watched a while
        // longer before it counts as no movement: otherwise the engine gives
        // up on a mode that works, or turns again on top of the late turn
        // and the two together leave the frames without overlap. Only the
        // first still frame after a movement is watched, so the bottom of a
        // page costs the wait once. Returns the rows changed in the frame
        // kept.
        std::uint32_t await_answer(StepFrames& frames, std::uint32_t changed)
        {
            auto started = m_run.desk.now();
            while (changed < moved_rows && m_run.desk.now() - started < answer_wait
                && !m_run.controls.abort_requested()) {
                m_run.desk.sleep_for(answer_look);
                auto grabbed = m_run.desk.grab(grab_region());
                if (!grabbed || grabbed->width != m_state.width || grabbed->height != m_state.height)
                    return changed;
                frames.next = std::move(*grabbed);
                frames.sig_next = row_signature(frames.next, m_state.cl, m_state.cw);
                m_state.last = frames.next;
                changed = changed_rows(frames.sig_prev, frames.sig_next, m_state.mask);
            }
            if (changed >= moved_rows)
                m_log.to_log(fmt::format("[scroll] the page answered the turn {}ms after the step's wait",
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_run.desk.now() - started).count()));
            return changed;
        }

        // Once the bands are known, a turn is measured with the page at rest.
        // Where the frames repeat (a run of identical lines) several shifts
        // fit them equally and the one nearest the turn's expected shift is
        // taken, which is right only for a page that has moved the whole
        // turn: a busy page caught mid-glide was stitched a period off. The
        // first movement is still measured as it comes, since the bands are
        // estimated on it and a page at rest after a whole turn makes a run
        // of identical lines at the bottom look like a fixed footer.
        std::uint32_t settle(StepFrames& frames)
        {
            frames.next = settle_wait(m_run.desk, m_run.controls, grab_region(), std::move(frames.next), m_state.mask, m_log);
            frames.sig_next = row_signature(frames.next, m_state.cl, m_state.cw);
            m_state.last = frames.next;
            return changed_rows(frames.sig_prev, frames.sig_next, m_state.mask);
        }

        // Inside a run of identical lines taller than the band two frames
        // fit each other at every whole number of lines, a page caught
        // mid-glide as well as one at rest, and the smallest such shift is
        // as likely wrong as any: a glide's tail measured that way lost rows
        // by the line. The frame is grabbed again until it stood still for
        // two looks in a row (a page gliding a whole line per look stands
        // still for one), and the shift taken is the one nearest what the
        // scroll implies.
        void rest_over_repeats(StepFrames& frames)
        {
            frames.next = settle_wait(
                m_run.desk, m_run.controls, grab_region(), std::move(frames.next), m_state.mask, m_log, 2);
            frames.sig_next = row_signature(frames.next, m_state.cl, m_state.cw);
            m_state.last = frames.next;
        }

        // What the wheel implies the page moved since the frame before: the
        // turn's shift as calibrated on the page's other parts, less what
        // was stitched since the turn. None without a turn to go by.
        std::optional<double> implied_shift(const StepFrames& frames) const
        {
            if (frames.input_sent || !m_turn_shift)
                return frames.expected;
            return std::max(0.0, *m_turn_shift - m_state.accumulated);
        }

        void log_step() const
        {
            const auto& s = m_state;
            m_log.to_log(fmt::format("[scroll] step={} dr={} notches={} fh={} ff={} cl={} cw={} os={} stall={} widx={} "
                                     "trial={} locked={} f0={} auto={} div={} fw={} q={} total_h={}",
                s.step, shown_option(s.dr), s.notches, s.fh, s.ff, s.cl, s.cw, s.os, s.stall, s.widx, shown_option(s.trial), s.locked,
                s.f0, s.automatic, s.div, s.fw, s.q, s.total_h));
        }

        WheelEnding moved(StepFrames& frames, StepShift found)
        {
            std::uint32_t d = *found.shift;
            m_state.stall = 0;
            m_state.stall_waits = 0;
            m_state.os = 0;
            m_state.retries = 0;
            if (m_state.reanchor && !re_anchored(found.source)) {
                auto anchored = reanchor_at_tail(m_state, frames, d, m_log);
                if (anchored.action == ReanchorAction::skip) {
                    m_state.prev = std::move(frames.next);
                    return WheelEnding::none;
                }
                d = anchored.rows;
                found.source = ShiftSource::reanchor;
            }
            if (!m_state.f0)
                cut_first_strip(m_state, m_run.trim_top);
            append_shift_strip(m_state, frames.next, d);
            if (found.source == ShiftSource::plain || found.source == ShiftSource::mask_refresh)
                m_state.bands_locked = true;
            if (m_state.automatic && !re_anchored(found.source)) {
                m_state.fw = true;
                m_state.accumulated += d;
                m_state.q = 0;
                m_state.moved_since_input = true;
            }
            m_log.to_stderr(fmt::format("[scroll] step delta={} expected={:.0f} notches={} pm={} cols={}+{} header={} "
                                        "footer={} total_h={}",
                d, frames.expected.value_or(0.0), m_state.notches, m_state.posted, m_state.cl, m_state.cw, m_state.fh,
                m_state.ff, m_state.total_h));
            m_state.prev = std::move(frames.next);
            m_run.report(m_state.phase(), m_state.strip_count(), m_state.total_h);
            return WheelEnding::none;
        }

        void calibrate()
        {
            double total = m_state.accumulated;
            if (total >= 60) {
                double estimate = total * m_state.div / std::max(m_state.notches, 1);
                if (m_state.has_estimate)
                    estimate = (estimate + m_state.px_per_notch) / 2;
                if (estimate > 0.5) {
                    double aimed = std::round(m_state.div * 0.55 * m_state.body() / estimate);
                    m_state.notches = std::clamp(std::int32_t(aimed), 1, 20);
                    m_state.px_per_notch = estimate;
                    m_state.has_estimate = true;
                }
            }
            m_state.fw = false;
            m_state.stall = 0;
            m_state.moved_since_input = false;
            ++m_state.calibrations;
        }

        WheelEnding still(StepFrames& frames)
        {
            auto& s = m_state;
            if (!s.automatic) {
                s.prev = std::move(frames.next);
                return WheelEnding::none;
            }
            if (s.fw && s.moved_since_input) {
                ++s.q;
                s.prev = std::move(frames.next);
                if (s.q >= (s.calibrations < 2 ? 4u : 3u)) {
                    s.q = 0;
                    calibrate();
                }
                return WheelEnding::none;
            }
            if (!s.f0 && !s.bands_locked) {
                if (s.posted) {
                    m_log.to_stderr("[scroll] posted wheel had no effect; trying SendInput");
                    s.posted = false;
                    m_run.desk.move_pointer(m_run.edge);
                } else {
                    m_log.to_stderr("[scroll] no auto-scroll response; switching to manual");
                    s.automatic = false;
                    s.manual_by_itself = true;
                    s.bands_locked = false;
                    m_run.report("manual", s.strip_count(), s.total_h);
                }
                return WheelEnding::none;
            }
            bool stalled_before = s.stall >= 1;
            ++s.stall;
            if (stalled_before && s.div == 3 && !s.sub_notch_revert_done) {
                s.div = 1;
                s.stall = 0;
                s.sub_notch_revert_done = true;
                m_log.to_both("[scroll] sub-notch ignored by page; reverting to full notch");
                return WheelEnding::none;
            }
            if (s.stall < 2)
                return WheelEnding::none;
            if (s.blank_episodes < 3 && band_is_blank(frames.next, s.cl, s.cw, s.fh, s.ff))
                return blank_episode();
            if (s.stall_waits < 4 && !m_run.controls.manual_done_requested()) {
                ++s.stall_waits;
                s.stall = 1;
                m_log.to_log(fmt::format("[scroll] stall: waiting for more content ({}/{})", s.stall_waits, 4));
                m_run.desk.sleep_for(500ms);
                return WheelEnding::none;
            }
            m_log.to_log("[scroll] bottom reached (stall)");
            return WheelEnding::bottom;
        }

        WheelEnding blank_episode()
        {
            auto& s = m_state;
            ++s.blank_episodes;
            int steps = 0;
            for (; steps < 24 && !m_run.controls.abort_requested(); ++steps) {
                input_step(down_delta());
                m_run.desk.sleep_for(120ms);
                auto frame = m_run.desk.grab(grab_region());
                if (!frame || frame->width != s.width || frame->height != s.height)
                    break;
                s.last = *frame;
                if (band_is_blank(*frame, s.cl, s.cw, s.fh, s.ff))
                    continue;
                std::uint32_t row = first_content_row(*frame, s.cl, s.cw, s.fh, s.ff);
                std::uint32_t from = std::max<std::uint32_t>(row > 40 ? row - 40 : 0, s.fh);
                std::uint32_t to = s.height > s.ff ? s.height - s.ff : 0;
                std::uint32_t appended = 0;
                if (to > from) {
                    s.strips.push_back(crop(*frame, s.cl, from, s.cw, to - from));
                    s.total_h = std::uint32_t(stacked_height(s.strips));
                    appended = to - from;
                }
                m_log.to_log(fmt::format(
                    "[scroll] blank stall: content after {} steps; gap collapsed, appended {} rows", steps + 1, appended));
                s.prev = std::move(*frame);
                s.stall = 0;
                m_run.report(s.phase(), s.strip_count(), s.total_h);
                return WheelEnding::none;
            }
            m_log.to_log(fmt::format("[scroll] blank stall: still blank after {} steps -> bottom", steps));
            return WheelEnding::bottom;
        }

        WheelEnding no_match(StepFrames& frames)
        {
            auto& s = m_state;
            if (!s.automatic) {
                s.prev = std::move(frames.next);
                s.calibrations = 0;
                return WheelEnding::none;
            }
            std::uint32_t allowed = s.animated >= s.min_rows() ? 6 : 2;
            if (s.retries < allowed) {
                ++s.retries;
                s.fw = true;
                s.q = 0;
                s.calibrations = 0;
                return WheelEnding::none;
            }
            s.fw = false;
            m_log.to_log(fmt::format("[scroll] OVERSHOOT reverse (os={} notches={})", s.os + 1, s.notches));
            input_step(up_delta());
            if (s.f0)
                s.reanchor = true;
            std::int32_t old_notches = s.notches;
            s.notches = s.notches >= 3 ? s.notches - 1 : 1;
            if (s.os >= 1 && old_notches <= 2 && s.div == 1) {
                s.div = 3;
                m_log.to_both("[scroll] sub-notch mode engaged (repeated overshoot)");
            }
            ++s.os;
            s.retries = 0;
            s.calibrations = 0;
            if (s.os >= 5) {
                m_log.to_stderr("[scroll] too many overshoots; stopping");
                return WheelEnding::overshoot;
            }
            return WheelEnding::none;
        }

        WheelResult finish(WheelEnding ending)
        {
            WheelResult result { .ending = ending };
            if (ending == WheelEnding::abort)
                return result;
            if (ending == WheelEnding::bottom && !m_state.strips.empty() && m_state.ff > 0)
                append_footer_strip(m_state);
            if (m_state.strips.empty()) {
                result.strips.push_back(std::move(m_state.last));
                return result;
            }
            if (m_state.columns_snapshot && m_state.f0 && m_state.columns_active()) {
                m_log.to_log(fmt::format("[scroll] fixed columns restored: cl={} cw={} w={} (L664)", m_state.cl,
                    m_state.cw, m_state.width));
                result.columns_snapshot = std::move(m_state.columns_snapshot);
                result.left = m_state.cl;
            }
            result.strips = std::move(m_state.strips);
            return result;
        }

        CaptureRun& m_run;
        const ScrollLog& m_log;
        StitchState m_state;
        // The shift the last turn was expected to make, while its glide
        // lasts.
        std::optional<double> m_turn_shift;
        Clock::time_point m_clock_start;
    };

}

WheelResult run_wheel_engine(CaptureRun& run)
{
    return WheelEngine(run).run();
}

RgbaImage assemble(const WheelResult& result)
{
    RgbaImage centre = stack_strips(result.strips);
    if (!result.columns_snapshot)
        return centre;
    return compose_fixed_columns(centre, *result.columns_snapshot, result.left);
}

}
