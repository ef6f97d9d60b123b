#pragma once

// The replay dot: a small red dot in a white ring that tells the user the
// screen is being buffered, shown where the placement puts it (outside the
// recording), click-through. Any thread.

#include "pixels/rgba_image.h"
#include "platform/marker_window.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane::hud {

// The dot's n × n premultiplied RGBA pixels, n = max(size, 1): red (#EF4444)
// inside, a white ring of max(0.12 n, 1) px, the edge anti-aliased, the
// corners fully transparent.
pixels::RgbaImage paint_replay_dot(std::int32_t size);

class ReplayDot {
public:
    using MakeWindow = std::function<std::unique_ptr<platform::MarkerWindow>()>;
    // A null window leaves every request a no-op (the buffer runs without its dot).
    explicit ReplayDot(const MakeWindow& make_window);

    void show_replay_dot(std::int32_t x, std::int32_t y, std::int32_t size);
    void hide_replay_dot();
    platform::MarkerWindow* window() const { return m_window.get(); }

private:
    std::unique_ptr<platform::MarkerWindow> m_window;
};

}
