#include "hud/volume_check.h"

#include "base/atomic_file.h"
#include "base/logs.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace orvane::hud {

namespace {

    std::string_view trimmed(std::string_view text)
    {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos)
            return {};
        const auto last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    }

    float db_of(float linear) { return 20.0f * std::log10(std::max(linear, 1e-6f)); }

}

const char* tap_name(Tap tap)
{
    switch (tap) {
    case Tap::after_volume: return "AfterVolume";
    case Tap::before_volume: return "BeforeVolume";
    default: return "Unknown";
    }
}

float tap_compensation_gain(
    VolumeCompensation& c, float volume_db, float volume_scalar, bool muted, std::uint64_t now)
{
    float target = 1.0f;
    if (std::isfinite(volume_db) && volume_scalar > 0.001f && !muted && c.tap == Tap::after_volume)
        target = std::pow(10.0f, std::min(std::max(-volume_db, 0.0f), 40.0f) / 20.0f);
    if (!c.initialised) {
        c.initialised = true;
        c.last_step_ms = now;
        c.gain = target;
        return target;
    }
    const double dt = double(std::min<std::uint64_t>(now >= c.last_step_ms ? now - c.last_step_ms : 0, 50));
    c.last_step_ms = now;
    if (c.gain >= target) {
        c.gain = target;
        c.rising = false;
        return target;
    }
    if (!c.rising || target > c.rise_target * 1.01f) {
        c.rising = true;
        c.rise_started_ms = now;
        c.rise_target = target;
        return c.gain;
    }
    c.rise_target = target;
    if (now - c.rise_started_ms < 200)
        return c.gain;
    const double k = 1.0 - std::exp(-dt / 250.0);
    const double current = 20.0 * std::log10(std::max(double(c.gain), 1e-6));
    const double wanted = 20.0 * std::log10(double(target));
    const float m = float(std::pow(10.0, (current + k * (wanted - current)) / 20.0));
    c.gain = target - m < 0.001f ? target : m;
    return c.gain;
}

std::optional<std::pair<std::string, Tap>> parse_volume_check_line(std::string_view line)
{
    line = trimmed(line);
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto word = line.substr(0, space);
    const auto id = trimmed(line.substr(space + 1));
    if (id.empty())
        return std::nullopt;
    if (word == "after")
        return std::pair { std::string(id), Tap::after_volume };
    if (word == "before")
        return std::pair { std::string(id), Tap::before_volume };
    return std::nullopt;
}

std::vector<std::pair<std::string, Tap>> parse_volume_checks(std::string_view text)
{
    std::vector<std::pair<std::string, Tap>> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (auto entry = parse_volume_check_line(text.substr(0, end)))
            out.push_back(std::move(*entry));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

void VolumeChecks::load(const std::filesystem::path& path)
{
    std::map<std::string, Tap> checks;
    if (auto text = base::read_text_file(path))
        for (auto& [id, tap] : parse_volume_checks(*text))
            checks[id] = tap;
    std::lock_guard lock(m_mutex);
    m_checks = std::move(checks);
    m_path = path;
}

void VolumeChecks::keep(const std::string& id, Tap tap)
{
    if (id.empty() || tap == Tap::unknown)
        return;
    std::string text;
    std::filesystem::path path;
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_checks[id];
        const Tap previous = slot;
        slot = tap;
        if (previous == tap || !m_path)
            return;
        path = *m_path;
        for (const auto& [name, verdict] : m_checks)
            if (verdict != Tap::unknown)
                text += fmt::format("{} {}\n", verdict == Tap::after_volume ? "after" : "before", name);
    }
    if (auto written = base::write_file_replacing(path, text); !written)
        base::geom_log("[video] could not keep the volume check: " + written.error());
}

Tap VolumeChecks::lookup(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_checks.find(id);
    return found == m_checks.end() ? Tap::unknown : found->second;
}

void volume_verdict(VolumeCompensation& c, float raw_peak, std::optional<float> meter_peak, VolumeChecks& checks)
{
    if (!meter_peak || c.seen_mute == 2)
        return;
    const float a = *meter_peak;
    const bool usable = raw_peak > 0.0f && a >= 0.03f && c.seen_mute == 0 && std::isfinite(c.seen_volume_db)
        && c.seen_volume_db <= -12.0f;
    if (!usable) {
        if (c.unusable_streak < UINT32_MAX)
            ++c.unusable_streak;
        if (c.unusable_streak > 99) {
            c.candidate_tap = Tap::unknown;
            c.verdict_streak = 0;
        }
        return;
    }
    c.unusable_streak = 0;
    const Tap verdict = c.seen_volume_db * 0.5f > 20.0f * std::log10(raw_peak / a) ? Tap::after_volume : Tap::before_volume;
    if (verdict != c.candidate_tap) {
        c.candidate_tap = verdict;
        c.verdict_streak = 1;
        return;
    }
    ++c.verdict_streak;
    if (c.verdict_streak <= 24 || verdict == c.tap)
        return;
    c.tap = verdict;
    if (verdict == Tap::before_volume)
        c.gain = 1.0f;
    checks.keep(c.endpoint_id, verdict);
    const bool after = verdict == Tap::after_volume;
    base::geom_log(fmt::format(
        "[video] system sound is captured {} the output volume ({:.1f} dB, meter {:.1f} dBFS, captured {:.1f} dBFS) -> {}",
        after ? "after" : "before", c.seen_volume_db, db_of(a), db_of(raw_peak),
        after ? "bring back what the volume took" : "left as it is"));
}

std::optional<std::string> silent_output_note(const std::string& output, const OutputLevel& level, Tap tap)
{
    if (level.muted)
        return fmt::format("[video] the output {} is muted: the recording hears none of its sound", output);
    if (level.scalar <= 0.001f || !std::isfinite(level.volume_db))
        return fmt::format("[video] the output {} is at zero volume: the recording hears none of its sound", output);
    if (tap == Tap::after_volume && level.volume_db < -40.0f)
        return fmt::format("[video] the output {} is at {:.1f} dB: the recording gets back 40 dB of it at most", output,
            level.volume_db);
    return std::nullopt;
}

}
