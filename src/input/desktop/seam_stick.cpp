#include "input/desktop/seam_stick.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace orvane::input {

namespace {

    // In 64 bits: a far edge of a monitor at the end of the range stays exact.
    struct Edges {
        std::int64_t x, y, right, bottom;
    };

    Edges wide_edges_of(const platform::ScreenRect& r)
    {
        return { r.x, r.y, std::int64_t(r.x) + r.width, std::int64_t(r.y) + r.height };
    }

    template<class Item, class Format> std::string list_text(const std::vector<Item>& items, Format format)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ", ";
            out += format(items[i]);
        }
        return out + "]";
    }

    std::int32_t clamp32(std::int64_t value)
    {
        return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    }

}

MonitorSeams find_monitor_seams(const std::vector<platform::ScreenRect>& monitors)
{
    MonitorSeams seams;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        for (std::size_t j = 0; j < monitors.size(); ++j) {
            if (i == j)
                continue;
            auto a = wide_edges_of(monitors[i]);
            auto b = wide_edges_of(monitors[j]);
            if (a.right == b.x) {
                auto top = std::max(a.y, b.y);
                auto bottom = std::min(b.bottom, a.bottom);
                if (bottom > top)
                    seams.vertical.push_back({ clamp32(b.x), clamp32(top), clamp32(bottom) });
            }
            if (a.bottom == b.y) {
                auto left = std::max(a.x, b.x);
                auto right = std::min(b.right, a.right);
                if (right > left)
                    seams.horizontal.push_back({ clamp32(b.y), clamp32(left), clamp32(right) });
            }
        }
    }
    return seams;
}

std::string seam_start_line(const std::vector<platform::ScreenRect>& monitors, const MonitorSeams& seams)
{
    auto rects = list_text(monitors,
        [](const platform::ScreenRect& r) { return fmt::format("[{}, {}, {}, {}]", r.x, r.y, r.width, r.height); });
    auto vertical = list_text(
        seams.vertical, [](const VerticalSeam& s) { return fmt::format("({}, {}, {})", s.x, s.y_top, s.y_bottom); });
    auto horizontal = list_text(seams.horizontal,
        [](const HorizontalSeam& s) { return fmt::format("({}, {}, {})", s.y, s.x_left, s.x_right); });
    return fmt::format("seam-start rects={} vseams={} hseams={}", rects, vertical, horizontal);
}

SeamStick::SeamStick(SeamStickSeams seams)
    : m_seams(std::move(seams))
{
    if (!m_seams.log)
        m_seams.log = [](std::string_view) {};
    if (!m_seams.error_line)
        m_seams.error_line = [](std::string_view) {};
}

SeamStick::~SeamStick()
{
    std::lock_guard lock(m_run_mutex);
    m_run.reset();
}

void SeamStick::start(const std::vector<platform::ScreenRect>& monitors)
{
    auto seams = find_monitor_seams(monitors);
    m_seams.log(seam_start_line(monitors, seams));
    flush_stats("carryover");
    if (seams.vertical.empty() && seams.horizontal.empty())
        return;
    std::vector<platform::BarrierLine> lines;
    for (const auto& s : seams.vertical)
        lines.push_back({ platform::LineAxis::vertical, s.x, s.y_top, s.y_bottom });
    for (const auto& s : seams.horizontal)
        lines.push_back({ platform::LineAxis::horizontal, s.y, s.x_left, s.x_right });

    std::lock_guard run_lock(m_run_mutex);
    // The earlier run's reports end before the lines they index change.
    m_run.reset();
    {
        std::lock_guard lock(m_hold_mutex);
        m_lines = lines;
        m_hold = {};
    }
    m_enabled = true;
    if (!m_seams.barriers)
        return;
    auto raised = m_seams.barriers->raise(lines, *this, seam_barrier_lifetime);
    if (!raised) {
        m_enabled = false;
        m_seams.error_line("[seam] pointer barriers failed: " + raised.error());
        return;
    }
    m_run = std::move(*raised);
    m_seams.error_line("[seam] barriers raised, watching the pointer");
}

void SeamStick::stop()
{
    bool was = m_enabled.exchange(false);
    {
        std::lock_guard lock(m_run_mutex);
        m_run.reset();
    }
    if (was)
        flush_stats("stop");
}

void SeamStick::flush_stats(std::string_view reason)
{
    std::uint32_t count = m_blocked.exchange(0);
    std::vector<SeamSample> samples;
    {
        std::lock_guard lock(m_samples_mutex);
        samples.swap(m_samples);
    }
    if (count == 0 && samples.empty())
        return;
    auto listed = list_text(samples,
        [](const SeamSample& s) { return fmt::format("({}, {}, '{}', {})", s.x, s.y, s.axis, s.seam); });
    m_seams.log(fmt::format("seam-{}: blocked={} samples(pt.x,pt.y,axis,seam)={}", reason, count, listed));
}

void SeamStick::record_sample(const SeamSample& sample)
{
    m_blocked.fetch_add(1);
    std::unique_lock lock(m_samples_mutex, std::try_to_lock);
    if (lock.owns_lock() && m_samples.size() < seam_samples_kept)
        m_samples.push_back(sample);
}

platform::PushAnswer SeamStick::pushed(std::size_t line, platform::DesktopPoint towards)
{
    if (!m_enabled.load())
        return platform::PushAnswer::let_pass;
    auto now = m_seams.clock.monotonic_now();
    std::lock_guard lock(m_hold_mutex);
    if (line >= m_lines.size())
        return platform::PushAnswer::let_pass;
    const auto& seam = m_lines[line];
    if (m_hold.axis == seam.axis && m_hold.at == seam.at) {
        if (now - m_hold.since >= seam_hold_time) {
            m_hold = {};
            return platform::PushAnswer::let_pass;
        }
    } else {
        m_hold = { seam.axis, seam.at, now };
    }
    record_sample({ towards.x, towards.y, seam.axis == platform::LineAxis::vertical ? 'V' : 'H', seam.at });
    return platform::PushAnswer::hold;
}

bool SeamStick::moved(platform::DesktopPoint at)
{
    std::lock_guard lock(m_hold_mutex);
    if (m_hold.axis == platform::LineAxis::none)
        return false;
    std::int64_t along = m_hold.axis == platform::LineAxis::vertical ? at.x : at.y;
    if (std::llabs(along - m_hold.at) > seam_release_distance) {
        m_hold = {};
        return false;
    }
    return true;
}

bool SeamStick::holding()
{
    std::lock_guard lock(m_hold_mutex);
    return m_hold.axis != platform::LineAxis::none;
}

void SeamStick::ended(std::string_view why)
{
    // The run's own thread: its object is dropped at the next start or stop.
    m_enabled = false;
    m_seams.error_line(fmt::format("[seam] barriers gone: {}", why));
}

}
