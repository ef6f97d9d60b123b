#include "windowing/soft_heal.h"

#include "shell/window_labels.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::windowing {

using namespace std::chrono_literals;

namespace {

    constexpr std::uint32_t probe_limit = 4096;
    constexpr std::uint64_t probe_samples = 4096;
    constexpr std::uint32_t canary_rebuild_budget = 3;

}

std::optional<float> near_black_fraction(const std::uint8_t* bgra, std::size_t byte_count, std::uint32_t width,
    std::uint32_t height, std::uint32_t stride)
{
    if (width == 0 || height == 0 || width > probe_limit || height > probe_limit || stride < width * 4)
        return std::nullopt;
    if (!bgra || byte_count < std::size_t(stride) * (height - 1) + std::size_t(width) * 4)
        return std::nullopt;
    std::uint64_t total = std::uint64_t(width) * height;
    std::uint64_t step = std::max<std::uint64_t>(total / probe_samples, 1);
    std::uint64_t samples = 0, black = 0;
    for (std::uint64_t index = 0; index < total; index += step) {
        const std::uint8_t* p = bgra + std::size_t(index / width) * stride + std::size_t(index % width) * 4;
        ++samples;
        if (p[0] < 7 && p[1] < 7 && p[2] < 7)
            ++black;
    }
    return float(black) / float(samples);
}

SoftHeal::SoftHeal(SoftHealSeams seams)
    : m_seams(std::move(seams))
{
}

void SoftHeal::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

bool SoftHeal::sleep(std::chrono::milliseconds pause) const { return !m_seams.sleep || m_seams.sleep(pause); }

bool SoftHeal::recent() const { return m_seams.session_recent && m_seams.session_recent(); }

void SoftHeal::request_after_display_change()
{
    log("[heal] requested");
    spawn_watchdog(0);
    if (!m_seams.spawn)
        return;
    for (std::uint64_t delay : { 8000u, 30000u, 90000u }) {
        m_seams.spawn([this, delay] {
            if (!sleep(std::chrono::milliseconds(delay)))
                return;
            log(fmt::format("[heal] extra pass t+{}ms", delay));
            spawn_watchdog(0);
        });
    }
}

void SoftHeal::spawn_watchdog(std::uint32_t attempt)
{
    if (m_pending.exchange(true)) {
        log(fmt::format("[heal] attempt={} coalesced (already pending)", attempt));
        return;
    }
    if (m_seams.spawn)
        m_seams.spawn([this, attempt] { watchdog(attempt); });
}

void SoftHeal::retry(std::uint32_t attempt)
{
    if (attempt >= soft_heal_retry_budget) {
        log("[heal] retry budget exhausted (3) — giving up");
        return;
    }
    if (m_seams.spawn)
        m_seams.spawn([this, attempt] {
            if (sleep(5000ms))
                spawn_watchdog(attempt + 1);
        });
}

void SoftHeal::watchdog(std::uint32_t attempt)
{
    if (!sleep(1200ms))
        return;
    m_pending.store(false);
    log(fmt::format("[heal] attempt={} START", attempt));
    std::uint64_t now = m_seams.now_ms ? m_seams.now_ms() : 0;
    if (m_seams.busy && m_seams.busy->pass_running(now, m_seams.log)) {
        log(fmt::format("[heal] attempt={} SKIPPED: hard heal busy", attempt));
        return;
    }
    if (m_seams.fullscreen && m_seams.fullscreen()) {
        log(fmt::format("[heal] attempt={} SKIPPED: D3D fullscreen/presentation", attempt));
        retry(attempt);
        return;
    }
    if (recent()) {
        log(fmt::format("[heal] attempt={} SKIPPED: capture session active (pre-loop)", attempt));
        retry(attempt);
        return;
    }
    auto& windows = *m_seams.windows;
    for (std::string_view label : healable_transparent_labels) {
        if (recent()) {
            log(fmt::format("[heal] attempt={} ABORTED at '{}': capture session started", attempt, label));
            retry(attempt);
            return;
        }
        if (label == shell::clip_popup_label && m_seams.clip_popup_open && m_seams.clip_popup_open())
            continue;
        if (!windows.exists(label))
            continue;
        if (windows.visible(label)) {
            if (label == shell::dock_label && !dock_in_place(attempt))
                return;
            continue;
        }
        if (label == shell::overlay_label) {
            for (int round = 0; round < 2; ++round) {
                if (recent()) {
                    retry(attempt);
                    return;
                }
                if (m_seams.prewarm_overlay)
                    m_seams.prewarm_overlay();
                if (!sleep(120ms))
                    return;
            }
            continue;
        }
        if (!cycle(label, attempt))
            return;
    }
    log(fmt::format("[heal] attempt={} DONE (all windows cycled)", attempt));
    if (!sleep(3000ms))
        return;
    if (m_seams.canary)
        m_seams.canary("post-soft-heal");
}

