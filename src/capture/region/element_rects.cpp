#include "capture/region/element_rects.h"

#include "base/logs.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>

namespace orvane::capture {

namespace {

    // A level of a real program rarely holds more; a list view with
    // thousands of rows is read no further than this.
    constexpr std::size_t children_per_level = 4096;
    // The browser search descends only into elements that hold the point,
    // but one level may still list many of them.
    constexpr std::size_t browser_search_elements = 4096;

    std::int64_t area_of(const platform::ScreenEdges& edges)
    {
        return std::int64_t(std::max(0, edges.width())) * std::max(0, edges.height());
    }

    bool clearly_moved(const platform::ScreenEdges& a, const platform::ScreenEdges& b)
    {
        auto apart = [](std::int32_t p, std::int32_t q) { return std::abs(std::int64_t(p) - q) > 4; };
        return apart(a.left, b.left) || apart(a.top, b.top) || apart(a.right, b.right) || apart(a.bottom, b.bottom);
    }

    std::int32_t saturated(std::int64_t value)
    {
        return std::int32_t(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }

    ElementRect relative(const platform::ScreenEdges& edges, std::pair<std::int32_t, std::int32_t> origin)
    {
        return { saturated(std::int64_t(edges.left) - origin.first), saturated(std::int64_t(edges.top) - origin.second),
            edges.width(), edges.height() };
    }

    struct DesktopPoint {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::pair<std::int32_t, std::int32_t> origin;
    };

    DesktopPoint to_desktop(const ElementLookup& lookup, std::int32_t x, std::int32_t y)
    {
        auto origin = lookup.seams.capture_origin();
        return { saturated(std::int64_t(x) + origin.first), saturated(std::int64_t(y) + origin.second), origin };
    }

    std::optional<platform::TopWindow> window_under(const ElementLookup& lookup, const DesktopPoint& point)
    {
        auto windows = lookup.windows.top_windows();
        if (!windows)
            return std::nullopt;
        return top_window_at_point(*windows, point.x, point.y);
    }

}

std::optional<platform::TopWindow> top_window_at_point(
    const std::vector<platform::TopWindow>& windows, std::int32_t x, std::int32_t y)
{
    for (const auto& window : windows) {
        if (!window.shown || window.own)
            continue;
        const auto& frame = window.frame;
        if (frame.width() < element_min_window_side || frame.height() < element_min_window_side)
            continue;
        if (frame.contains(x, y))
            return window;
    }
    return std::nullopt;
}

void collect_element_path(platform::AccessibleElement& root, platform::ElementView view, std::int32_t x,
    std::int32_t y, std::vector<platform::ScreenEdges>& path)
{
    std::optional<platform::ScreenEdges> previous;
    if (!path.empty())
        previous = path.back();
    platform::AccessibleElement* current = &root;
    std::unique_ptr<platform::AccessibleElement> held;
    for (int level = 0; level < element_walk_levels && path.size() < element_rects_limit; ++level) {
        auto children = current->children(view, children_per_level);
        std::size_t best = children.size();
        platform::ScreenEdges best_bounds;
        std::int64_t best_area = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < children.size(); ++i) {
            auto bounds = children[i]->bounds();
            if (!bounds || !bounds->contains(x, y))
                continue;
            auto area = area_of(*bounds);
            if (area > 0 && area < best_area) {
                best = i;
                best_bounds = *bounds;
                best_area = area;
            }
        }
        if (best == children.size())
            break;
        // Elements nearly the size of the last one kept (a panel that only
        // wraps a list, say) would be steps the user cannot tell apart.
        if (!previous || (clearly_moved(best_bounds, *previous) && best_area + 1 < area_of(*previous))) {
            path.push_back(best_bounds);
            previous = best_bounds;
        }
        held = std::move(children[best]);
        current = held.get();
    }
}

std::vector<ElementRect> element_rects_at(const ElementLookup& lookup, std::int32_t x, std::int32_t y)
{
    auto point = to_desktop(lookup, x, y);
    auto window = window_under(lookup, point);
    if (!window)
        return {};
    std::vector<platform::ScreenEdges> path { window->frame };
    if (lookup.accessibility) {
        auto root = lookup.accessibility->window_root(*window);
        if (root) {
            collect_element_path(**root, platform::ElementView::shown, point.x, point.y, path);
            // Some programs mark nothing as shown; their full tree still has
            // the elements.
            if (path.size() == 1)
                collect_element_path(**root, platform::ElementView::all, point.x, point.y, path);
        } else {
            base::stderr_line(fmt::format("[element-focus] UIA query failed: {}", root.error()));
        }
    }
    std::vector<ElementRect> rects;
    rects.reserve(path.size());
    for (const auto& edges : path)
        rects.push_back(relative(edges, point.origin));
    return rects;
}

std::optional<ElementRect> browser_content_rect_at(const ElementLookup& lookup, std::int32_t x, std::int32_t y)
{
    auto point = to_desktop(lookup, x, y);
    auto window = window_under(lookup, point);
    if (!window || !lookup.accessibility)
        return std::nullopt;
    auto root = lookup.accessibility->window_root(*window);
    if (!root)
        return std::nullopt;
    struct Visit {
        std::unique_ptr<platform::AccessibleElement> element;
        int level = 0;
    };
    std::vector<Visit> pending;
    pending.push_back({ std::move(*root), 0 });
    std::optional<platform::ScreenEdges> kept;
    std::int64_t kept_area = 0;
    std::size_t looked_at = 0;
    while (!pending.empty() && looked_at < browser_search_elements) {
        auto visit = std::move(pending.back());
        pending.pop_back();
        for (auto& child : visit.element->children(platform::ElementView::all, children_per_level)) {
            if (++looked_at > browser_search_elements)
                break;
            auto bounds = child->bounds();
            if (!bounds || !bounds->contains(point.x, point.y))
                continue;
            if (child->role() == platform::ElementRole::web_document) {
                // A page's frames and pop-ups are documents too; the page is the largest.
                if (area_of(*bounds) > kept_area) {
                    kept = bounds;
                    kept_area = area_of(*bounds);
                }
            } else if (visit.level + 1 < element_walk_levels) {
                pending.push_back({ std::move(child), visit.level + 1 });
            }
        }
    }
    if (!kept || kept->width() < element_min_window_side || kept->height() < element_min_window_side)
        return std::nullopt;
    return relative(*kept, point.origin);
}

}
