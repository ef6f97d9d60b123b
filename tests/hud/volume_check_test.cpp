#include "hud/volume_check.h"

#include "base/atomic_file.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace orvane::hud {
namespace {

    namespace fs = std::filesystem;

    class VolumeCheckFiles : public ::testing::Test {
    protected:
        void SetUp() override
        {
            dir = fs::temp_directory_path() / ("ov-volume-check-" + std::to_string(::getpid()));
            fs::remove_all(dir);
            fs::create_directories(dir);
            file = dir / "loopback-volume-check.txt";
        }
        void TearDown() override { fs::remove_all(dir); }
        std::string text() { return base::read_text_file(file).value_or("<missing>"); }

        fs::path dir;
        fs::path file;
    };

    TEST(VolumeCompensationGain, UndoesTheVolumeFallsAtOnceAndRisesAfterAHold)
    {
        VolumeCompensation c;
        c.tap = Tap::after_volume;
        EXPECT_NEAR(tap_compensation_gain(c, -12.0f, 0.25f, false, 0), 3.981f, 0.01f);
        EXPECT_NEAR(tap_compensation_gain(c, -6.0f, 0.5f, false, 10), 1.995f, 0.01f) << "a louder output lowers it at once";
        // Back to -12 dB: held for 200 ms, then on its way up, never past the target.
        float last = 0;
        for (std::uint64_t t = 20; t <= 2000; t += 10) {
            last = tap_compensation_gain(c, -12.0f, 0.25f, false, t);
            if (t < 220) {
                EXPECT_NEAR(last, 1.995f, 0.01f) << "at " << t << " ms";
            }
            if (t == 400) {
                EXPECT_TRUE(last > 2.2f && last < 3.9f) << last;
            }
            EXPECT_LE(last, 3.982f);
        }
        EXPECT_NEAR(last, 3.981f, 0.005f);

        struct Case {
            const char* what;
            Tap tap;
            float db;
            float scalar;
            bool muted;
            float expected;
        };
        const Case cases[] = {
            { "40 dB at most", Tap::after_volume, -60.0f, 0.01f, false, 100.0f },
            { "a muted output", Tap::after_volume, -12.0f, 0.25f, true, 1.0f },
            { "a zero volume", Tap::after_volume, -12.0f, 0.0f, false, 1.0f },
            { "a capture before the volume", Tap::before_volume, -12.0f, 0.25f, false, 1.0f },
            { "an unknown tap", Tap::unknown, -12.0f, 0.25f, false, 1.0f },
        };
        for (const auto& k : cases) {
            VolumeCompensation fresh;
            fresh.tap = k.tap;
            EXPECT_NEAR(tap_compensation_gain(fresh, k.db, k.scalar, k.muted, 0), k.expected, 0.01f) << k.what;
        }
    }

    TEST_F(VolumeCheckFiles, TheFileIsReadByItsRulesAndRewrittenWholeWhenAVerdictChanges)
    {
        VolumeChecks checks;
        checks.keep("early", Tap::after_volume);
        EXPECT_FALSE(fs::exists(file)) << "nothing is written before the file was loaded";

        ASSERT_TRUE(base::write_file_replacing(file, "after id1\r\nBefore id2\nbefore  id3 \nafter\nafter id4\nbefore id4\n"));
        checks.load(file);
        EXPECT_EQ(checks.lookup("id1"), Tap::after_volume);
        EXPECT_EQ(checks.lookup("id2"), Tap::unknown);
        EXPECT_EQ(checks.lookup("id3"), Tap::before_volume);
        EXPECT_EQ(checks.lookup("id4"), Tap::before_volume) << "the last line for an id counts";
        EXPECT_EQ(checks.lookup("early"), Tap::unknown) << "the file replaces what was cached";

        checks.keep("id1", Tap::after_volume);
        EXPECT_NE(text().find("Before id2"), std::string::npos) << "an unchanged verdict writes nothing";
        checks.keep("id0", Tap::before_volume);
        EXPECT_EQ(text(), "before id0\nafter id1\nbefore id3\nbefore id4\n");
        checks.keep("", Tap::after_volume);
        checks.keep("id9", Tap::unknown);
        EXPECT_EQ(text(), "before id0\nafter id1\nbefore id3\nbefore id4\n");

        checks.load(dir / "absent.txt");
        EXPECT_EQ(checks.lookup("id1"), Tap::unknown) << "an unreadable file starts empty";
    }

