#pragma once

// Grabs of whole monitors through running monitor captures: the one-shot
// grab of one monitor (which waits past up to two black first frames), the
// composite of all monitors grabbed in parallel, and warm captures started
// ahead of a timed capture so that its freeze finds current frames at once.

#include "capture/grab/frame_buffer.h"
#include "capture/grab/grab_log.h"
#include "platform/clock.h"
#include "platform/screen_grab.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::capture {

// The latest frame of one capture, shared by its frame handler and the grabber.
struct FrameSlot {
    std::mutex mutex;
    std::optional<RgbaImage> image;
};

struct WarmSession {
    std::unique_ptr<platform::MonitorCapture> capture;
    std::shared_ptr<FrameSlot> slot;
    std::int32_t left = 0;
    std::int32_t top = 0;
};
using WarmSessions = std::vector<WarmSession>;

inline constexpr int one_shot_polls = 600;
inline constexpr std::chrono::milliseconds one_shot_poll_pause { 2 };
inline constexpr std::chrono::milliseconds warm_composite_wait { 120 };

class MonitorGrabs {
public:
    // `grab` and `clock` outlive every thread this object starts.
    MonitorGrabs(platform::ScreenGrab& grab, platform::Clock& clock, GrabLog log);
    ~MonitorGrabs();

    // One monitor; blocks about 1.2 s at most. Errors: "wgc start: {}",
    // "wgc: build image failed", "wgc: no frame within timeout".
    std::expected<RgbaImage, std::string> one_shot_grab(const platform::Monitor& monitor);
    // Exactly width × height: every monitor grabbed at once on a thread of its
    // own and pasted at its place; monitors that failed stay transparent
    // black. "wgc enumerate: {}", "wgc: no monitor captured".
    std::expected<RgbaImage, std::string> composite_grab(
        std::int32_t origin_x, std::int32_t origin_y, std::uint32_t width, std::uint32_t height);

    // Asks for warm captures of every monitor; repeated calls while they are
    // wanted start nothing more.
    void warm_begin();
    // Stops and forgets the warm captures, also a list still being built.
    void warm_end();
    // The published list, or none; the caller then owns it.
    std::optional<WarmSessions> warm_take();
    // The composite of the frames of `sessions`, waiting at most 120 ms for
    // every one to have a frame; none when no frame was there.
    std::optional<RgbaImage> warm_composite(const WarmSessions& sessions, std::int32_t origin_x,
        std::int32_t origin_y, std::uint32_t width, std::uint32_t height);
    static void warm_stop_all(WarmSessions sessions);

    // Whether a list is published (a take would get it).
    bool warm_ready() const;
    // How many list-building threads were started.
    int warm_starts() const;

private:
    struct Warm;
    platform::ScreenGrab& m_grab;
    platform::Clock& m_clock;
    GrabLog m_log;
    std::shared_ptr<Warm> m_warm;
};

}
