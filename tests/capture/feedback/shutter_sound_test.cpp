#include "capture/feedback/shutter_sound.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace orvane::capture {
namespace {

    std::uint64_t fnv1a(const std::vector<float>& samples)
    {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
        for (std::size_t i = 0; i < samples.size() * sizeof(float); ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
        return hash;
    }

    // The sound's own samples, between the lead and the tail silence.
    std::vector<float> body_of(const std::vector<float>& all)
    {
        return { all.begin() + shutter_lead_samples, all.end() - shutter_tail_samples };
    }

    struct Golden {
        const char* name;
        std::size_t body_samples;
        std::uint64_t hash;
    };

    // The buffers are part of the product: a change to any sample shows here.
    const Golden goldens[] = {
        { "beep", 3748, 0x82b854b1eea0e5full },
        { "twotone", 2205 + 882 + 3087, 0x9c7ca39de4ec10caull },
        { "pop", 3307, 0x1daae5b821c7aa94ull },
        { "click", 1234, 0x2a0bc1732f99b457ull },
        { "soft", 1323, 0x8066a55357c08e87ull },
        { "kasha", 529 + 1323 + 1323, 0x0bbb3e61d785fad7ull },
    };

    TEST(ShutterSynth, EachSoundHasItsLengthAndItsExactSamples)
    {
        for (const auto& g : goldens) {
            SCOPED_TRACE(g.name);
            auto all = synth_shutter_samples(g.name);
            ASSERT_EQ(all.size(), shutter_lead_samples + g.body_samples + shutter_tail_samples);
            for (std::size_t i = 0; i < shutter_lead_samples; ++i)
                ASSERT_EQ(all[i], 0.0f) << i;
            for (std::size_t i = all.size() - shutter_tail_samples; i < all.size(); ++i)
                ASSERT_EQ(all[i], 0.0f) << i;
            float peak = 0;
            for (float s : all)
                peak = std::max(peak, std::fabs(s));
            EXPECT_GT(peak, 0.05f);
            EXPECT_LE(peak, 1.0f);
            EXPECT_EQ(fnv1a(all), g.hash) << fmt::format("{:#x}", fnv1a(all));
        }
    }

    TEST(ShutterSynth, NamesOutsideTheListPlayKasha)
    {
        auto kasha = synth_shutter_samples("kasha");
        for (const char* name : { "", "Beep", "BEEP", "beep ", "shutter", "kasha2" }) {
            SCOPED_TRACE(name);
            EXPECT_EQ(synth_shutter_samples(name), kasha);
        }
        EXPECT_NE(synth_shutter_samples("beep"), kasha);
    }

    TEST(ShutterSynth, KashaSecondBurstContinuesTheNoiseOfTheFirst)
    {
        // A second burst reseeded from the start would repeat the first
        // burst's generator values: its filtered noise before the envelope
        // would then match the first burst's from sample 0 on.
        auto body = body_of(synth_shutter_samples("kasha"));
        std::size_t second = 529 + 1323;
        for (std::size_t i = 529; i < second; ++i)
            ASSERT_EQ(body[i], 0.0f) << "the gap is silent";
        // Both bursts start at attack 0, so compare the first sample after it.
        std::uint32_t r = 0x12345678u;
        float y = 0;
        for (int i = 0; i < 529 + 2; ++i) {
            r = r * 1664525u + 1013904223u;
            y += (float(r >> 8) * (1.0f / 8388608.0f) - 1.0f - y) * (i < 529 ? 0.35f : 0.18f);
        }
        float continued_second = y * (1.0f / 88.0f) * std::pow(1.0f - 1.0f / 1323.0f, 2.0f) * 0.45f;
        EXPECT_FLOAT_EQ(body[second + 1], continued_second);
    }

    TEST(ShutterSynth, PopSweepEndsQuietNearThreeHundredHertz)
    {
        auto body = body_of(synth_shutter_samples("pop"));
        EXPECT_LT(std::fabs(body.back()), 1e-6f);
        // Late in the sweep a period lasts about 44,100 / 300 samples: count
        // the zero crossings of the last 1,000 samples.
        int crossings = 0;
        for (std::size_t i = body.size() - 1000; i + 1 < body.size(); ++i)
            crossings += (body[i] < 0) != (body[i + 1] < 0);
        double hertz = crossings / 2.0 / (1000.0 / 44100.0);
        EXPECT_GT(hertz, 290);
        EXPECT_LT(hertz, 400);
    }

    struct FakeOutput final : platform::SoundOutput {
        std::mutex mutex;
        std::vector<std::vector<float>> played;
        std::optional<std::string> failure;
        std::expected<void, std::string> play_blocking(std::span<const float> samples, std::uint32_t rate) override
        {
            EXPECT_EQ(rate, shutter_rate_hz);
            std::lock_guard lock(mutex);
            if (failure)
                return std::unexpected(*failure);
            played.emplace_back(samples.begin(), samples.end());
            return {};
        }
    };

    struct SoundFixture {
        FakeOutput output;
        std::vector<std::string> lines;
        int spawned = 0;
        ShutterSound sound { { &output, [this](std::function<void()> work) { ++spawned; work(); },
            [this](std::string_view line) { lines.emplace_back(line); } } };
    };

    TEST(ShutterSound, PlaysTheLoadedChoiceOnAThreadOfItsOwn)
    {
        struct Case {
            std::optional<std::string> setting; // none: never loaded
            const char* played;
        };
        const Case cases[] = { { std::nullopt, "kasha" }, { "", "kasha" }, { "pop", "pop" }, { "Soft", "kasha" },
            { "twotone", "twotone" } };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.setting.value_or("(unset)"));
            SoundFixture f;
            if (c.setting)
                f.sound.load(*c.setting);
            f.sound.play();
            EXPECT_EQ(f.spawned, 1);
            ASSERT_EQ(f.output.played.size(), 1u);
            EXPECT_EQ(f.output.played[0], synth_shutter_samples(c.played));
            EXPECT_TRUE(f.lines.empty());
        }
    }

    TEST(ShutterSound, ASavedChoiceReachesTheNextPlaybackAndPreviewPlaysItsOwnName)
    {
        SoundFixture f;
        f.sound.load("beep");
        f.sound.play();
        f.sound.load("pop");
        f.sound.play();
        f.sound.preview("click");
        ASSERT_EQ(f.output.played.size(), 3u);
        EXPECT_EQ(f.output.played[0], synth_shutter_samples("beep"));
        EXPECT_EQ(f.output.played[1], synth_shutter_samples("pop"));
        EXPECT_EQ(f.output.played[2], synth_shutter_samples("click"));
        EXPECT_EQ(f.sound.current(), "pop");
    }

    TEST(ShutterSound, AFailedOutputWritesOneLinePerPlaybackAndNothingElse)
    {
        SoundFixture f;
        f.output.failure = "audio stream open error: Connection refused";
        f.sound.play();
        f.sound.preview("beep");
        EXPECT_EQ(f.lines, (std::vector<std::string> { "[feedback] sound error: audio stream open error: Connection refused",
                               "[feedback] preview error: audio stream open error: Connection refused" }));

        std::vector<std::string> lines;
        ShutterSound silent({ nullptr, {}, [&](std::string_view line) { lines.emplace_back(line); } });
        silent.play();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("[feedback] sound error: audio stream open error: ", 0), 0u) << lines[0];
    }

}
}
