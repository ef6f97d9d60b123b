#pragma once

// Where the recording HUD and the replay dot go: beside the recorded region,
// below it by preference, then above it, covering it only when that cannot
// end up in the video; on another monitor, or nowhere, when it could.
// Physical pixels throughout, sizes given in logical pixels scaled by the
// monitor's factor. Pure; any thread.

#include "hud/border_frame.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::hud {

using PlaceRect = platform::ScreenBox;

struct MonitorGeom {
    PlaceRect rect;
    PlaceRect work;
    double scale = 1.0;
};

inline constexpr int hud_width_logical = 440;
inline constexpr int hud_height_logical = 56;
inline constexpr int hud_height_with_notice_logical = 86;
inline constexpr int hud_gap_logical = 12;
inline constexpr int dot_size_logical = 18;
inline constexpr int dot_margin_logical = 16;

// round(logical × scale), saturated to 32 bits; NaN gives 0.
std::int32_t px(double logical, double scale);

enum class HudPlace {
    none, // hidden: no spot keeps it out of the video
    below,
    above,
    inside,
    clamped,
    other_monitor,
};
std::string_view place_label(HudPlace place);

struct HudPlacementInput {
    PlaceRect monitor; // the monitor holding the region
    PlaceRect region;
    double scale = 1.0;
    bool window_notice = false; // the page shows a second line
    bool standby = false;
    bool session = false; // a recording is live (or about to be, in standby)
    bool engine_no_border = false; // the capture cannot leave our windows out
    bool band_kept_out = false; // our windows on screen stay out of the video
    std::vector<MonitorGeom> monitors;
    // The HUD's size on screen in px, when it follows a dragged frame (the
    // page may have widened it); 0: the logical size at `scale`.
    std::int32_t width_px = 0;
    std::int32_t height_px = 0;
};

struct HudSpot {
    HudPlace place = HudPlace::none;
    PlaceRect rect;
};

HudSpot place_hud_spot(const HudPlacementInput& in);

// The nearest spot to (x0, y0) for a width × height (logical) window on a
// monitor that does not overlap `region`; the first monitor wins a tie.
std::optional<PlaceRect> hud_monitor_spot(std::int32_t x0, std::int32_t y0, int width_logical, int height_logical,
    const PlaceRect& region, const std::vector<MonitorGeom>& monitors, int gap_logical);

// The replay dot's spot nearest the region's bottom-right corner on a
// monitor outside the recording (width = height = the dot's size).
std::optional<PlaceRect> replay_dot_spot(const PlaceRect& region, const std::vector<MonitorGeom>& monitors);

}
