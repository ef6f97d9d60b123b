#pragma once

// The order in which the grab back ends are tried for each kind of grab, the
// tests that reject a result and move on, and the diagnostic line of every
// step: monitor captures (when safe capture is on), the grab session,
// its rebuild, root-window grabs and the cached frame. The functions run on
// the caller's thread, block until done and hold no lock across a chain.

#include "capture/grab/grab_session.h"
#include "capture/grab/frame_buffer.h"
#include "capture/grab/monitor_grabs.h"
#include "platform/screen_grab.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace orvane::capture {

struct UnionRect {
    platform::ScreenRect rect;
    std::size_t monitors = 0;
};

// The union of all monitors, or none when no monitor is known.
std::optional<UnionRect> monitors_union_rect(platform::ScreenGrab& screen);

// The monitor the display flags primary, the first one when none is flagged;
// none when no monitor can be listed.
std::optional<platform::Monitor> primary_monitor(platform::ScreenGrab& screen);

// The primary output's size: the grab session's as of its last build
// when one was built (`session` may be null), else the primary monitor's;
// none when either side is 0 or no monitor can be listed.
std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_output_size(
    const GrabSession* session, platform::ScreenGrab& screen);

class GrabChains {
public:
    // Everything outlives the chains; `safe_capture` is the cached setting.
    GrabChains(platform::ScreenGrab& screen, GrabSession& session, MonitorGrabs& monitor_grabs,
        const std::atomic<bool>& safe_capture);

    // The primary monitor. Fails only when every back end failed and no
    // cached frame younger than `cached_frame_max_age` is there: "no cached
    // frame and no fresh frame available".
    std::expected<RgbaImage, std::string> grab_full_screen();
    // The union of all monitors (top-left = the union's top-left).
    std::expected<RgbaImage, std::string> grab_desktop_composite();
    // A desktop rectangle composed from one root-window grab per monitor;
    // areas no monitor covers stay transparent black.
    std::expected<RgbaImage, std::string> grab_root_composite(const platform::ScreenRect& rect);
    // Replaces each black monitor area of `image` (the union, whose top-left
    // is at union_x, union_y) by a root-window grab of that monitor.
    void heal_black_monitors(RgbaImage& image, std::int32_t union_x, std::int32_t union_y);
    // A desktop rectangle, normally a window's: from the session's crop when
    // it lies on the primary monitor, else cut from the composite. Errors
    // "Empty crop region", "monitor size unknown", "no monitors" and
    // "window capture failed ({notes})".
    std::expected<RgbaImage, std::string> grab_window(const platform::ScreenRect& rect);
    std::expected<RgbaImage, std::string> root_primary_grab();
    // The crop (x0, y0)-(x1, y1) of the primary monitor from the session.
    std::expected<RgbaImage, std::string> session_crop_grab(const platform::CropBox& box);

private:
    std::expected<RgbaImage, std::string> grab_monitor(const platform::Monitor& monitor);
    // The image of a frame the session read, cached on the way.
    std::expected<RgbaImage, std::string> serve_read_frame(CachedFrame&& frame);
    // The cached frame when it is the session's latest (`latest_frame_id`)
    // and fresh; none otherwise, with a line when it is stale.
    std::optional<RgbaImage> serve_unchanged(std::uint64_t latest_frame_id);
    std::expected<RgbaImage, std::string> crop_cached(const platform::CropBox& box);

    platform::ScreenGrab& m_screen;
    GrabSession& m_session;
    MonitorGrabs& m_monitor_grabs;
    const std::atomic<bool>& m_safe_capture;
    const GrabLog& m_log;
};

}
