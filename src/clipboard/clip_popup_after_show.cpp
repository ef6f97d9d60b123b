#include "clipboard/clip_popup_after_show.h"

#include "clipboard/round_region.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orvane::clipboard {

namespace {

    using namespace std::chrono_literals;

    constexpr auto k_drift_span = 900ms;
    constexpr auto k_drift_pass = 25ms;

    template <typename F, typename... A> void call(const F& f, A&&... args)
    {
        if (f)
            f(std::forward<A>(args)...);
    }

    std::string rect_text(const platform::ScreenRect& r)
    {
        return fmt::format("{},{},{},{}", r.x, r.y, std::int64_t(r.x) + r.width, std::int64_t(r.y) + r.height);
    }

}

std::int32_t clip_popup_ellipse(double radius, double scale)
{
    return round_saturated(radius * scale * 2.0);
}

void clip_popup_after_show(ClipPopupPlacement placement, ClipPopupWindow& window, const ClipPopupSteps& steps)
{
    const auto& p = placement;
    const platform::ScreenRect rect { p.x, p.y, std::uint32_t(std::max(p.width, 0)), std::uint32_t(std::max(p.height, 0)) };

    if (window.has_native())
        window.cloak(true);
    window.set_focusable(!p.no_activate);
    window.set_size(p.width, p.height);
    if (window.has_native()) {
        // One pixel short first: the second configure then always changes the
        // size, so the page lays out again even when the rectangle is unchanged.
        auto shorter = rect;
        shorter.height = rect.height > 0 ? rect.height - 1 : 0;
        window.place_topmost(shorter, false, false);
        window.place_topmost(rect, false, false);
    }
    window.show();
    if (window.has_native()) {
        window.place_topmost(rect, true, !p.no_activate);
        auto actual = window.outer_rect();
        call(steps.log, fmt::format("clip-popup ACTUAL after-show=({}) intended=({},{}) size={}x{}",
                            rect_text(actual.value_or(platform::ScreenRect {})), p.x, p.y, p.width, p.height));
        window.cloak(false);
    }

    ClipPopupShowHost& host = *steps.host;
    auto radius = host.corner_radius();
    if (steps.state) {
        ClipPopupRoundRegion region;
        region.valid = true;
        region.left = p.placed_left ? p.width - p.panel_width : 0;
        region.top = 0;
        region.right = region.left + p.panel_width;
        region.bottom = p.height;
        region.ellipse = clip_popup_ellipse(radius, p.scale);
        steps.state->set_round_region(region);
        steps.state->set_scale(p.scale);
        steps.state->placed_left.exchange(p.placed_left);
    }
    host.apply_round_region();
    if (p.no_activate)
        host.clip_nav(true);
    else
        host.force_foreground("open");
    placement.claim.release();

    if (window.has_native() && steps.state) {
        auto generation = steps.state->drift_generation.fetch_add(1) + 1;
        host.start_drift_watch(generation, rect);
    }
}

int clip_popup_drift_watch(const DriftWatchServices& services, std::uint64_t generation,
    const platform::ScreenRect& intended)
{
    auto* state = services.state;
    int corrections = 0;
    while (services.elapsed() < k_drift_span) {
        services.sleep(k_drift_pass);
        if (!state || !state->shown.load() || state->user_moved.load() || state->drift_generation.load() != generation)
            break;
        auto actual = services.outer_rect ? services.outer_rect() : std::nullopt;
        if (!actual)
            break;
        if (actual->x == intended.x && actual->y == intended.y && actual->width == intended.width
            && actual->height == intended.height)
            continue;
        if (++corrections == 1)
            call(services.log, fmt::format("clip-popup DRIFT@{}ms rect=({}) intended=({},{}) size={}x{} -> re-assert",
                                   services.elapsed().count(), rect_text(*actual), intended.x, intended.y,
                                   intended.width, intended.height));
        call(services.reassert, intended);
    }
    if (corrections > 0)
        call(services.log, fmt::format("clip-popup drift-watch done corrections={} (intended=({},{}) size={}x{})",
                               corrections, intended.x, intended.y, intended.width, intended.height));
    return corrections;
}

}
