#include "capture/region/region_watchdogs.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::capture {

namespace {

void log(const RegionSessions& sessions, std::string_view line)
{
    if (sessions.seams().log)
        sessions.seams().log(line);
}

bool overlay_visible(const RegionSessions& sessions)
{
    auto& overlay = *sessions.seams().overlay;
    if (!overlay.overlay_exists())
        return false;
    auto visible = overlay.overlay_visible();
    return visible && *visible;
}

std::uint64_t age_of(std::uint64_t now, std::uint64_t start)
{
    return start != 0 && now > start ? now - start : 0;
}

}

WatchdogArm arm_session_watchdog(RegionSessions& sessions, std::uint64_t generation)
{
    return { generation, sessions.started_ms.load() };
}

WatchdogArm enter_result_phase(RegionSessions& sessions)
{
    std::uint64_t generation = sessions.capture_session_gen.fetch_add(1) + 1;
    return { generation, sessions.started_ms.load() };
}

std::optional<std::string> run_session_watchdog(RegionSessions& sessions, const WatchdogSeams& seams, WatchdogArm arm)
{
    using namespace std::chrono_literals;
    auto& clock = sessions.clock();
    std::uint64_t idle_reference_s = 0;
    for (;;) {
        clock.sleep_for(1s);
        if (sessions.capture_session_gen.load() != arm.generation)
            return std::nullopt;
        std::uint64_t stamp = sessions.started_ms.load();
        if (stamp != 0 && stamp != arm.started_ms) {
            log(sessions,
                fmt::format("[watchdog] skip: a newer session started (armed={} now={}) selection", arm.started_ms,
                    stamp));
            return std::nullopt;
        }
        if (!sessions.seams().overlay->overlay_exists())
            return std::nullopt;
        if (!overlay_visible(sessions)) {
            if (stamp == 0)
                return std::nullopt;
            continue;
        }
        sessions.note_overlay_visible();
        std::uint64_t now = sessions.now_ms();
        std::uint64_t age = age_of(now, stamp);
        std::uint64_t idle_s = idle_reference_s;
        if (seams.input_idle) {
            if (auto idle = seams.input_idle())
                idle_s = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(*idle).count());
        }
        idle_reference_s = idle_s;
        // The command or hotkey that started the session was the user's
        // input too, though the X server counts only its own devices: a
        // session started after a long quiet spell is not idle from its
        // first second.
        if (stamp != 0)
            idle_s = std::min(idle_s, age / 1000);
        bool frozen = sessions.session_frozen.load();
        bool held = sessions.store().holds();
        std::string reason;
        if (frozen && !held && age >= 20'000)
            reason = "watchdog-anomaly-20s";
        else if (idle_s >= 180)
            reason = "watchdog-idle-180s";
        else if (age >= 600'000)
            reason = "watchdog-max-600s";
        else
            continue;
        log(sessions,
            fmt::format("[watchdog] state: frozen_image={} freeze_display={} age={}ms idle={}s", held, frozen, age,
                idle_s));
        sessions.end_session(reason);
        return reason;
    }
}

std::optional<std::string> run_overlay_watchdog(
    RegionSessions& sessions, const WatchdogSeams& seams, WatchdogArm arm, std::chrono::seconds limit)
{
    sessions.clock().sleep_for(limit);
    if (sessions.capture_session_gen.load() != arm.generation)
        return std::nullopt;
    std::uint64_t secs = static_cast<std::uint64_t>(limit.count());
    std::uint64_t stamp = sessions.started_ms.load();
    if (stamp != 0 && arm.started_ms != 0 && stamp != arm.started_ms) {
        log(sessions,
            fmt::format(
                "[watchdog] skip: a newer session started (armed={} now={}) secs={}", arm.started_ms, stamp, secs));
        return std::nullopt;
    }
    if (stamp != 0) {
        std::uint64_t age = age_of(sessions.now_ms(), stamp);
        if (age + 1'000 < secs * 1'000) {
            log(sessions,
                fmt::format("[watchdog] PREMATURE: session age {}ms < {}s — not closing (session={}) L505", age, secs,
                    stamp));
            return std::nullopt;
        }
    }
    if (!overlay_visible(sessions))
        return std::nullopt;
    if (seams.stderr_line)
        seams.stderr_line(fmt::format("[capture] watchdog: force closing overlay after {}s", secs));
    log(sessions,
        fmt::format("[watchdog] state: frozen_image={} freeze_display={}", sessions.store().holds(),
            sessions.session_frozen.load()));
    std::string reason = fmt::format("watchdog-{}s", secs);
    sessions.end_session(reason);
    return reason;
}

}
