#pragma once

// Whether the real program's start-up warm-ups are over, from what it wrote:
// its diagnostic log and its standard error. Each helper window (the toast,
// the countdown, the clip popup, the overlay, the flash) is made, shown for a
// moment and parked off-screen after start, and says so once when done; the
// overlay is composed on glass last, once the others are done. A loaded
// machine runs them seconds late, when keys typed into the main window have
// been seen to lose their first letter; so a case that captures, types or
// presses waits for these first.

#include <string_view>

namespace orvane::testing {

inline bool warm_ups_over(std::string_view geom_log, std::string_view error_output)
{
    auto has = [&](std::string_view line) { return geom_log.find(line) != std::string_view::npos; };
    // The overlay's warm-up gives way to a session begun during it.
    return has("toast prewarmed (startup)") && has("countdown place:") && has("[startup] clip popup pre-warmed")
        && (has("[overlay-prewarm] warmed") || has("[overlay-prewarm] ABORT"))
        && error_output.find("[flash-prewarm] warmed") != std::string_view::npos
        && error_output.find("[overlay-prewarm] start-up warm-up over") != std::string_view::npos;
}

}
