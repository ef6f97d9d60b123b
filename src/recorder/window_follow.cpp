#include "recorder/window_follow.h"

#include "base/logs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;

    std::int32_t clamp_to(std::int64_t value, std::int64_t low, std::int64_t high)
    {
        return std::int32_t(value < low ? low : value > high ? high : value);
    }

    std::string hex(std::uint64_t window) { return fmt::format("0x{:x}", window); }

}

FollowTarget follow_target(std::uint64_t window, const platform::ScreenEdges& frame, const platform::ScreenRect& area,
    const platform::ScreenRect& monitor)
{
    auto m = platform::edges_of(monitor);
    std::int32_t x0 = std::max(m.left, frame.left);
    std::int32_t y0 = std::max(m.top, frame.top);
    std::int32_t x1 = std::min(m.right, frame.right);
    std::int32_t y1 = std::min(m.bottom, frame.bottom);
    bool matches = std::abs(x0 - area.x) <= 6 && std::abs(y0 - area.y) <= 6
        && std::abs(std::int64_t(x1 - x0) - std::int64_t(area.width)) <= 7
        && std::abs(std::int64_t(y1 - y0) - std::int64_t(area.height)) <= 7;
    FollowTarget target { window, matches ? area.x - frame.left : 0, matches ? area.y - frame.top : 0 };
    base::geom_log(fmt::format("video FOLLOW target hwnd={} (from click) off=({},{}) matches={} win=({},{})-({},{})",
        hex(window), target.offset_x, target.offset_y, matches, frame.left, frame.top, frame.right, frame.bottom));
    return target;
}

FollowArea place_area(const platform::ScreenEdges& frame, std::int32_t offset_x, std::int32_t offset_y,
    const platform::ScreenRect& monitor, std::int32_t width, std::int32_t height)
{
    std::int64_t mx = monitor.x, my = monitor.y;
    std::int32_t x = clamp_to(std::int64_t(frame.left) + offset_x, mx, std::max(mx + monitor.width - width, mx));
    std::int32_t y = clamp_to(std::int64_t(frame.top) + offset_y, my, std::max(my + monitor.height - height, my));
    std::int32_t visible_width = clamp_to(std::int64_t(frame.right) - x, 0, width);
    std::int32_t visible_height = clamp_to(std::int64_t(frame.bottom) - y, 0, height);
    return { x, y, std::int32_t(x - mx), std::int32_t(y - my), visible_width < width ? visible_width : 0,
        visible_height < height ? visible_height : 0 };
}

std::uint8_t follow_decision(FollowDecisionState& state, const platform::ScreenEdges& now, const platform::ScreenEdges& monitor, bool zoomed)
{
    auto hold = [&state] {
        std::uint8_t answer = follow_hold_bit | (state.holding ? 1 : 0);
        state.holding = true;
        return answer;
    };
    auto accept = [&state, &now] {
        std::uint8_t answer = state.holding ? 1 : 0;
        state.accepted = now;
        state.pending = false;
        state.holding = false;
        return answer;
    };
    bool covers = now.left <= monitor.left && now.top <= monitor.top && now.right >= monitor.right
        && now.bottom >= monitor.bottom;
    // A minimised or parked window reports a tiny frame far off screen.
    bool degenerate = now.width() < 32 || now.height() < 32 || now.left <= -30000 || now.top <= -30000;
    if (zoomed || covers || degenerate) {
        state.pending = false;
        return hold();
    }
    auto tolerance = [](std::int32_t side) { return std::max<std::int32_t>(std::abs(side) * 20 / 100, 80); };
    std::int32_t width = now.width(), height = now.height();
    if (std::abs(width - state.accepted.width()) <= tolerance(state.accepted.width())
        && std::abs(height - state.accepted.height()) <= tolerance(state.accepted.height()))
        return accept();
    // A big change of size is taken once it has been stable for about a
    // quarter of a second, so a resize drag does not shake the area.
    std::uint32_t count = state.pending && state.pending_width == width && state.pending_height == height
        ? state.pending_count + 1
        : 1;
    if (count > 29)
        return accept();
    state.pending = true;
    state.pending_width = width;
    state.pending_height = height;
    state.pending_count = count;
    return hold();
}

void FollowState::publish(const FollowArea& area)
{
    offset_x.store(area.offset_x);
    offset_y.store(area.offset_y);
    x.store(area.x);
    y.store(area.y);
    visible_width.store(area.visible_width);
    visible_height.store(area.visible_height);
}

