#include "hud/audio_levels.h"
#include "hud/module.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace orvane::hud {
namespace {

    TEST(MeterRule, RisesAtOnceAndFallsBySevenPercentATickToZero)
    {
        EXPECT_FLOAT_EQ(next_level(0.2f, 0.8f), 0.8f);
        EXPECT_FLOAT_EQ(next_level(1.0f, 0.0f), 0.93f);
        EXPECT_FLOAT_EQ(next_level(0.5f, 0.4f), 0.5f * 0.93f);
        EXPECT_FLOAT_EQ(next_level(0.0f, 3.0f), 1.0f); // a peak past full scale is capped
        // From full scale, silence reads 0 on the 86th tick and not before.
        float level = 1.0f;
        int ticks = 0;
        while (level > 0 && ticks < 1000) {
            level = next_level(level, 0);
            ++ticks;
        }
        EXPECT_EQ(ticks, 86);
    }

    TEST(GainFactor, ClampsThePercentTo25Through1000)
    {
        struct Case {
            std::uint32_t percent;
            float factor;
        };
        for (auto c : std::initializer_list<Case> { { 0, 0.25f }, { 10, 0.25f }, { 25, 0.25f }, { 100, 1.0f },
                 { 150, 1.5f }, { 1000, 10.0f }, { 5000, 10.0f } })
            EXPECT_FLOAT_EQ(gain_factor(c.percent), c.factor) << c.percent;
    }

    TEST(ProcessBlock, AppliesGainClipsMutesAndReportsThePeak)
    {
        std::vector<float> block { 0.1f, -0.3f, 0.6f, -0.9f };
        EXPECT_FLOAT_EQ(process_block(block, 2.0f, false), 1.0f);
        EXPECT_EQ(block, (std::vector<float> { 0.2f, -0.6f, 1.0f, -1.0f }));

        std::vector<float> quiet { 0.1f, -0.3f };
        EXPECT_FLOAT_EQ(process_block(quiet, 0.5f, false), 0.15f);

        std::vector<float> muted { 0.5f, -0.5f };
        EXPECT_EQ(process_block(muted, 1.0f, true), 0.0f);
        EXPECT_EQ(muted, (std::vector<float> { 0.0f, 0.0f }));

        std::vector<float> broken { std::numeric_limits<float>::quiet_NaN(), 0.25f };
        EXPECT_FLOAT_EQ(process_block(broken, 1.0f, false), 0.25f);
        EXPECT_EQ(broken[0], 0.0f);
    }

    TEST(ToggleMute, NeedsARecordingAndTogglesTheChosenSource)
    {
        AudioState state;
        auto refused = toggle_mute(state, "sys", false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "録画していません");
        EXPECT_EQ(toggle_mute(state, std::nullopt, true).error(), "Not recording");
        EXPECT_FALSE(state.sys_muted);

        state.recordings = 1;
        state.has_sys = true;
        EXPECT_EQ(*toggle_mute(state, "sys", false), (std::array<bool, 2> { true, false }));
        EXPECT_EQ(*toggle_mute(state, "sys", false), (std::array<bool, 2> { false, false }));
        // Without a choice: the system sound in a recording without a mic...
        EXPECT_EQ(*toggle_mute(state, std::nullopt, false), (std::array<bool, 2> { true, false }));
        // ...and the mic once the recording has one, also for an unknown choice.
        state.has_mic = true;
        EXPECT_EQ(*toggle_mute(state, "speaker", false), (std::array<bool, 2> { true, true }));
        EXPECT_EQ(*toggle_mute(state, "mic", false), (std::array<bool, 2> { true, false }));
    }

}
}
