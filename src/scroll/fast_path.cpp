#include "scroll/fast_path.h"

#include "scroll/pixel_checks.h"
#include "scroll/scroll_pattern.h"
#include "scroll/settle_wait.h"
#include "scroll/strips.h"

#include <fmt/format.h>

#include <cmath>

namespace orvane::scroll {

namespace {

    using namespace std::chrono_literals;

    class FastPath {
    public:
        explicit FastPath(CaptureRun& run)
            : m_run(run)
            , m_desk(run.desk)
            , m_log(run.log)
        {
        }

        FastResult run()
        {
            for (unsigned skip = 0; skip < 3; ++skip) {
                m_started = m_desk.now();
                m_scroller = m_desk.find_scroller(m_run.targets[0], skip);
                if (!m_scroller) {
                    if (skip > 0)
                        m_log.to_log(fmt::format("[scroll] uia fast: no outer scroller (skip={})", skip));
                    return give_up();
                }
                std::optional<FastResult> result;
                if (!calibrate(skip, result))
                    continue;
                if (result)
                    return std::move(*result);
                return jump_loop();
            }
            return give_up();
        }

    private:
        FastResult give_up()
        {
            m_scroller.reset();
            return { FastEnding::gave_up, {} };
        }
        bool bail(std::string_view line, std::optional<FastResult>& result)
        {
            m_log.to_log(line);
            result = give_up();
            return true;
        }

        // Returns false for "try the next scroller"; otherwise `result` holds
        // a give-up, or is empty when the jump loop may start.
        bool calibrate(unsigned skip, std::optional<FastResult>& result)
        {
            m_fh = m_ff = 0;
            auto view = m_scroller->view_size();
            if (!view)
                return bail("[scroll] uia fast: bail - no view size", result);
            if (*view < 1 || *view > 97)
                return bail(fmt::format("[scroll] uia fast: bail - view={:.1f}% out of range", *view), result);
            m_view = *view;
            if (!set_vertical_percent(*m_scroller, 100))
                return bail("[scroll] uia fast: bail - set_percent(100) failed", result);
            m_desk.sleep_for(350ms);
            if (!set_vertical_percent(*m_scroller, 0))
                return bail("[scroll] uia fast: bail - set_percent(0) failed", result);
            m_desk.sleep_for(250ms);
            wait_for_top();
            auto p0 = m_scroller->vertical_percent();
            if (!p0)
                return bail("[scroll] uia fast: bail - percent unreadable", result);
            if (*p0 > 1.0)
                return bail(fmt::format("[scroll] uia fast: bail - not at top after Home (p0={:.2f})", *p0), result);

            auto a = m_desk.grab(m_run.region);
            if (!a) {
                result = give_up();
                return true;
            }
            m_width = a->width;
            m_height = a->height;
            m_desk.sleep_for(250ms);
            auto b_grab = m_desk.grab(frame_region());
            RgbaImage b = b_grab && b_grab->width == m_width && b_grab->height == m_height ? std::move(*b_grab) : *a;
            Signature sig_b = row_signature(b);
            m_mask = animation_mask(row_signature(*a), sig_b);
            if (m_height - masked_count(m_mask) < 40)
                return bail("[scroll] uia fast: bail - whole frame animated", result);

            if (!set_vertical_percent(*m_scroller, std::clamp(*p0 + 0.55 * m_view, 0.0, 100.0)))
                return bail("[scroll] uia fast: bail - calibration set_percent failed", result);
            auto p1 = wait_percent_settle(m_desk, *m_scroller, *p0);
            if (!p1)
                return bail("[scroll] uia fast: bail - calibration percent unreadable", result);
            double dp = *p1 - *p0;
            m_desk.sleep_for(50ms);
            auto c_grab = m_desk.grab(frame_region());
            if (!c_grab) {
                result = give_up();
                return true;
            }
            RgbaImage c = settle_wait(m_desk, m_run.controls, frame_region(), std::move(*c_grab), m_mask, m_log);
            Signature sig_c = row_signature(c);

            std::uint32_t changed = changed_rows(sig_b, sig_c, m_mask);
            if (changed >= 8) {
                m_fh = fixed_header_rows(sig_b, sig_c, m_mask);
                m_ff = fixed_footer_rows(sig_b, sig_c, m_mask);
                m_ff = fixed_bottom_px_check(b, c, 0, m_width, 0, m_ff, m_log);
            }
            auto d = row_delta(sig_b, sig_c, m_fh, m_ff, std::nullopt, m_mask, m_log);
            if (!d)
                return bail(fmt::format("[scroll] uia fast: bail - calibration no match (changed={} fh={} ff={} dp={:.2f})",
                                changed, m_fh, m_ff, dp),
                    result);
            if (*d < 40 || dp < 0.05)
                return bail(fmt::format("[scroll] uia fast: bail - calibration too small (d={} dp={:.2f})", *d, dp), result);
            m_ppp = *d / dp;
            if (!std::isfinite(m_ppp) || m_ppp < 0.5)
                return bail(fmt::format("[scroll] uia fast: bail - bad ppp {:.2f}", m_ppp), result);
            if (100 * m_ppp < m_height / 2.0) {
                m_log.to_log(fmt::format("[scroll] uia fast: scroller too small (range={:.0f}px h={} skip={}) -> try outer",
                    100 * m_ppp, m_height, skip));
                m_scroller.reset();
                m_fh = m_ff = 0;
                return false;
            }
            m_log.to_log(fmt::format("[scroll] uia fast: engaged view={:.1f}% cal d={}px/{:.2f}% ppp={:.1f} fh={} ff={} skip={}",
                m_view, *d, dp, m_ppp, m_fh, m_ff, skip));
            std::uint32_t body_end = m_height > m_ff ? m_height - m_ff : 0;
            m_strips.push_back(crop(b, 0, 0, m_width, body_end));
            m_strips.push_back(crop(c, 0, body_end > *d ? body_end - *d : 0, m_width, *d));
            m_percent = *p1;
            m_jumps = 1;
            m_prev = std::move(c);
            m_sig_prev = std::move(sig_c);
            m_run.report("auto", 2, total());
            return true;
        }

