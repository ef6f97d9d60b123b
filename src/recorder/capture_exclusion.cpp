#include "recorder/capture_exclusion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace orvane::recorder {

namespace {

    using platform::ScreenRect;

    std::int64_t right(const ScreenRect& r) { return std::int64_t(r.x) + r.width; }
    std::int64_t bottom(const ScreenRect& r) { return std::int64_t(r.y) + r.height; }

    bool holds(const ScreenRect& monitor, const ScreenRect& window)
    {
        return window.x >= monitor.x && window.y >= monitor.y && right(window) <= right(monitor)
            && bottom(window) <= bottom(monitor);
    }

    std::string rect_text(const ScreenRect& r) { return fmt::format("({},{},{}x{})", r.x, r.y, r.width, r.height); }

}

bool overlaps(const ScreenRect& a, const ScreenRect& b)
{
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < right(b) && b.x < right(a)
        && a.y < bottom(b) && b.y < bottom(a);
}

std::optional<ScreenRect> aside_spot(
    const ScreenRect& window, const ScreenRect& area, const std::vector<ScreenRect>& monitors)
{
    std::optional<ScreenRect> best;
    std::int64_t best_distance = 0;
    auto consider = [&](const ScreenRect& monitor, std::int64_t x, std::int64_t y) {
        // Kept on the monitor along the other axis.
        x = std::clamp<std::int64_t>(x, monitor.x, std::max<std::int64_t>(monitor.x, right(monitor) - window.width));
        y = std::clamp<std::int64_t>(y, monitor.y, std::max<std::int64_t>(monitor.y, bottom(monitor) - window.height));
        ScreenRect spot { std::int32_t(x), std::int32_t(y), window.width, window.height };
        if (!holds(monitor, spot) || overlaps(spot, area))
            return;
        std::int64_t distance = std::llabs(x - window.x) + std::llabs(y - window.y);
        if (!best || distance < best_distance) {
            best = spot;
            best_distance = distance;
        }
    };
    for (const auto& monitor : monitors) {
        if (window.width > monitor.width || window.height > monitor.height)
            continue;
        // Where it stands (on another monitor it may stay as it is), and
        // against each side of the area.
        consider(monitor, window.x, window.y);
        consider(monitor, std::int64_t(area.x) - window.width, window.y);
        consider(monitor, right(area), window.y);
        consider(monitor, window.x, std::int64_t(area.y) - window.height);
        consider(monitor, window.x, bottom(area));
    }
    return best;
}

ShowPlan plan_show(const std::optional<ScreenRect>& area, const std::optional<ScreenRect>& window,
    const std::vector<ScreenRect>& monitors)
{
    if (!area || !window || !overlaps(*window, *area))
        return {};
    if (auto spot = aside_spot(*window, *area, monitors))
        return { ShowPlan::Kind::aside, spot };
    return { ShowPlan::Kind::kept_hidden, std::nullopt };
}

CaptureExclusion::CaptureExclusion(ExcludedWindows windows)
    : m_windows(std::move(windows))
{
}

bool CaptureExclusion::enabled() const { return area().has_value(); }

std::optional<ScreenRect> CaptureExclusion::area() const
{
    std::lock_guard lock(m_mutex);
    return m_area;
}

void CaptureExclusion::set_capture_exclusion(std::optional<ScreenRect> area)
{
    std::lock_guard serial(m_switch_mutex);
    if (!area) {
        std::vector<Kept> kept;
        {
            std::lock_guard lock(m_mutex);
            m_area.reset();
            kept.swap(m_kept);
            m_shown_over.clear();
        }
        for (const auto& k : kept)
            put_back(k);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_area = area;
    }
    for (auto label : excluded_labels)
        keep_out(label, "", *area, true);
}

void CaptureExclusion::recheck()
{
    std::lock_guard serial(m_switch_mutex);
    auto now = area();
    if (!now)
        return;
    for (auto label : excluded_labels)
        keep_out(label, " recheck", *now, true);
}

