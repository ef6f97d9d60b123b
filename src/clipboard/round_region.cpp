#include "clipboard/round_region.h"

#include <algorithm>
#include <cmath>

namespace orvane::clipboard {

namespace {

    // How far a row is cut in at each end by a corner of radius `radius`;
    // `from_edge` is the row's centre's distance from the nearer edge.
    std::int32_t corner_inset(double radius, double from_edge)
    {
        if (from_edge >= radius)
            return 0;
        double dy = radius - from_edge;
        double inside = std::sqrt(std::max(0.0, radius * radius - dy * dy));
        return std::int32_t(std::lround(radius - inside));
    }

}

std::int32_t round_saturated(double value)
{
    if (std::isnan(value))
        return 0;
    return std::int32_t(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
}

std::vector<platform::ScreenRect> round_rect_rows(
    std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t ellipse)
{
    std::vector<platform::ScreenRect> rows;
    if (right <= left || bottom <= top)
        return rows;
    const std::int64_t width = std::int64_t(right) - left;
    const std::int64_t height = std::int64_t(bottom) - top;
    const double radius = double(std::clamp<std::int64_t>(ellipse, 0, std::min(width, height))) / 2.0;
    for (std::int64_t y = 0; y < height; ++y) {
        double from_edge = double(std::min(y, height - 1 - y)) + 0.5;
        std::int64_t inset = radius < 1.0 ? 0 : corner_inset(radius, from_edge);
        auto row = platform::ScreenRect { std::int32_t(left + inset), std::int32_t(top + y),
            std::uint32_t(width - 2 * inset), 1 };
        if (row.width == 0)
            continue;
        if (!rows.empty() && rows.back().x == row.x && rows.back().width == row.width)
            ++rows.back().height;
        else
            rows.push_back(row);
    }
    return rows;
}

ClipPopupTip clip_popup_tip_of(const commands::ClipRegionRect& hit)
{
    constexpr double margin_px = 30;
    // Whole pixels that cover the box.
    const double left = std::floor(hit.x + margin_px), top = std::floor(hit.y + margin_px);
    const double right = std::ceil(hit.x + hit.w - margin_px), bottom = std::ceil(hit.y + hit.h - margin_px);
    // Nothing left (or no number at all, from infinite sizes): empty.
    auto extent = [](double from, double to) { return to - from > 0 ? std::uint32_t(std::min(to - from, 1e6)) : 0u; };
    return { .box = { round_saturated(left), round_saturated(top), extent(left, right), extent(top, bottom) },
        .radius = std::isfinite(hit.r) ? std::clamp(hit.r, 0.0, 1e6) : 0.0 };
}

void apply_clip_popup_round_region(const ClipPopupState& state, const SetWindowArea& set_area)
{
    if (!set_area)
        return;
    auto region = state.round_region();
    if (!region.valid) {
        set_area(std::nullopt);
        return;
    }
    auto area = round_rect_rows(region.left, region.top, region.right + 1, region.bottom + 1, region.ellipse);
    if (auto tip = state.tip()) {
        const double scale = state.scale();
        const auto& box = tip->box;
        auto tip_rows = round_rect_rows(round_saturated(box.x * scale), round_saturated(box.y * scale),
            round_saturated((box.x + double(box.width)) * scale), round_saturated((box.y + double(box.height)) * scale),
            round_saturated(2 * tip->radius * scale));
        area.insert(area.end(), tip_rows.begin(), tip_rows.end());
    }
    set_area(std::span<const platform::ScreenRect>(area));
}

}