bool SoftHeal::cycle(std::string_view label, std::uint32_t attempt)
{
    auto& windows = *m_seams.windows;
    for (int round = 0; round < 2; ++round) {
        if (recent()) {
            retry(attempt);
            return false;
        }
        bool cloaked = windows.cloak(label);
        windows.park(label);
        windows.show(label);
        if (!sleep(300ms))
            return false;
        if (auto e = windows.outer_edges(label); e && (*e)[2] > -1000) {
            log(fmt::format("[heal] '{}' NOT parked after show rect=({},{},{},{}) -> re-park (cloaked, invisible)", label,
                (*e)[0], (*e)[1], (*e)[2], (*e)[3]));
            windows.park(label);
        }
        if (recent()) {
            retry(attempt);
            if (cloaked)
                windows.uncloak(label);
            return false;
        }
        windows.hide(label);
        if (cloaked)
            windows.uncloak(label);
        if (!sleep(120ms))
            return false;
    }
    return true;
}

bool SoftHeal::dock_in_place(std::uint32_t attempt)
{
    auto& windows = *m_seams.windows;
    for (int round = 0; round < 2; ++round) {
        if (recent()) {
            retry(attempt);
            return false;
        }
        windows.hide(shell::dock_label);
        if (!sleep(round == 0 ? 220ms : 120ms))
            return false;
        windows.show(shell::dock_label);
        if (!sleep(90ms))
            return false;
    }
    windows.emit_to(shell::dock_label, "dock-remeasure");
    log("[heal] dock in-place heal done — asked frontend to remeasure/show");
    return true;
}

bool covered_by(const std::array<std::int32_t, 4>& edges, const std::vector<platform::ScreenRect>& above)
{
    for (const auto& r : above) {
        if (r.width == 0 || r.height == 0)
            continue;
        std::int64_t right = std::int64_t(r.x) + r.width, bottom = std::int64_t(r.y) + r.height;
        if (r.x < edges[2] && right > edges[0] && r.y < edges[3] && bottom > edges[1])
            return true;
    }
    return false;
}

Canary::Canary(CanarySeams seams)
    : m_seams(std::move(seams))
{
}

void Canary::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

Canary::State& Canary::state_of(std::string_view label)
{
    for (auto& state : m_states)
        if (state.label == label)
            return state;
    m_states.push_back({ std::string(label) });
    return m_states.back();
}

bool Canary::black(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& state : m_states)
        if (state.label == label)
            return state.black;
    return false;
}

std::uint32_t Canary::fails(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& state : m_states)
        if (state.label == label)
            return state.fails;
    return 0;
}

void Canary::check(std::string_view reason)
{
    auto labels = m_seams.watched ? m_seams.watched() : std::vector<std::string> {};
    std::uint64_t now = m_seams.now_ms ? m_seams.now_ms() : 0;
    for (const auto& label : labels) {
        CanaryReading reading;
        if (m_seams.session_recent && m_seams.session_recent())
            reading = { .standby = "capture session active", .standby_code = 1 };
        else if (m_seams.busy && m_seams.busy->pass_running(now, m_seams.log))
            reading = { .standby = "hard heal busy", .standby_code = 2 };
        else if (m_seams.read)
            reading = m_seams.read(label);
        else
            reading = { .standby = "edge unreadable (off/expanded/hidden/occluded)", .standby_code = 3 };
        bool rebuild = false;
        {
            std::lock_guard lock(m_mutex);
            auto& state = state_of(label);
            if (!reading.standby.empty()) {
                if (state.standby_code != reading.standby_code)
                    log(fmt::format("[canary] standby: {}", reading.standby));
                state.standby_code = reading.standby_code;
                continue;
            }
            state.standby_code = 0;
            auto percent = reading.black * 100.0f;
            std::string at = fmt::format("({},{})", reading.left, reading.top);
            if (reading.black < canary_black_threshold) {
                if (state.black)
                    log(fmt::format("[canary:{}] RECOVERED (black={:.0f}% at {}) '{}'", reason, percent, at, label));
                state.black = false;
                state.fails = 0;
                continue;
            }
            ++state.fails;
            rebuild = state.fails <= canary_rebuild_budget;
            if (!state.black)
                log(fmt::format("[canary:{}] BLACK {:.0f}% at {} (fails={}) '{}' -> rebuild", reason, percent, at,
                    state.fails, label));
            else if (state.fails == canary_rebuild_budget + 1)
                log(fmt::format("[canary:{}] '{}' still black after {} rebuilds — giving up", reason, label,
                    canary_rebuild_budget));
            state.black = true;
        }
        if (rebuild && m_seams.rebuild)
            m_seams.rebuild(label);
    }
}

}