std::pair<ShowPlan, std::optional<ScreenRect>> CaptureExclusion::plan_for(
    std::string_view label, const std::optional<ScreenRect>& area) const
{
    auto placed = area && m_windows.placed_bounds ? m_windows.placed_bounds(label) : std::nullopt;
    auto monitors = area && m_windows.monitors ? m_windows.monitors() : std::vector<ScreenRect> {};
    return { plan_show(area, placed, monitors), placed };
}

bool CaptureExclusion::shown_over(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    return std::ranges::find(m_shown_over, label) != m_shown_over.end();
}

void CaptureExclusion::show_over_capture(std::string_view label, const std::function<void()>& show)
{
    auto now = area();
    if (plan_for(label, now).first.kind != ShowPlan::Kind::kept_hidden) {
        (void)exclude_window_from_capture(label, show);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // The switch went off meanwhile: the show is one outside a session.
        if (m_area) {
            std::erase_if(m_kept, [&](const Kept& k) { return k.label == label; });
            if (std::ranges::find(m_shown_over, label) == m_shown_over.end())
                m_shown_over.emplace_back(label);
        }
    }
    log(fmt::format("[video] capture-exclude {} shown over {} at the user's asking: no room beside it", label,
        rect_text(*now)));
    if (show)
        show();
}

bool CaptureExclusion::exclude_window_from_capture(std::string_view label, const std::function<void()>& show)
{
    auto now = area();
    auto [plan, placed] = plan_for(label, now);
    // Shown over the area at the user's asking, it stays shown.
    if (shown_over(label))
        plan = {};
    // Noted before the window is touched, so a switch going off meanwhile
    // either finds the note and puts the window back, or the show goes on
    // as outside a session.
    if (plan.kind != ShowPlan::Kind::as_is && !note_kept(label, *placed, plan.spot, false))
        plan = {};
    switch (plan.kind) {
    case ShowPlan::Kind::as_is:
        break;
    case ShowPlan::Kind::aside:
        if (m_windows.move)
            m_windows.move(label, plan.spot->x, plan.spot->y);
        log(fmt::format("[video] capture-exclude {} excluded=true before show -> Applied (moved aside {} -> {})", label,
            rect_text(*placed), rect_text(*plan.spot)));
        break;
    case ShowPlan::Kind::kept_hidden:
        // Also hidden when something else had shown it meanwhile.
        if (m_windows.hide)
            m_windows.hide(label);
        log(fmt::format("[video] capture-exclude {} excluded=true before show -> Applied (kept hidden: no room beside {})",
            label, rect_text(*now)));
        return false;
    }
    if (show)
        show();
    // The window manager maps the window where it decides; once it has, the
    // place is checked again without waiting for anything.
    if (now && m_windows.post_to_main)
        m_windows.post_to_main([this, label = std::string(label)] {
            if (auto again = area())
                keep_out(label, " after show", *again, false);
        });
    return true;
}

bool CaptureExclusion::note_kept(
    std::string_view label, const ScreenRect& stood, const std::optional<ScreenRect>& moved_to, bool was_shown)
{
    std::lock_guard lock(m_mutex);
    if (!m_area)
        return false;
    auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.label == label; });
    if (kept == m_kept.end())
        m_kept.push_back({ std::string(label), stood, moved_to, was_shown });
    else
        kept->moved_to = moved_to;
    return true;
}

void CaptureExclusion::keep_out(std::string_view label, std::string_view when, const ScreenRect& area, bool wait)
{
    if (shown_over(label))
        return;
    auto bounds = m_windows.shown_bounds ? m_windows.shown_bounds(label) : std::nullopt;
    if (!bounds) {
        if (when.empty())
            log(fmt::format("[video] capture-exclude {} excluded=true -> Hidden", label));
        return;
    }
    if (!overlaps(*bounds, area))
        return;
    auto monitors = m_windows.monitors ? m_windows.monitors() : std::vector<ScreenRect> {};
    auto spot = aside_spot(*bounds, area, monitors);
    if (spot && m_windows.move) {
        m_windows.move(label, spot->x, spot->y);
        log(fmt::format("[video] capture-exclude {}{} excluded=true -> Applied (moved aside {} -> {})", label, when,
            rect_text(*bounds), rect_text(*spot)));
    } else {
        if (m_windows.hide)
            m_windows.hide(label);
        log(fmt::format("[video] capture-exclude {}{} excluded=true -> Applied (hidden: no room beside {})", label,
            when, rect_text(area)));
    }
    if (wait)
        wait_until_off(label, area, !spot);
    note_kept(label, *bounds, spot, true);
}

