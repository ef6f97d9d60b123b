#include "scroll/scroll_pattern.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orvane::scroll {

namespace {

    using namespace std::chrono_literals;

    enum class Verdict {
        none,
        still,
        continues,
        undecided,
    };

    Verdict verdict(ScrollDesk& desk, const BottomContext& c, std::string_view label, const ScrollLog& log)
    {
        desk.sleep_for(700ms);
        auto frame = desk.grab(c.region);
        if (!frame || frame->width != c.reference.width || frame->height != c.reference.height)
            return Verdict::undecided;
        Signature now = row_signature(*frame);
        std::int64_t bottom = std::int64_t(frame->height) - c.ff;
        auto band = std::uint32_t(std::max<std::int64_t>(bottom - c.fh, 0));
        std::uint32_t changed = 0;
        std::size_t shorter = std::min(now.size(), c.signature.size());
        for (std::int64_t r = c.fh; r < bottom && std::size_t(r) < shorter; ++r)
            if (!masked(c.mask, std::size_t(r)) && std::abs(now[std::size_t(r)] - c.signature[std::size_t(r)]) >= changed_row_threshold)
                ++changed;
        auto d = row_delta(c.signature, now, c.fh, c.ff, std::nullopt, c.mask, log);
        bool continues = d ? *d >= 20 : 2 * changed >= std::max<std::uint32_t>(band, 1);
        log.to_log(fmt::format("[scroll] uia fast: bottom check ({}) d={} changed={}/{} -> {}", label,
            d ? fmt::format("Some({})", *d) : std::string("None"), changed, band,
            continues ? "page continues (UIA stale) -> classic" : "no movement"));
        if (continues)
            return Verdict::continues;
        return changed >= 1 ? Verdict::undecided : Verdict::still;
    }

}

bool set_vertical_percent(Scroller& scroller, double percent)
{
    return scroller.set_vertical_percent(std::clamp(percent, 0.0, 100.0));
}

std::optional<double> wait_percent_settle(ScrollDesk& desk, Scroller& scroller, double before)
{
    auto read = scroller.vertical_percent();
    if (!read)
        return std::nullopt;
    bool moved = std::abs(*read - before) >= 0.05;
    double previous = *read;
    for (int reads = 1;; ++reads) {
        desk.sleep_for(20ms);
        auto now = scroller.vertical_percent();
        if (!now)
            return std::nullopt;
        moved = moved || std::abs(*now - before) >= 0.05;
        if (moved && (std::abs(*now - previous) < 0.05 || reads == 40))
            return now;
        if (!moved && reads == 26)
            return now;
        previous = *now;
    }
}

std::optional<Growth> wait_page_growth(
    ScrollDesk& desk, const commands::ScrollControls& controls, Scroller& scroller, double view_before)
{
    auto start = desk.now();
    auto nudged = start;
    while (desk.now() - start < 2500ms && !controls.manual_done_requested() && !controls.abort_requested()) {
        desk.sleep_for(150ms);
        if (desk.now() - nudged >= 800ms) {
            (void)scroller.set_vertical_percent(100);
            nudged = desk.now();
        }
        auto percent = scroller.vertical_percent();
        auto view = scroller.view_size();
        if (!percent || !view || *percent >= 99.5 || *view >= view_before - 0.05)
            continue;
        double settled = *view;
        for (int reads = 0; reads < 10; ++reads) {
            desk.sleep_for(100ms);
            auto again = scroller.view_size();
            if (!again || std::abs(*again - settled) < 0.05)
                break;
            settled = *again;
        }
        if (auto last = scroller.vertical_percent())
            percent = last;
        return Growth { *percent, settled };
    }
    return std::nullopt;
}

bool bottom_check(ScrollDesk& desk, const BottomContext& context, const ScrollLog& log)
{
    if (desk.post_wheel(context.input, -3)) {
        switch (verdict(desk, context, "posted", log)) {
        case Verdict::continues:
            return true;
        case Verdict::undecided:
            return false;
        default:
            break;
        }
    }
    auto saved = desk.pointer();
    desk.move_pointer(context.input);
    desk.sleep_for(10ms);
    desk.send_wheel(-3);
    desk.sleep_for(40ms);
    if (saved)
        desk.move_pointer(*saved);
    return verdict(desk, context, "input", log) == Verdict::continues;
}

}