    TEST_F(VolumeCheckFiles, TwentyFiveAgreeingPacketsWithTheVolumeDownDecideTheTap)
    {
        VolumeChecks checks;
        checks.load(file);
        auto stream = [] {
            VolumeCompensation c;
            c.endpoint_id = "sink-a";
            c.seen_volume_db = -20.0f;
            c.seen_mute = 0;
            c.gain = 4.0f;
            return c;
        };
        auto feed = [&](VolumeCompensation& c, int packets, float captured, float meter) {
            for (int i = 0; i < packets; ++i)
                volume_verdict(c, captured, meter, checks);
        };

        auto after = stream();
        feed(after, 24, 0.05f, 0.5f); // 20 dB below the meter: after the volume
        EXPECT_EQ(after.tap, Tap::unknown);
        feed(after, 1, 0.05f, 0.5f);
        EXPECT_EQ(after.tap, Tap::after_volume);
        EXPECT_EQ(text(), "after sink-a\n");

        auto before = stream();
        before.tap = Tap::after_volume;
        feed(before, 25, 0.5f, 0.5f);
        EXPECT_EQ(before.tap, Tap::before_volume);
        EXPECT_EQ(before.gain, 1.0f) << "the compensation ends at once";
        EXPECT_EQ(text(), "before sink-a\n");

        struct Unusable {
            const char* what;
            float volume_db;
            std::uint8_t mute;
            float meter;
        };
        for (const auto& u : { Unusable { "a volume only 6 dB down", -6.0f, 0, 0.5f },
                 Unusable { "a quiet passage", -20.0f, 0, 0.02f }, Unusable { "a muted output", -20.0f, 1, 0.5f },
                 Unusable { "an unknown volume", -20.0f, 2, 0.5f } }) {
            auto c = stream();
            c.seen_volume_db = u.volume_db;
            c.seen_mute = u.mute;
            feed(c, 40, 0.05f, u.meter);
            EXPECT_EQ(c.tap, Tap::unknown) << u.what;
        }

        // A half-counted streak survives 99 unusable packets, not 100.
        for (int unusable : { 99, 100 }) {
            auto c = stream();
            feed(c, 20, 0.05f, 0.5f);
            feed(c, unusable, 0.05f, 0.01f);
            feed(c, 5, 0.05f, 0.5f);
            EXPECT_EQ(c.tap, unusable == 99 ? Tap::after_volume : Tap::unknown) << unusable << " unusable packets";
        }
        auto no_meter = stream();
        for (int i = 0; i < 30; ++i)
            volume_verdict(no_meter, 0.05f, std::nullopt, checks);
        EXPECT_EQ(no_meter.candidate_tap, Tap::unknown) << "a failed meter read counts as nothing";
    }

    TEST(SilentOutputNote, NamesAMutedOrSilentOutput)
    {
        EXPECT_NE(silent_output_note("sink", { -3.0f, 0.9f, true }, Tap::unknown).value_or("").find("is muted"), std::string::npos);
        EXPECT_NE(silent_output_note("sink", { -200.0f, 0.0f, false }, Tap::unknown).value_or("").find("zero volume"),
            std::string::npos);
        EXPECT_NE(silent_output_note("sink", { -60.0f, 0.1f, false }, Tap::after_volume).value_or("").find("40 dB"),
            std::string::npos);
        EXPECT_FALSE(silent_output_note("sink", { -60.0f, 0.1f, false }, Tap::before_volume));
        EXPECT_FALSE(silent_output_note("sink", { 0.0f, 1.0f, false }, Tap::after_volume));
    }

}
}
