#include "capture/region/start_stages.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <utility>

namespace orvane::capture {

std::string start_stage_line(std::string_view stage, double at_ms)
{
    return fmt::format("[perf region] stage {} at {:.3f}", stage, at_ms);
}

void stamp_start_stage(std::string_view stage, const std::function<void(std::string_view)>& out)
{
    if (!out)
        return;
    // steady_clock is CLOCK_MONOTONIC here, the clock every process shares.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    out(start_stage_line(stage, std::chrono::duration<double, std::milli>(now).count()));
}

namespace {

std::optional<double> number_of(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}

std::vector<std::string> page_stage_lines(std::string_view report, double monotonic_now_ms, double epoch_now_ms)
{
    std::vector<std::pair<std::string_view, double>> stages;
    std::optional<double> epoch;
    while (!report.empty()) {
        auto space = report.find(' ');
        auto word = report.substr(0, space);
        report = space == std::string_view::npos ? std::string_view() : report.substr(space + 1);
        auto eq = word.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        auto value = number_of(word.substr(eq + 1));
        if (!value)
            continue;
        if (word.substr(0, eq) == "epoch")
            epoch = value;
        else
            stages.emplace_back(word.substr(0, eq), *value);
    }
    std::vector<std::string> lines;
    if (!epoch)
        return lines;
    // The event's time on the monotonic clock: as far before now as it is on the wall clock.
    double event = monotonic_now_ms - (epoch_now_ms - *epoch);
    lines.push_back(start_stage_line("page event", event));
    for (auto [name, after] : stages)
        lines.push_back(start_stage_line(fmt::format("page {}", name), event + after));
    return lines;
}

void stamp_page_stages(std::string_view report, const std::function<void(std::string_view)>& out)
{
    if (!out)
        return;
    auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
    auto wall = std::chrono::system_clock::now().time_since_epoch();
    for (const auto& line : page_stage_lines(report, std::chrono::duration<double, std::milli>(monotonic).count(),
             std::chrono::duration<double, std::milli>(wall).count()))
        out(line);
}

}
