#pragma once

// What a recording draws over its frames before they are encoded: the click
// ripples, the pointer's highlight, the cursor image and the keystroke
// captions. The recorder builds the configuration from the settings when a
// recording starts and hands every frame to the overlay the audio, HUD and
// replay subsystem makes from it; the captured frames carry no cursor, so the
// overlay is also what puts the cursor into the video.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::recorder {

enum class PointerStyle : std::uint8_t {
    classic,
    soft,
    ring,
    glow,
    spotlight,
};

enum class KeystrokeMode : std::uint8_t {
    none,
    shortcuts,
    all,
};

// The overlays of one recording.
struct OverlayConfig {
    // The recorded window (window recordings): positions are mapped into its
    // picture in the video, and clicks elsewhere are not marked.
    std::optional<std::uint64_t> target_window;
    std::uint32_t pointer_size = 28; // radius unit of the highlight and the ripples, 8..120 px
    std::array<std::uint8_t, 3> pointer_color { 250, 204, 21 }; // R, G, B
    PointerStyle pointer_style = PointerStyle::classic;
    KeystrokeMode keystroke_mode = KeystrokeMode::none;
    bool draw_cursor = false;
    bool halo = false;
    bool ripple = false;
};

// The settings the overlays are built from, as stored.
struct OverlaySettings {
    bool include_cursor = true;
    bool halo = false;
    bool click_ripple = false;
    std::string color = "#facc15";
    std::uint32_t size = 28;
    std::string style = "classic";
    std::string keystroke_mode = "off";
};

// "#rrggbb" (any case, any number of leading "#", white space around) as
// R, G, B; anything else, the short form included, is #FACC15. Pure.
std::array<std::uint8_t, 3> parse_fx_color(std::string_view text);

// The overlay of a recording with `settings`; none when nothing is drawn.
// The frames of every capture here come without the cursor, so the cursor
// image is drawn whenever the settings record the cursor. Pure.
std::optional<OverlayConfig> overlay_config(const OverlaySettings& settings);

// Where the window source placed the recorded window's frame in the video.
struct WindowPicture {
    std::uint32_t frame_width = 0; // the window's frame as captured
    std::uint32_t frame_height = 0;
    std::uint32_t x = 0; // the frame's picture in the video
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One recording's overlay, used by its capture thread only. Destroying it
// ends whatever it started (its input thread) within a few milliseconds.
class FrameOverlay {
public:
    virtual ~FrameOverlay() = default;
    // Before each window frame: where the frame lies in the video.
    virtual void window_frame(const WindowPicture& picture) = 0;
    // Draws into `bgra` (width x height pixels, rows without gaps); changes
    // only the first three bytes of a pixel. Too short a buffer is left alone.
    virtual void draw(std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) = 0;
    // Whether a frame drawn now would differ from the last one drawn: a
    // still picture is then sent again so the pointer moves in the video.
    virtual bool changed() = 0;
};

}
