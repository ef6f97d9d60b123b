#include "capture/start_stages.h"

#include <chrono>
#include <fmt/format.h>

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

}
