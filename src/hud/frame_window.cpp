#include "hud/frame_window.h"

#include "base/logs.h"

#include <fmt/format.h>
#include <utility>

namespace orvane::hud {

namespace {

    // Repaints during a drag build the whole window's pixels; one per frame
    // of a 60 Hz screen is enough, and the release always paints.
    constexpr auto drag_paint_interval = std::chrono::milliseconds(16);

}

RecordingFrame::RecordingFrame(const MakeWindow& make_window)
{
    m_window = make_window([this](const platform::MarkerPointer& pointer) { on_pointer(pointer); });
}

void RecordingFrame::paint(platform::ScreenBox region, FrameMode mode)
{
    m_rect = region;
    auto at = frame_window_rect(region, mode);
    if (at.width <= 0 || at.height <= 0)
        return;
    m_window->show(at.x, at.y, paint_frame(at.width, at.height, mode),
        mode == FrameMode::adjustable ? platform::MarkerInput::take_pointer : platform::MarkerInput::pass_through);
    base::geom_log(fmt::format("video FRAME req_region=({},{},{}x{}) req_win=({},{},{}x{})", region.x, region.y,
        region.width, region.height, at.x, at.y, at.width, at.height));
}

void RecordingFrame::show_frame(platform::ScreenBox region)
{
    if (!m_window)
        return;
    std::lock_guard lock(m_mutex);
    m_mode = FrameMode::plain;
    m_drag = DragMode::none;
    paint(region, FrameMode::plain);
}

void RecordingFrame::show_frame_adjustable(platform::ScreenBox region)
{
    if (!m_window)
        return;
    std::lock_guard lock(m_mutex);
    m_adjusted.reset();
    m_mode = FrameMode::adjustable;
    paint(region, FrameMode::adjustable);
}

void RecordingFrame::hide_frame()
{
    if (!m_window)
        return;
    std::lock_guard lock(m_mutex);
    m_mode = FrameMode::none;
    m_drag = DragMode::none;
    m_window->hide();
}

std::optional<platform::ScreenBox> RecordingFrame::take_adjusted_frame()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_adjusted, std::nullopt);
}

std::optional<platform::ScreenBox> RecordingFrame::frame_drag_state()
{
    std::lock_guard lock(m_mutex);
    if (m_drag == DragMode::none)
        return std::nullopt;
    return m_rect;
}

std::optional<platform::ScreenBox> RecordingFrame::frame_rect()
{
    std::lock_guard lock(m_mutex);
    return m_rect;
}

void RecordingFrame::on_pointer(const platform::MarkerPointer& pointer)
{
    std::lock_guard lock(m_mutex);
    if (m_mode != FrameMode::adjustable)
        return;
    using Kind = platform::MarkerPointer::Kind;
    if (pointer.kind == Kind::press) {
        auto at = frame_window_rect(m_rect.value_or(platform::ScreenBox {}), FrameMode::adjustable);
        m_drag = drag_mode_at(pointer.window_x, pointer.window_y, at.width, at.height);
        m_press_x = pointer.root_x;
        m_press_y = pointer.root_y;
        m_at_press = m_rect.value_or(platform::ScreenBox {});
        return;
    }
    if (m_drag == DragMode::none)
        return;
    auto region = dragged_region(m_drag, m_at_press, pointer.root_x - m_press_x, pointer.root_y - m_press_y);
    m_rect = region;
    if (pointer.kind == Kind::move) {
        auto now = std::chrono::steady_clock::now();
        if (now - m_last_paint >= drag_paint_interval) {
            m_last_paint = now;
            paint(region, FrameMode::adjustable);
        }
        return;
    }
    if (pointer.kind == Kind::release) {
        m_drag = DragMode::none;
        paint(region, FrameMode::adjustable);
        m_adjusted = region;
    }
}

}
