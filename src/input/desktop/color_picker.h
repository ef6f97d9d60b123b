#pragma once

// The screen colour picker behind the image editor's eyedropper: the whole
// screen is frozen, an invisible cover shows an eyedropper cursor, the
// user presses, drags and releases the left button over a colour (a ring
// loupe compares it with the starting colour while the button is held),
// and the colour under the release is answered as "#rrggbb". Esc, a right
// or middle press, a release outside the frozen copy and 60 s answer none.
// The wheel goes to the editor as `pick-color-wheel`, and the frozen copy is
// taken again 350 ms after the last notch.
//
// One pick at a time; a pick runs on a thread of its own and `pick` blocks
// its caller (a command worker) until it ends, 60 s at most.

#include "platform/pick_window.h"
#include "platform/screen_grab.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::input {

inline constexpr std::uint32_t pick_default_colour = 0x808080;
inline constexpr std::chrono::milliseconds pick_time_limit { 60'000 };
inline constexpr std::chrono::milliseconds pick_tick { 50 };
inline constexpr std::chrono::milliseconds pick_refresh_after_wheel { 350 };

// "#f0a", "f0a", "##ff00aa", " #FF00AA " and the like as 0xRRGGBB; none otherwise.
std::optional<std::uint32_t> parse_hex_color(std::string_view text);
std::string color_text(std::uint32_t rgb);

// The eyedropper cursor for a monitor of `dpi` (0: unknown): 32 pixels at
// 96, up to 128; its hot spot is the tip.
platform::ArgbImage eyedropper_cursor(std::uint32_t dpi);
platform::DesktopPoint eyedropper_hotspot(std::uint32_t side);
// The ring loupe at `scale`: the live colour in the upper half, the
// starting colour in the lower half, a grey rim, a hole in the middle.
platform::ArgbImage pick_loupe(double scale, std::uint32_t live, std::uint32_t start);

// The frozen copy of the screen.
struct PickerSnapshot {
    std::int32_t left = 0, top = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgra;
    std::size_t row_pitch = 0;
    std::optional<std::uint32_t> sample(platform::DesktopPoint at) const;
};

struct PickerSeams {
    platform::ScreenGrab& screen;
    // Opens the cover over `area` with the cursor.
    std::function<std::expected<std::unique_ptr<platform::PickWindow>, std::string>(const platform::PickWindowOptions&)>
        open_window;
    std::function<std::uint64_t()> now_ms;
    // `pick-color-wheel` to every page.
    std::function<void(const platform::PickInput&)> wheel;
    std::function<void(std::string_view)> error_line;
};

class ColorPicker {
public:
    explicit ColorPicker(PickerSeams seams);
    // Fails with "already picking" while another pick runs, "picker thread
    // panicked" when the pick failed inside.
    std::expected<std::optional<std::string>, std::string> pick(std::optional<std::uint32_t> start);

private:
    enum class Outcome { running, cancelled, picked };
    std::optional<PickerSnapshot> grab() const;
    Outcome run(std::uint32_t start, std::uint32_t& picked);

    PickerSeams m_seams;
    std::atomic<bool> m_busy { false };
};

}
