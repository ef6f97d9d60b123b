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
#include <string>

namespace orvane::capture {

// Where a saved selection goes next. The delivery stage fills these; until
// then stand-ins count hints and log.
struct RegionSaveSeams {
    // Takes the next capture-hint number and announces the capture's begin.
    std::function<std::uint64_t()> begin_hint;
    // Announces that the capture of that number is settled.
    std::function<void(std::uint64_t)> settle_hint;
    // Starts the thread that crops, delivers and finally settles the hint.
    std::function<std::expected<void, std::string>(std::uint64_t generation, RgbaImage image, PixelRect rect)>
        start_result_thread;
};

// What `save_region` needs besides the session.
struct RegionSaveServices {
    std::function<std::expected<RgbaImage, std::string>()> grab_desktop_composite;
    std::function<void(PixelRect)> remember_last_region;
};

// Answers the empty text on success (also for a stale request, which does
// nothing), or the error text.
std::expected<std::string, std::string> save_region(
    RegionSessions& sessions, const RegionSaveSeams& seams, const RegionSaveServices& services, PixelRect rect);

// Stand-ins until the delivery stage is wired: a counter and log lines.
RegionSaveSeams stand_in_save_seams(std::function<void(std::string_view)> log);

}