        void wait_for_top()
        {
            auto first = m_scroller->vertical_percent();
            if (!first)
                return;
            double previous = *first;
            bool left_end = std::abs(previous - 100) >= 0.05;
            for (int polls = 1; polls <= 40; ++polls) {
                m_desk.sleep_for(20ms);
                auto now = m_scroller->vertical_percent();
                if (!now)
                    return;
                bool settled = left_end && std::abs(*now - previous) < 0.05;
                left_end = left_end || std::abs(*now - 100) >= 0.05;
                if (settled || (!left_end && polls == 25))
                    return;
                previous = *now;
            }
        }

        Region frame_region() const
        {
            return { m_run.region.x, m_run.region.y, std::int32_t(m_width), std::int32_t(m_height) };
        }
        std::uint32_t total() const { return std::uint32_t(stacked_height(m_strips)); }

        FastResult jump_loop()
        {
            for (;;) {
                if (m_run.controls.abort_requested())
                    return abandon();
                if (m_run.controls.manual_done_requested())
                    return finish();
                if (m_percent >= 99.85) {
                    if (auto grown = wait_page_growth(m_desk, m_run.controls, *m_scroller, m_view)) {
                        note_growth(*grown);
                        continue;
                    }
                    if (m_run.controls.abort_requested())
                        return abandon();
                    if (bottom_check(m_desk, { frame_region(), m_run.targets[0], m_prev, m_sig_prev, m_fh, m_ff, m_mask }, m_log))
                        return give_up();
                    return finish();
                }
                if (total() > height_cap(std::int32_t(m_width)) || m_desk.now() - m_started >= 91s || m_jumps > 200) {
                    m_log.to_log("[scroll] uia fast: cap reached");
                    return m_run.controls.abort_requested() ? abandon() : finish();
                }
                if (auto given_up = jump())
                    return std::move(*given_up);
            }
        }

        void note_growth(const Growth& grown)
        {
            double before = m_view;
            if (before < 99.99 && before > 0 && grown.view > 0) {
                double factor = ((100 / grown.view) - 1) / ((100 / before) - 1);
                if (std::isfinite(factor) && factor > 1)
                    m_ppp *= factor;
            }
            m_log.to_log(fmt::format("[scroll] uia fast: page grew view={:.1f}%->{:.1f}% p={:.2f}->{:.2f} ppp={:.1f}",
                before, grown.view, m_percent, grown.percent, m_ppp));
            m_view = grown.view;
            m_percent = grown.percent;
        }