void CaptureExclusion::wait_until_off(std::string_view label, const ScreenRect& area, bool hidden) const
{
    // A hidden window has left once the server took it and its frame down;
    // the first frame recorded before that shows them.
    if (hidden && m_windows.wait_off_glass) {
        if (m_windows.wait_off_glass(label, m_windows.settle))
            return;
        log(fmt::format("[video] capture-exclude {} not seen off the screen", label));
    }
    auto until = std::chrono::steady_clock::now() + m_windows.settle;
    for (;;) {
        auto bounds = m_windows.shown_bounds ? m_windows.shown_bounds(label) : std::nullopt;
        if (!bounds || !overlaps(*bounds, area))
            return;
        if (std::chrono::steady_clock::now() >= until) {
            log(fmt::format("[video] capture-exclude {} still over the area after {} ms", label, m_windows.settle.count()));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CaptureExclusion::put_back(const Kept& kept)
{
    if (!kept.moved_to && kept.was_shown) {
        show_where_it_stood(kept);
        return;
    }
    if (!kept.moved_to) {
        if (m_windows.show)
            m_windows.show(kept.label);
        log(fmt::format("[video] capture-exclude {} excluded=false -> Applied (shown again)", kept.label));
        return;
    }
    auto bounds = m_windows.shown_bounds ? m_windows.shown_bounds(kept.label) : std::nullopt;
    // A window the user moved or closed meanwhile stays as the user left it;
    // the window manager may have nudged the spot by its frame.
    constexpr std::int64_t nudge = 16;
    if (!bounds || std::llabs(std::int64_t(bounds->x) - kept.moved_to->x) > nudge
        || std::llabs(std::int64_t(bounds->y) - kept.moved_to->y) > nudge) {
        log(fmt::format("[video] capture-exclude {} excluded=false -> Already (moved by the user)", kept.label));
        return;
    }
    if (m_windows.move)
        m_windows.move(kept.label, kept.stood.x, kept.stood.y);
    log(fmt::format("[video] capture-exclude {} excluded=false -> Applied (back at {})", kept.label,
        rect_text(kept.stood)));
}

void CaptureExclusion::show_where_it_stood(const Kept& kept)
{
    // A window mapped again is placed anew by the window manager: with no
    // place asked it centres it, and a place asked by the program is pulled
    // wholly onto the screen. The place is asked before the map and, once
    // the window manager placed it elsewhere, once more.
    if (m_windows.move)
        m_windows.move(kept.label, kept.stood.x, kept.stood.y);
    if (m_windows.show)
        m_windows.show(kept.label);
    auto placed = m_windows.wait_placed && m_windows.wait_placed(kept.label, m_windows.settle) && m_windows.shown_bounds
        ? m_windows.shown_bounds(kept.label)
        : std::nullopt;
    if (placed && (placed->x != kept.stood.x || placed->y != kept.stood.y) && m_windows.move) {
        m_windows.move(kept.label, kept.stood.x, kept.stood.y);
        log(fmt::format("[video] capture-exclude {} mapped at {} -> moved back", kept.label, rect_text(*placed)));
    }
    log(fmt::format("[video] capture-exclude {} excluded=false -> Applied (shown again at {})", kept.label,
        rect_text(kept.stood)));
}

void CaptureExclusion::log(std::string_view line) const
{
    if (m_windows.log)
        m_windows.log(line);
}

}
