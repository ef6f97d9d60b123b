#include "image/adjust/tone_curve.h"

#include <gtest/gtest.h>

namespace orvane::image {
namespace {

    TEST(ToneCurveTable, FullShadowsAtMidRangeHasTheKnownConstants)
    {
        // Range 50 gives p = 2.
        EXPECT_NEAR(tone_normaliser(2.0f), 0.8009f, 0.00005f);
        EXPECT_NEAR(0.9f / tone_normaliser(2.0f), 1.1237f, 0.00005f);
        const ToneTable table = tone_curve_table(1.0f, 0.5f, ToneRegion::shadows);
        EXPECT_NEAR(table[32], 0.5660f, 0.00005f);
        EXPECT_NEAR(tone_lookup(table, 0.25f), 0.5660f, 0.00005f);
    }

    TEST(ToneCurveTable, EveryTableRunsFromZeroToOne)
    {
        for (ToneRegion region : { ToneRegion::shadows, ToneRegion::highlights })
            for (float amount : { 1.0f, 0.3f, -0.3f, -1.0f })
                for (float range : { 0.0f, 0.5f, 1.0f }) {
                    SCOPED_TRACE(::testing::Message() << int(region) << " " << amount << " " << range);
                    const ToneTable table = tone_curve_table(amount, range, region);
                    EXPECT_EQ(table[0], 0.0f);
                    EXPECT_EQ(table[128], 1.0f);
                    for (std::size_t i = 1; i < table.size(); ++i)
                        EXPECT_LE(table[i - 1], table[i]) << i;
                }
    }

    TEST(ToneCurveTable, NegativeAmountUndoesThePositiveOne)
    {
        const ToneTable lift = tone_curve_table(1.0f, 0.5f, ToneRegion::shadows);
        const ToneTable deepen = tone_curve_table(-1.0f, 0.5f, ToneRegion::shadows);
        EXPECT_LT(tone_lookup(deepen, 0.25f), 0.25f);
        for (float x : { 0.05f, 0.25f, 0.5f, 0.8f })
            EXPECT_NEAR(tone_lookup(deepen, tone_lookup(lift, x)), x, 0.01f) << x;
    }

    TEST(ToneCurveTable, HighlightsPullBrightTonesDownOrUp)
    {
        EXPECT_LT(tone_lookup(tone_curve_table(0.6f, 0.5f, ToneRegion::highlights), 0.9f), 0.9f);
        EXPECT_GT(tone_lookup(tone_curve_table(-0.6f, 0.5f, ToneRegion::highlights), 0.9f), 0.9f);
    }

    TEST(ToneLookup, InterpolatesAndClampsItsInput)
    {
        ToneTable table {};
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = float(i * i) / (128.0f * 128.0f);
        EXPECT_EQ(tone_lookup(table, -0.5f), 0.0f);
        EXPECT_EQ(tone_lookup(table, 1.5f), 1.0f);
        EXPECT_EQ(tone_lookup(table, 1.0f), 1.0f);
        // Halfway between entries 1 and 2.
        EXPECT_FLOAT_EQ(tone_lookup(table, 1.5f / 128.0f), 2.5f / (128.0f * 128.0f));
    }

    TEST(ToneCurve, ComposesShadowsThenHighlightsWithClampedSettings)
    {
        AdjustParams params;
        ToneTable identity {};
        for (std::size_t i = 0; i < identity.size(); ++i)
            identity[i] = float(i) / 128.0f;
        EXPECT_EQ(tone_curve(params), identity);

        // Out-of-range settings are used as their limits.
        params.shadows = 150;
        params.shadows_range = -20;
        AdjustParams limits;
        limits.shadows = 100;
        limits.shadows_range = 0;
        EXPECT_EQ(tone_curve(params), tone_curve(limits));

        // Highlights alone is its table; both apply highlights to the shadows' output.
        AdjustParams highlights;
        highlights.highlights = 40;
        const ToneTable h = tone_curve_table(0.4f, 0.5f, ToneRegion::highlights);
        ToneTable expected_h {};
        for (std::size_t i = 0; i < identity.size(); ++i)
            expected_h[i] = tone_lookup(h, identity[i]);
        EXPECT_EQ(tone_curve(highlights), expected_h);

        AdjustParams both = highlights;
        both.shadows = 30;
        const ToneTable s = tone_curve_table(0.3f, 0.5f, ToneRegion::shadows);
        for (std::size_t i = 0; i < identity.size(); ++i)
            EXPECT_EQ(tone_curve(both)[i], tone_lookup(h, tone_lookup(s, identity[i]))) << i;
    }

}
}
