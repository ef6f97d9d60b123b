#pragma once

// Cursor moves for the pages, in three units: CSS pixels of the main window
// (scaled by its scale factor), physical screen pixels, and a point of the
// main window's client area in CSS pixels. Nothing is clamped to a
// monitor: the X server keeps the pointer on the screen.
//
// Any thread; each call is a pointer read and a jump, and returns at once.

#include "platform/pointer_warp.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::input {

// Rounded half away from zero and saturated to 32 bits; NaN gives 0.
std::int32_t screen_coordinate(double value);

struct MainWindowMetrics {
    double scale = 1.0;
    double client_x = 0, client_y = 0; // physical screen pixels
};

// Where the main window is, for the moves in its units.
class MainWindowGauge {
public:
    virtual ~MainWindowGauge() = default;
    // None when the main window is gone or cannot be measured. Any thread.
    virtual std::optional<MainWindowMetrics> main_window() = 0;
};

struct CursorWarpSeams {
    platform::PointerWarp& pointer;
    std::shared_ptr<MainWindowGauge> gauge; // required
};

class CursorWarps {
public:
    explicit CursorWarps(CursorWarpSeams seams);
    // Fails with "non-finite delta" or "cursor position unavailable".
    std::expected<void, std::string> warp_by(double dx, double dy);
    // Fails with "cursor position unavailable".
    std::expected<void, std::string> warp_by_phys(std::int32_t dx, std::int32_t dy);
    // Fails with "main window not available" (checked first) or "non-finite coordinate".
    std::expected<void, std::string> warp_client(double x, double y);

private:
    CursorWarpSeams m_seams;
};

}
