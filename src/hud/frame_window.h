#pragma once

// The recording frame on screen: shown plain around a region being
// recorded, adjustable in standby (the user drags the region or its edges),
// hidden at the end. The window's own thread paints and handles the drags;
// any thread calls the members.

#include "hud/border_frame.h"
#include "platform/marker_window.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane::hud {

class RecordingFrame {
public:
    using MakeWindow = std::function<std::unique_ptr<platform::MarkerWindow>(
        std::function<void(const platform::MarkerPointer&)> on_pointer)>;
    // `make_window` is called once, here; a null window leaves every request
    // a no-op (the recording goes on without a frame).
    explicit RecordingFrame(const MakeWindow& make_window);

    // Plain, click-through frame around `region`; ends a drag without a result.
    void show_frame(platform::ScreenBox region);
    // Adjustable frame; forgets an adjusted region not taken yet.
    void show_frame_adjustable(platform::ScreenBox region);
    void hide_frame();
    // The region the last completed drag left, once.
    std::optional<platform::ScreenBox> take_adjusted_frame();
    // The region shown while a drag is under way; none otherwise.
    std::optional<platform::ScreenBox> frame_drag_state();
    // The region the frame surrounds now (kept while hidden).
    std::optional<platform::ScreenBox> frame_rect();

    platform::MarkerWindow* window() const { return m_window.get(); }

private:
    void paint(platform::ScreenBox region, FrameMode mode);
    void on_pointer(const platform::MarkerPointer& pointer);

    std::mutex m_mutex;
    std::optional<platform::ScreenBox> m_rect;
    std::optional<platform::ScreenBox> m_adjusted;
    FrameMode m_mode = FrameMode::none;
    DragMode m_drag = DragMode::none;
    platform::ScreenBox m_at_press;
    std::int32_t m_press_x = 0;
    std::int32_t m_press_y = 0;
    std::chrono::steady_clock::time_point m_last_paint;
    std::unique_ptr<platform::MarkerWindow> m_window;
};

}
