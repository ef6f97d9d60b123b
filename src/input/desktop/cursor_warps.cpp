#include "input/desktop/cursor_warps.h"

#include <cmath>
#include <limits>

namespace orvane::input {

std::int32_t screen_coordinate(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value); // halves away from zero
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(rounded);
}

namespace {

    std::int32_t add_saturating(std::int32_t a, std::int32_t b)
    {
        return screen_coordinate(double(a) + double(b));
    }

}

CursorWarps::CursorWarps(CursorWarpSeams seams)
    : m_seams(std::move(seams))
{
}

std::expected<void, std::string> CursorWarps::warp_by(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return std::unexpected(std::string("non-finite delta"));
    if (dx == 0 && dy == 0)
        return {};
    const double scale = m_seams.gauge->main_window().value_or(MainWindowMetrics {}).scale;
    auto at = m_seams.pointer.position();
    if (!at)
        return std::unexpected(std::string("cursor position unavailable"));
    // Each delta is rounded on its own before it is added.
    m_seams.pointer.move_to({ add_saturating(at->x, screen_coordinate(dx * scale)),
        add_saturating(at->y, screen_coordinate(dy * scale)) });
    return {};
}

std::expected<void, std::string> CursorWarps::warp_by_phys(std::int32_t dx, std::int32_t dy)
{
    if (dx == 0 && dy == 0)
        return {};
    auto at = m_seams.pointer.position();
    if (!at)
        return std::unexpected(std::string("cursor position unavailable"));
    m_seams.pointer.move_to({ add_saturating(at->x, dx), add_saturating(at->y, dy) });
    return {};
}

std::expected<void, std::string> CursorWarps::warp_client(double x, double y)
{
    auto metrics = m_seams.gauge->main_window();
    if (!metrics)
        return std::unexpected(std::string("main window not available"));
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::unexpected(std::string("non-finite coordinate"));
    // The sum is rounded, not the scaled value alone.
    m_seams.pointer.move_to({ screen_coordinate(x * metrics->scale + metrics->client_x),
        screen_coordinate(y * metrics->scale + metrics->client_y) });
    return {};
}

}
