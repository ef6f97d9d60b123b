#include "hud/hud_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::hud {

namespace {

    bool overlaps(const PlaceRect& a, const PlaceRect& b)
    {
        return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
    }

    std::int32_t clamp_range(std::int32_t v, std::int32_t low, std::int32_t high)
    {
        return std::clamp(v, low, std::max(low, high));
    }

    std::int64_t distance(std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t y0)
    {
        auto dx = std::int64_t(x) - x0;
        auto dy = std::int64_t(y) - y0;
        return dx * dx + dy * dy;
    }

    // Walks the monitors outside `region`, keeping the strictly nearest candidate.
    template<class Candidate>
    std::optional<PlaceRect> nearest(const PlaceRect& region, const std::vector<MonitorGeom>& monitors, Candidate candidate)
    {
        std::optional<PlaceRect> kept;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (const auto& monitor : monitors) {
            if (overlaps(monitor.rect, region))
                continue;
            auto found = candidate(monitor, std::max(monitor.scale, 0.5));
            if (found && found->second < best) {
                best = found->second;
                kept = found->first;
            }
        }
        return kept;
    }

}

std::int32_t px(double logical, double scale)
{
    double value = std::round(logical * scale);
    if (std::isnan(value))
        return 0;
    return std::int32_t(std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
        double(std::numeric_limits<std::int32_t>::max())));
}

std::string_view place_label(HudPlace place)
{
    switch (place) {
    case HudPlace::below:
        return "below";
    case HudPlace::above:
        return "above";
    case HudPlace::inside:
        return "inside";
    case HudPlace::clamped:
        return "clamped";
    case HudPlace::other_monitor:
        return "other-monitor";
    default:
        return "hidden";
    }
}

std::optional<PlaceRect> hud_monitor_spot(std::int32_t x0, std::int32_t y0, int width_logical, int height_logical,
    const PlaceRect& region, const std::vector<MonitorGeom>& monitors, int gap_logical)
{
    return nearest(region, monitors, [&](const MonitorGeom& m, double s) -> std::optional<std::pair<PlaceRect, std::int64_t>> {
        auto w = px(width_logical, s);
        auto h = px(height_logical, s);
        auto g = px(gap_logical, s);
        if (m.work.width < w + 2 * g || m.work.height < h + 2 * g)
            return std::nullopt;
        auto x = clamp_range(x0, m.work.x + g, m.work.right() - w - g);
        auto y = clamp_range(y0, m.work.y + g, m.work.bottom() - h - g);
        return std::pair(PlaceRect { x, y, w, h }, distance(x, y, x0, y0));
    });
}

std::optional<PlaceRect> replay_dot_spot(const PlaceRect& region, const std::vector<MonitorGeom>& monitors)
{
    return nearest(region, monitors, [&](const MonitorGeom& m, double s) -> std::optional<std::pair<PlaceRect, std::int64_t>> {
        auto t = px(dot_size_logical, s);
        auto u = px(dot_margin_logical, s);
        if (m.work.width < t + 2 * u || m.work.height < t + 2 * u)
            return std::nullopt;
        auto x = clamp_range(region.right(), m.work.x + u, m.work.right() - t - u);
        auto y = clamp_range(region.bottom() - t, m.work.y + u, m.work.bottom() - t - u);
        return std::pair(PlaceRect { x, y, t, t }, distance(x, y, region.right(), region.bottom()));
    });
}

HudSpot place_hud_spot(const HudPlacementInput& in)
{
    const auto& m = in.monitor;
    const auto& r = in.region;
    const int height_logical = in.window_notice ? hud_height_with_notice_logical : hud_height_logical;
    const auto w = in.width_px > 0 ? in.width_px : px(hud_width_logical, in.scale);
    const auto h = in.height_px > 0 ? in.height_px : px(height_logical, in.scale);
    const auto gap = px(hud_gap_logical, in.scale);
    const bool covering_matters = !in.standby && (in.engine_no_border || in.session);
    const auto x = clamp_range(r.right() - w, m.x + gap, m.right() - w - gap);
    const auto below = r.bottom() + gap;
    const auto above = r.y - h - gap;
    const auto inside = r.bottom() - h - gap;
    const bool below_fits = below + h <= m.bottom() - gap;
    const bool above_fits = above >= m.y + gap;
    const bool inside_fits = inside >= m.y + gap;
    HudPlace place;
    std::int32_t y;
    if (below_fits) {
        place = HudPlace::below;
        y = below;
    } else if (inside >= r.y + gap && !covering_matters && inside_fits) {
        place = HudPlace::inside;
        y = inside;
    } else if (above_fits) {
        place = HudPlace::above;
        y = above;
    } else if (inside >= r.y + gap && inside_fits) {
        place = HudPlace::inside;
        y = inside;
    } else {
        place = HudPlace::clamped;
        y = std::max(inside, m.y + gap);
    }
    HudSpot spot { place, { x, y, w, h } };
    if (covering_matters && (place == HudPlace::inside || place == HudPlace::clamped) && !in.band_kept_out) {
        if (auto other = hud_monitor_spot(x, y, hud_width_logical, height_logical, r, in.monitors, hud_gap_logical))
            return { HudPlace::other_monitor, *other };
        if (in.session && !in.standby)
            return {};
    }
    return spot;
}

}
