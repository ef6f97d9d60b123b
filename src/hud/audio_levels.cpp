#include "hud/audio_levels.h"

#include <algorithm>
#include <cmath>

namespace orvane::hud {

float gain_factor(std::uint32_t percent) { return float(std::clamp<std::uint32_t>(percent, 25, 1000)) / 100.0f; }

float next_level(float level, float peak)
{
    float next = peak > level ? peak : level * 0.93f;
    if (next < 0.002f)
        return 0.0f;
    return std::min(next, 1.0f);
}

float process_block(std::span<float> samples, float gain, bool muted)
{
    if (muted) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        return 0.0f;
    }
    float peak = 0.0f;
    for (auto& sample : samples) {
        // A NaN from a broken source would poison the mix; it becomes silence.
        float value = std::isnan(sample) ? 0.0f : std::clamp(sample * gain, -1.0f, 1.0f);
        sample = value;
        peak = std::max(peak, std::fabs(value));
    }
    return peak;
}

}
