#include "windowing/edge_zorder.h"

#include <algorithm>

namespace orvane::windowing {

namespace {

    bool z_usable(const WindowZEntry& e)
    {
        return e.visible && !e.minimised && !e.excluded && e.rect.right > e.rect.left && e.rect.bottom > e.rect.top;
    }

    bool z_overlaps(const platform::ScreenEdges& a, const platform::ScreenEdges& r)
    {
        return a.left < r.right && a.right > r.left && a.top < r.bottom && a.bottom > r.top;
    }

}

std::vector<WindowZEntry> windows_above(
    const std::vector<platform::TopWindow>& topmost_first, std::uint64_t window, std::optional<std::uint64_t> exclude)
{
    auto at = std::ranges::find_if(topmost_first, [window](const platform::TopWindow& w) { return w.id == window; });
    std::vector<WindowZEntry> out;
    // From just above the window upwards.
    for (auto it = std::make_reverse_iterator(at); it != topmost_first.rend() && out.size() < 1024; ++it) {
        WindowZEntry entry;
        entry.window = it->id;
        entry.visible = it->look.mapped;
        if (entry.visible) {
            entry.rect = it->frame;
            entry.minimised = it->look.minimised;
            entry.above = it->look.above;
            entry.excluded = exclude && *exclude == it->id;
        }
        out.push_back(entry);
    }
    if (at == topmost_first.end())
        out.clear();
    return out;
}

std::optional<std::uint64_t> first_overlapping_anchor(
    const platform::ScreenEdges& rect, const std::vector<WindowZEntry>& above)
{
    // `above` runs upwards: the cover is the last match.
    auto cover = std::ranges::find_if(above.rbegin(), above.rend(),
        [&rect](const WindowZEntry& e) { return z_usable(e) && z_overlaps(e.rect, rect) && !e.above; });
    if (cover == above.rend() || cover == above.rbegin())
        return std::nullopt;
    auto from = cover.base(); // just above the cover
    auto anchor = std::find_if(from, above.end(), [](const WindowZEntry& e) { return e.window != 0 && z_usable(e) && e.above; });
    if (anchor == above.end())
        return std::nullopt;
    return anchor->window;
}

bool window_is_covered(const platform::ScreenEdges& rect, const std::vector<WindowZEntry>& above)
{
    return std::ranges::any_of(above, [&rect](const WindowZEntry& e) { return z_usable(e) && z_overlaps(e.rect, rect) && !e.above; });
}

}
