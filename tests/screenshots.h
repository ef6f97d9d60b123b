#pragma once

// Screenshots of the test X server (the one DISPLAY names): an area grabbed
// in this process, written to PNG, checked to show more than a blank or a
// few flat colours, and the waits a test makes on the screen instead of
// sleeping: until a page has painted and holds still, or until an input has
// changed what is shown.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

// A part of the screen in root coordinates.
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// One grab of a screen area: rows of 0xRRGGBB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
    // The number of distinct colours.
    int distinct_colours() const;
    // How many pixels differ from `other`; every one when the sizes differ.
    std::size_t pixels_differing(Picture const& other) const;
    // Equal but for a text caret: a blinking caret changes a thin line of a
    // few dozen pixels, any change of a view many more.
    bool looks_like(Picture const& other) const;
};

// What a painted page shows at least; a blank or half-made window shows fewer.
inline constexpr int k_painted_colours = 16;

// Grabs `area`; empty when the display cannot be opened or the area lies
// off the screen. Any thread.
Picture grab_picture(ScreenArea area);

// Writes `picture` to `png`; false when it could not.
bool write_png(Picture const& picture, std::filesystem::path const& png);

// Waits at most `bound` until `area` shows a painted page (at least
// k_painted_colours colours) that holds still: grabs a short interval apart
// that look alike for a few hundred milliseconds. The last grab; empty when
// the bound passed first.
Picture settled_picture(ScreenArea area, std::chrono::milliseconds bound = std::chrono::seconds(15));

// Waits at most `bound` until `area` no longer looks like `before` (a grab
// made before an input), then as settled_picture. Empty when the bound
// passed first.
Picture changed_picture(
    ScreenArea area, Picture const& before, std::chrono::milliseconds bound = std::chrono::seconds(15));

// Grabs the screen area `crop` ("WxH+X+Y") into `png`; answers the number of
// distinct colours it holds, or -1 when the grab failed.
int grab_screen_area(std::string const& crop, std::filesystem::path const& png);

}