        // One jump and its verification; a result when the path ends here.
        std::optional<FastResult> jump()
        {
            std::int64_t body = std::max<std::int64_t>(std::int64_t(m_height) - m_fh - m_ff, 0);
            std::int64_t step = std::max<std::int64_t>(body - 150, 0);
            if (step < 201)
                step = 200;
            double target = std::min(double(step) / m_ppp + m_percent, 100.0);
            if (!set_vertical_percent(*m_scroller, target))
                return give_up();
            auto settled = wait_percent_settle(m_desk, *m_scroller, m_percent);
            if (!settled)
                return give_up();
            double p1 = *settled;
            double dp = p1 - m_percent;
            if (dp <= 0.01) {
                if (target >= 99.9) {
                    m_percent = std::max(p1, 99.85);
                    return std::nullopt;
                }
                m_log.to_log(fmt::format("[scroll] uia fast: no movement (target={:.2f} read={:.2f}) -> classic", target, p1));
                return give_up();
            }
            m_desk.sleep_for(50ms);
            double expected = dp * m_ppp;
            double tolerance = 0.08 * expected + 24;
            std::optional<std::uint32_t> earlier;
            for (int attempt = 0; attempt < 4; ++attempt) {
                if (attempt > 0)
                    m_desk.sleep_for(150ms);
                auto grabbed = m_desk.grab(frame_region());
                if (!grabbed)
                    return give_up();
                RgbaImage frame = settle_wait(m_desk, m_run.controls, frame_region(), std::move(*grabbed), m_mask, m_log);
                Signature signature = row_signature(frame);
                if (attempt == 0)
                    late_footer(frame, signature);
                auto d = row_delta(m_sig_prev, signature, m_fh, m_ff, expected, m_mask, m_log);
                if (!d || *d == 0)
                    continue;
                bool agreed = earlier && std::abs(double(*d) - double(*earlier)) <= 4 && *d >= 0.4 * expected;
                bool accepted = std::abs(*d - expected) <= tolerance;
                if (!accepted && agreed && *d <= 1.8 * expected + 120) {
                    m_log.to_log(fmt::format("[scroll] uia fast: consensus override d={} (exp={:.0f})", *d, expected));
                    accepted = true;
                }
                if (!accepted) {
                    earlier = d;
                    continue;
                }
                accept(std::move(frame), std::move(signature), *d, dp, p1);
                return std::nullopt;
            }
            m_log.to_log(fmt::format("[scroll] uia fast: verify failed at p={:.2f} exp={:.0f}px -> classic", m_percent, expected));
            m_run.fast_path_bailed_at_bottom = p1 >= 99.0;
            return give_up();
        }

        void late_footer(const RgbaImage& frame, const Signature& signature)
        {
            std::uint32_t candidate = fixed_footer_rows(m_sig_prev, signature, m_mask);
            std::uint32_t seen = fixed_bottom_px_check(m_prev, frame, 0, m_width, m_ff, candidate, m_log);
            if (seen <= m_ff) {
                m_pending_footer.reset();
                return;
            }
            if (!m_pending_footer || std::abs(double(*m_pending_footer) - double(seen)) >= 5) {
                m_log.to_log(fmt::format("[scroll] uia fast: late fixed-bottom candidate {} (wait for 2nd sighting)", seen));
                m_pending_footer = seen;
                return;
            }
            seen = std::min(seen, *m_pending_footer);
            m_pending_footer.reset();
            std::uint64_t removed = trim_strip_bottoms(m_strips, seen - m_ff);
            m_ff = seen;
            m_log.to_log(fmt::format("[scroll] uia fast: late fixed-bottom ff={} (trimmed {}px)", m_ff, removed));
        }

        void accept(RgbaImage frame, Signature signature, std::uint32_t d, double dp, double p1)
        {
            std::uint32_t body_end = frame.height > m_ff ? frame.height - m_ff : 0;
            m_strips.push_back(crop(frame, 0, body_end > d ? body_end - d : 0, m_width, d));
            m_ppp = 0.7 * m_ppp + 0.3 * (d / dp);
            m_prev = std::move(frame);
            m_sig_prev = std::move(signature);
            m_percent = p1;
            ++m_jumps;
            m_run.report("auto", std::int32_t(m_strips.size()), total());
        }

        FastResult abandon()
        {
            m_scroller.reset();
            return { FastEnding::abandoned, {} };
        }

        FastResult finish()
        {
            if (m_ff > 0)
                m_strips.push_back(crop(m_prev, 0, m_prev.height > m_ff ? m_prev.height - m_ff : 0, m_width, m_ff));
            RgbaImage image = stack_strips(m_strips);
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(m_desk.now() - m_started).count();
            m_log.to_log(fmt::format("[scroll] uia fast done: {} jumps, {}x{} in {}ms", m_jumps, image.width, image.height, took));
            m_scroller.reset();
            return { FastEnding::finished, std::move(image) };
        }

        CaptureRun& m_run;
        ScrollDesk& m_desk;
        const ScrollLog& m_log;
        std::unique_ptr<Scroller> m_scroller;
        std::chrono::steady_clock::time_point m_started;
        double m_view = 0;
        double m_ppp = 0;
        double m_percent = 0;
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_fh = 0;
        std::uint32_t m_ff = 0;
        std::uint32_t m_jumps = 0;
        std::optional<std::uint32_t> m_pending_footer;
        RowMask m_mask;
        RgbaImage m_prev;
        Signature m_sig_prev;
        std::vector<RgbaImage> m_strips;
    };

}

FastResult run_fast_path(CaptureRun& run)
{
    return FastPath(run).run();
}

}