WindowFollower::WindowFollower(WindowProbe probe, FollowTarget target, const platform::ScreenRect& monitor,
    std::int32_t width, std::int32_t height, std::shared_ptr<FollowState> state, std::function<void()> on_closed)
    : m_probe(std::move(probe))
    , m_target(target)
    , m_monitor(monitor)
    , m_width(width)
    , m_height(height)
    , m_state(std::move(state))
    , m_on_closed(std::move(on_closed))
{
    if (auto frame = m_probe.frame(m_target.window))
        m_decision.accepted = platform::edges_of(*frame);
    m_thread = std::thread([this] { run(); });
}

WindowFollower::~WindowFollower()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<platform::ScreenRect> window_frame_area(
    const std::optional<platform::ScreenRect>& frame, bool minimized, const platform::ScreenRect& monitor)
{
    if (!frame || minimized)
        return std::nullopt;
    std::int64_t left = std::max<std::int64_t>(frame->x, monitor.x);
    std::int64_t top = std::max<std::int64_t>(frame->y, monitor.y);
    std::int64_t right = std::min<std::int64_t>(std::int64_t(frame->x) + frame->width, std::int64_t(monitor.x) + monitor.width);
    std::int64_t bottom
        = std::min<std::int64_t>(std::int64_t(frame->y) + frame->height, std::int64_t(monitor.y) + monitor.height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    return platform::ScreenRect { std::int32_t(left), std::int32_t(top), std::uint32_t(right - left),
        std::uint32_t(bottom - top) };
}

void WindowFollower::run()
{
    const platform::ScreenEdges monitor = platform::edges_of(m_monitor);
    auto last_log = std::chrono::steady_clock::now() - 1s;
    std::optional<FollowArea> told;
    while (!m_stop.load()) {
        std::this_thread::sleep_for(8ms);
        if (m_probe.minimized && m_probe.minimized(m_target.window))
            continue;
        auto rect = m_probe.frame(m_target.window);
        if (!rect) {
            if (m_on_closed)
                m_on_closed();
            return;
        }
        platform::ScreenEdges frame = platform::edges_of(*rect);
        bool zoomed = m_probe.maximized && m_probe.maximized(m_target.window);
        std::uint8_t decision = follow_decision(m_decision, frame, monitor, zoomed);
        if (decision & follow_hold_bit) {
            if (decision == follow_hold_bit)
                base::geom_log(fmt::format("video FOLLOW hold: win={} zoomed={} frame=({},{})", hex(m_target.window),
                    zoomed, frame.width(), frame.height()));
            continue;
        }
        if (decision == 1)
            base::geom_log(fmt::format("video FOLLOW resume: win={}", hex(m_target.window)));
        auto area = place_area(frame, m_target.offset_x, m_target.offset_y, m_monitor, m_width, m_height);
        m_state->publish(area);
        if (m_state->moved && area != told) {
            told = area;
            m_state->moved(area);
        }
        if (auto now = std::chrono::steady_clock::now(); now - last_log >= 500ms) {
            last_log = now;
            base::geom_log(fmt::format("video FOLLOW move: win={} area=({},{})", hex(m_target.window), area.x, area.y));
        }
    }
}

std::unique_ptr<WindowFollower> start_window_follow(WindowProbe probe, const FollowTarget& target,
    const platform::ScreenRect& monitor, std::int32_t width, std::int32_t height,
    std::shared_ptr<FollowState> state, std::function<void()> on_closed)
{
    auto rect = probe.frame ? probe.frame(target.window) : std::nullopt;
    if (!rect)
        return nullptr;
    platform::ScreenEdges frame = platform::edges_of(*rect);
    auto m = platform::edges_of(monitor);
    base::geom_log(fmt::format("video FOLLOW start hwnd={} win=({},{})-({},{}) size={}x{} mon=({},{})-({},{})",
        hex(target.window), frame.left, frame.top, frame.right, frame.bottom, width, height, m.left, m.top, m.right,
        m.bottom));
    state->publish(place_area(frame, target.offset_x, target.offset_y, monitor, width, height));
    state->active.store(true);
    return std::make_unique<WindowFollower>(
        std::move(probe), target, monitor, width, height, std::move(state), std::move(on_closed));
}

}
