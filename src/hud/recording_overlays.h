#pragma once

// The overlays drawn into a recording's frames, in this order: expanding
// rings where the mouse was pressed (click ripples), a highlight around the
// pointer in one of five styles, the cursor image and a caption of the latest
// keystrokes at the bottom centre. All drawing is done here on BGRA rows; the
// display is asked only for the pointer, the cursor's picture and the
// recorded window's place, and the caption's text is rasterised once per
// text. The overlay also answers whether a frame drawn now would differ from
// the last one, so a still picture is sent again while the pointer moves.
//
// An OverlayState belongs to the recording's capture thread; only its
// OverlayInputs are shared, with the input thread it starts.

#include "hud/overlay_input.h"
#include "platform/caption_text.h"
#include "platform/cursor_image.h"
#include "platform/pointed_windows.h"
#include "recorder/frame_overlay.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::hud {

struct VideoPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const VideoPoint&) const = default;
};

// Where the recorded window lies: its own area on the desktop, the picture
// its captured frame makes in the video, and that frame's size.
struct WindowMapping {
    platform::ScreenRect bounds;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::uint32_t picture_width = 0;
    std::uint32_t picture_height = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
};

struct OverlaySnapshot {
    std::string caption;
    std::optional<VideoPoint> cursor; // video pixels
    bool ripple_active = false; // some click mark is still drawn
};

using CaptionRasterizer = std::function<std::expected<platform::CoverageMask, std::string>(std::string_view, std::uint32_t)>;

// What an overlay reads of the desktop. A null cursor reader draws nothing
// that needs the pointer; an empty open_inputs records no clicks or keys.
struct OverlayDesktop {
    std::unique_ptr<platform::CursorImages> cursor;
    // The recorded window's area (window recordings).
    std::unique_ptr<platform::PointedWindows> windows;
    CaptionRasterizer caption;
    OverlayNow now;
    // The input thread's own connections; asked once, when a thread is needed.
    std::function<std::expected<InputSources, std::string>(const InputWatch&)> open_inputs;
};

// The desktop's real services on `display_name` (empty: DISPLAY); members
// that cannot be opened stay null.
OverlayDesktop linux_overlay_desktop(std::string display_name = {});

struct CursorCache {
    std::uint64_t serial = 0; // 0: empty
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t hotspot_x = 0;
    std::int32_t hotspot_y = 0;
    std::vector<std::uint8_t> rgba; // straight alpha
};

struct CaptionCache {
    std::optional<std::string> text;
    platform::CoverageMask mask;
};

class OverlayState final : public recorder::FrameOverlay {
public:
    OverlayState(const recorder::OverlayConfig& config, std::int32_t origin_x, std::int32_t origin_y, OverlayDesktop desktop);
    // overlay_state_drop: stops and joins the input thread.
    ~OverlayState() override;

    void window_frame(const recorder::WindowPicture& picture) override;
    void draw(std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) override;
    bool changed() override;

    recorder::OverlayConfig config;
    VideoPoint origin;
    std::optional<OverlaySnapshot> last;
    CaptionCache caption;
    CursorCache cursor;
    std::optional<WindowMapping> mapping; // none until the first valid reading
    std::shared_ptr<OverlayInputs> inputs = std::make_shared<OverlayInputs>();
    OverlayDesktop desktop;
    std::unique_ptr<InputThread> input_thread; // null when no thread runs
};

// The overlay of a recording; none when `config` draws nothing. Starts the
// input thread when ripples, keystrokes or a target window need one.
std::unique_ptr<OverlayState> overlay_state_new(
    const recorder::OverlayConfig& config, std::int32_t origin_x, std::int32_t origin_y, OverlayDesktop desktop);

// Refreshes the mapping before a window frame (window recordings only); a
// window whose area cannot be read keeps the previous mapping.
void fx_window_rect(OverlayState& state, const recorder::WindowPicture& picture);
// A point relative to the window's top-left corner in video pixels.
VideoPoint map_to_video(const WindowMapping& mapping, double x, double y);
// Draws into `bgra` and keeps the snapshot; a buffer shorter than
// width x height x 4 bytes is left alone and the snapshot kept.
void render_recording_overlay(OverlayState& state, std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height);
// What a frame at `now` with the pointer at `pointer` (desktop pixels) shows.
OverlaySnapshot overlay_snapshot(OverlayState& state, std::optional<platform::DesktopPoint> pointer, OverlayClock::time_point now);
// Whether a frame drawn now would differ from the last drawn one.
bool fx_cursor_moved(OverlayState& state);

// A ring of `radius` and `thickness` around (cx, cy) in `color` (R, G, B) at
// `opacity`, antialiased, clipped to the frame.
void draw_ring(std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height, float cx, float cy, float radius,
    float thickness, std::array<std::uint8_t, 3> color, float opacity);

}
