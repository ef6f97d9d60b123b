#include "image/adjust/tone_curve.h"

#include <algorithm>
#include <cmath>

namespace orvane::image {

namespace {

    float exponent_for(float range) { return 8.0f * std::pow(2.0f, -4.0f * std::clamp(range, 0.0f, 1.0f)); }

    // g′(x) for g(x) = (9x/(8x + 1) − x) × (1 − x)^p.
    float bump_slope(float x, float p)
    {
        const float d = 8.0f * x + 1.0f;
        const float lift = 9.0f * x / d - x;
        return (9.0f / (d * d) - 1.0f) * std::pow(1.0f - x, p) - p * lift * std::pow(1.0f - x, p - 1.0f);
    }

    ToneTable inverse_of(const ToneTable& t)
    {
        ToneTable out {};
        for (int j = 0; j <= 128; ++j) {
            const float h = float(j) / 128.0f;
            bool found = false;
            for (int i = 0; i < 128; ++i) {
                if (t[i] <= h && h <= t[i + 1]) {
                    const float span = t[i + 1] - t[i];
                    const float f = span > 0.000000001f ? (h - t[i]) / span : 0.0f;
                    out[j] = (float(i) + f) / 128.0f;
                    found = true;
                    break;
                }
            }
            if (!found)
                out[j] = h > t[0] ? 1.0f : 0.0f;
        }
        return out;
    }

}

float tone_normaliser(float p)
{
    float c = 0.000001f;
    for (int j = 0; j < 1024; ++j)
        c = std::max(c, -bump_slope(float(j) / 1024.0f, p));
    return c;
}

ToneTable tone_curve_table(float amount, float range, ToneRegion region)
{
    const float p = exponent_for(range);
    const float c = tone_normaliser(p);
    const float k = 0.9f * std::min(std::fabs(amount), 1.0f) / c;
    ToneTable t {};
    for (int i = 0; i < 128; ++i) {
        const float x = float(i) / 128.0f;
        float v;
        if (region == ToneRegion::shadows) {
            v = x + k * std::pow(1.0f - x, p) * (9.0f * x / (8.0f * x + 1.0f) - x);
        } else {
            const float y = 1.0f - x;
            v = x - k * std::pow(x, p) * (9.0f * y / (8.0f * y + 1.0f) - y);
        }
        t[i] = std::clamp(v, 0.0f, 1.0f);
    }
    t[128] = 1.0f;
    return amount > 0.0f ? t : inverse_of(t);
}

float tone_lookup(const ToneTable& table, float x)
{
    const float t = std::clamp(x, 0.0f, 1.0f) * 128.0f;
    const int k = std::min(int(t), 127);
    return table[k] + (table[k + 1] - table[k]) * (t - float(k));
}

ToneTable tone_curve(const AdjustParams& params)
{
    ToneTable curve {};
    for (int i = 0; i <= 128; ++i)
        curve[i] = std::min(1.0f, float(i) * 0.0078125f);
    auto compose = [&](std::int32_t value, std::int32_t range, ToneRegion region) {
        if (value == 0)
            return;
        const ToneTable table = tone_curve_table(float(std::clamp(value, -100, 100)) / 100.0f,
            float(std::clamp(range, 0, 100)) / 100.0f, region);
        for (float& entry : curve)
            entry = tone_lookup(table, entry);
    };
    compose(params.shadows, params.shadows_range, ToneRegion::shadows);
    compose(params.highlights, params.highlights_range, ToneRegion::highlights);
    return curve;
}

}
