#include "hud/replay_dot.h"

#include <algorithm>
#include <cmath>

namespace orvane::hud {

pixels::RgbaImage paint_replay_dot(std::int32_t size)
{
    const int n = std::max(size, 1);
    auto image = pixels::RgbaImage::blank(std::uint32_t(n), std::uint32_t(n));
    image.source_alpha = pixels::SourceAlpha::present;
    const double r = n / 2.0;
    const double ring = std::max(0.12 * n, 1.0);
    const double inner = r - ring;
    auto byte = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column) {
            const double d = std::hypot(column - (r - 0.5), row - (r - 0.5));
            const double coverage = std::clamp(r - d, 0.0, 1.0);
            if (coverage == 0)
                continue;
            const double q = std::clamp(inner - d + 0.5, 0.0, 1.0);
            auto* p = image.pixels.data() + (std::size_t(row) * std::size_t(n) + std::size_t(column)) * 4;
            p[0] = byte((239 * q + 255 * (1 - q)) * coverage);
            p[1] = byte((68 * q + 255 * (1 - q)) * coverage);
            p[2] = byte((68 * q + 255 * (1 - q)) * coverage);
            p[3] = byte(255 * coverage);
        }
    return image;
}

ReplayDot::ReplayDot(const MakeWindow& make_window)
    : m_window(make_window ? make_window() : nullptr)
{
}

void ReplayDot::show_replay_dot(std::int32_t x, std::int32_t y, std::int32_t size)
{
    if (m_window)
        m_window->show(x, y, paint_replay_dot(size), platform::MarkerInput::pass_through);
}

void ReplayDot::hide_replay_dot()
{
    if (m_window)
        m_window->hide();
}

}
