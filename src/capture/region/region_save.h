#pragma once

// `save_region`: ends the visible part of a plain region session, picks the
// image the selection is cut from (the frozen one, or a fresh grab in a live
// session), remembers the clamped rectangle and hands both to the result
// thread that crops and delivers the capture.

#include "capture/grab/frame_buffer.h"
#include "capture/region/region_session.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvane::capture {

// Where a saved selection goes next: the capture delivery, wired by the
// module; until then a stand-in that counts hints and logs. Any thread.
class RegionDelivery {
public:
    virtual ~RegionDelivery() = default;
    // Takes the next capture-hint number and announces the capture's begin.
    virtual std::uint64_t begin_hint() = 0;
    // Announces that the capture of that number is settled.
    virtual void settle_hint(std::uint64_t generation) = 0;
    // Starts the thread that crops, delivers and finally settles the hint;
    // the system's reason when it cannot start.
    virtual std::expected<void, std::string> start_result_thread(
        std::uint64_t generation, RgbaImage image, PixelRect rect) = 0;
};

// What `save_region` needs besides the session.
struct RegionSaveServices {
    std::function<std::expected<RgbaImage, std::string>()> grab_desktop_composite;
    std::function<void(PixelRect)> remember_last_region;
};

// Answers the empty text on success (also for a stale request, which does
// nothing), or the error text.
// Without a delivery the selection is dropped with "capture delivery is not
// available".
std::expected<std::string, std::string> save_region(
    RegionSessions& sessions, RegionDelivery* delivery, const RegionSaveServices& services, PixelRect rect);

// The stand-in until the delivery stage is wired: a counter and log lines.
std::shared_ptr<RegionDelivery> stand_in_region_delivery(std::function<void(std::string_view)> log);

}
