#pragma once

// The watchdogs that never let a region session's full-screen overlay stay
// up for good: the session watchdog (600 s at most, 180 s without input,
// 20 s of a frozen session without its image) and the result-phase watchdog
// (60 s). Both stand down once `capture_session_gen` moved on or a newer
// session started. They sleep on the sessions' clock, so a fake clock runs
// them without waiting.

#include "capture/region/region_session.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvane::capture {

struct WatchdogSeams {
    // Time since the last keyboard or mouse input; none when unknown.
    std::function<std::optional<std::chrono::milliseconds>()> input_idle;
    // A line to the standard error stream.
    std::function<void(std::string_view)> stderr_line;
};

struct WatchdogArm {
    std::uint64_t generation = 0;
    std::uint64_t started_ms = 0;
};

// The session watchdog's loop, once a second until it acts or stands down.
// Answers the reason it ended the session with, or nothing.
std::optional<std::string> run_session_watchdog(RegionSessions& sessions, const WatchdogSeams& seams, WatchdogArm arm);

// The result-phase watchdog: one wake-up after `limit`.
std::optional<std::string> run_overlay_watchdog(
    RegionSessions& sessions, const WatchdogSeams& seams, WatchdogArm arm, std::chrono::seconds limit);

// `enter_result_phase`: raises the generation (disarming the session
// watchdog) and arms the 60 s watchdog with the new value.
WatchdogArm enter_result_phase(RegionSessions& sessions);
// The session watchdog's arming for the current session.
WatchdogArm arm_session_watchdog(RegionSessions& sessions, std::uint64_t generation);

}
