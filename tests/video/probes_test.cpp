#include "video/frames.h"
#include "video/probes.h"

#include "../app/log_support.h"
#include "../log_lines.h"
#include "../platform/fakes.h"
#include "needs.h"
#include "pictures.h"
#include "pixels/base64.h"
#include "video_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::video {
namespace {

    using testing::Clip;
    using testing::ScratchFolder;

    TEST(FrameRate, MeasuredFromTheMedianStepReplacesAStatedRateThatIsMissingOrOff)
    {
        std::vector<std::int64_t> steady;
        for (int i = 0; i < 48; ++i)
            steady.push_back(i * 333'333);
        EXPECT_NEAR(*measured_fps(steady), 30.0003, 1e-3);
        // A screen recording: frames 1/60 s apart, with a few long pauses.
        std::vector<std::int64_t> bursty;
        std::int64_t t = 0;
        for (int i = 0; i < 48; ++i)
            bursty.push_back(t += i % 10 == 9 ? 20'000'000 : 166'667);
        EXPECT_NEAR(*measured_fps(bursty), 59.9999, 1e-3);
        EXPECT_FALSE(measured_fps({ 0, 333'333, 666'666 }));
        EXPECT_FALSE(measured_fps({ 5, 5, 5, 5 }));

        testing::ScratchLogs logs;
        EXPECT_DOUBLE_EQ(settled_fps(60, 30.0003), 30.0003);
        EXPECT_DOUBLE_EQ(settled_fps(29.97, 10'000'000.0 / 333'667), 29.97);
        EXPECT_DOUBLE_EQ(settled_fps(0, 30.0), 30.0);
        EXPECT_DOUBLE_EQ(settled_fps(25, std::nullopt), 25);
        EXPECT_DOUBLE_EQ(settled_fps(0, std::nullopt), 0);
        EXPECT_EQ(testing::lines_holding(logs.stderr_lines(), "[video_convert] fps reported 60.000 -> measured 30.000").size(), 1u);
    }

    class Probing : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::tool_available("ffmpeg")); }
        ScratchFolder folder;
        testing::ScratchLogs logs;
    };

    TEST_F(Probing, ReportsSizeLengthRateAndAudioTracksOfRealFiles)
    {
        struct Case {
            const char* name;
            Clip clip;
            VideoProbe expected;
        };
        const Case cases[] = {
            { "mp4 with sound", Clip {}, { 320, 240, 4000, 30, 1 } },
            { "B-frames, long GOP, no sound", Clip { .fps = 25, .gop = 250, .bframes = 3, .sound = false }, { 320, 240, 4000, 25, 0 } },
            { "mkv with three tracks", Clip { .extension = "mkv", .extra_tracks = 2 }, { 320, 240, 4000, 30, 3 } },
            // Three frames at the start of each second: stated about 3 fps, measured 30.
            { "sparse like a recording", Clip { .sparse = true }, { 320, 240, 4000, 30, 1 } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto path = testing::make_clip(folder.path(), c.name, c.clip);
            auto probed = probe_video(path);
            ASSERT_TRUE(probed) << probed.error();
            EXPECT_EQ(probed->width, c.expected.width);
            EXPECT_EQ(probed->height, c.expected.height);
            EXPECT_NEAR(double(probed->duration_ms), double(c.expected.duration_ms), 120.0);
            EXPECT_NEAR(probed->fps, c.expected.fps, 0.05);
            EXPECT_EQ(probed->audio_tracks, c.expected.audio_tracks);
        }
    }

    TEST_F(Probing, AFailedProbeReachesThePageInTheUsersWords)
    {
        auto good = testing::make_clip(folder.path(), "good", Clip {});
        auto truncated = folder.path() / "truncated.mp4";
        {
            std::ifstream in(good, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2); // the index is at the end
        }
        auto sound_only = folder.path() / "sound.m4a";
        ASSERT_TRUE(testing::run_ffmpeg("-f lavfi -i sine=d=1 -c:a aac '" + sound_only.string() + "'"));
        auto text = folder.path() / "notes.mp4";
        std::ofstream(text) << "not a video at all";
        struct Case {
            fs::path path;
            const char* text;
        };
        const Case cases[] = {
            { folder.path() / "missing.mp4", "This video file can't be found." },
            { folder.path(), "This video file can't be found." },
            { truncated, "This video file is damaged and can't be opened." },
            { sound_only, "This video format can't be opened on this computer." },
            { text, "This video file is damaged and can't be opened." },
        };
        ProbeCache cache;
        for (const auto& c : cases) {
            auto probed = cache.probe(c.path, true);
            ASSERT_FALSE(probed) << c.path;
            EXPECT_EQ(probed.error(), c.text) << c.path;
        }
        EXPECT_EQ(cache.probe(folder.path() / "missing.mp4", false).error(), "この動画のファイルが見つかりません。");
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), " -> ERR ").size(), 6u);
    }

    TEST_F(Probing, TheCacheAnswersAnUnchangedFileAndProbesAChangedOneAfresh)
    {
        auto first = testing::make_clip(folder.path(), "first", Clip { .seconds = 1 });
        auto second = testing::make_clip(folder.path(), "second", Clip { .seconds = 2 });
        ProbeCache cache;
        EXPECT_FALSE(cache.probe(first, true)->second);
        EXPECT_TRUE(cache.probe(first, true)->second);
        fs::last_write_time(first, fs::last_write_time(first) + std::chrono::seconds(2));
        EXPECT_FALSE(cache.probe(first, true)->second);
        EXPECT_FALSE(cache.probe(second, true)->second);
        EXPECT_FALSE(cache.probe(first, true)->second) << "one file at a time";
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), " (cached) -> 320x240 ").size(), 1u);
    }

    TEST_F(Probing, EndsOfVideoAndSoundAndWhetherAFileHasFrames)
    {
        auto clip = testing::make_clip(folder.path(), "clip", Clip { .seconds = 5 });
        auto end = video_end_time(clip);
        ASSERT_TRUE(end);
        EXPECT_NEAR(double(*end) / 1e7, 5.0, 0.04);
        auto sound = probe_audio(clip);
        ASSERT_TRUE(sound) << sound.error();
        EXPECT_NEAR(double(*sound), 5000.0, 30.0);
        EXPECT_TRUE(has_video_frame(clip).value_or(false));

        auto mute = testing::make_clip(folder.path(), "mute", Clip { .seconds = 2, .sound = false });
        EXPECT_FALSE(probe_audio(mute)) << "no audio stream";
        auto sound_only = folder.path() / "sound.m4a";
        ASSERT_TRUE(testing::run_ffmpeg("-f lavfi -i sine=d=1 -c:a aac '" + sound_only.string() + "'"));
        EXPECT_FALSE(has_video_frame(sound_only));
        EXPECT_FALSE(video_end_time(sound_only));
    }

    TEST(PreviewSize, FramesShrinkToTheWidthInProportionAndNeverGrow)
    {
        using Size = std::pair<std::uint32_t, std::uint32_t>;
        EXPECT_EQ(preview_size(1920, 1080, 480), Size(480, 270));
        EXPECT_EQ(preview_size(1920, 1080, 0), Size(16, 9));
        EXPECT_EQ(preview_size(1920, 1080, 10), Size(16, 9));
        EXPECT_EQ(preview_size(320, 240, 640), Size(320, 240));
        EXPECT_EQ(preview_size(4000, 1, 16), Size(16, 1));
    }

    pixels::RgbaImage decoded(const std::string& url)
    {
        EXPECT_TRUE(url.starts_with("data:image/jpeg;base64,")) << url.substr(0, 40);
        auto bytes = pixels::decode_data_url(url);
        EXPECT_TRUE(bytes);
        auto image = orvane::testing::decode_picture_bytes(*bytes);
        EXPECT_TRUE(image) << image.error();
        return image ? *image : pixels::RgbaImage {};
    }

    TEST(JpegDataUrl, ShortBuffersComeOutBlackWhereThePixelsAreMissing)
    {
        std::vector<std::uint8_t> half(64 * 32 * 4 / 2, 255); // the top half white
        auto url = jpeg_data_url(64, 32, half);
        ASSERT_TRUE(url) << url.error();
        auto image = decoded(*url);
        ASSERT_EQ(image.width, 64u);
        ASSERT_EQ(image.height, 32u);
        EXPECT_GT(image.pixels[(4 * 64 + 10) * 4], 240);
        EXPECT_LT(image.pixels[(28 * 64 + 10) * 4], 15);
    }

    // The counter of the JPEG frame in `url` (shown `width` wide).
    int counter_of(const std::string& url)
    {
        auto image = decoded(url);
        std::vector<std::uint8_t> bgra(image.pixels.begin(), image.pixels.end());
        return testing::frame_number(bgra, int(image.width), int(image.height));
    }

    TEST_F(Probing, AFrameAtATimeIsThePictureShownThenEvenBetweenKeyframes)
    {
        auto clip = testing::make_clip(folder.path(), "gop", Clip { .seconds = 6, .gop = 90, .bframes = 2, .sound = false });
        struct Case {
            std::uint64_t ms;
            int counter;
        };
        for (const Case& c : { Case { 0, 0 }, Case { 2000, 60 }, Case { 2016, 60 }, Case { 3510, 105 }, Case { 5990, 179 } }) {
            auto url = extract_frame(clip, c.ms, 480);
            ASSERT_TRUE(url) << url.error();
            EXPECT_EQ(counter_of(*url), c.counter) << c.ms << " ms";
        }
        auto past = extract_frame(clip, 6500, 480);
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error(), "フレームを取得できませんでした");
        EXPECT_EQ(decoded(*extract_frame(clip, 1000, 160)).width, 160u);
    }

    TEST_F(Probing, AFilmstripTakesTheMiddleOfEachSliceAndBoundsItsCount)
    {
        auto clip = testing::make_clip(folder.path(), "strip", Clip { .seconds = 10, .fps = 10, .width = 160, .height = 120, .gop = 50, .sound = false });
        auto four = filmstrip_frames(clip, 4, 160);
        ASSERT_TRUE(four) << four.error();
        ASSERT_EQ(four->size(), 4u);
        std::vector<int> counters;
        for (const auto& url : *four)
            counters.push_back(counter_of(url));
        EXPECT_EQ(counters, (std::vector<int> { 12, 37, 62, 87 })); // 1250, 3750, 6250, 8750 ms
        EXPECT_EQ(filmstrip_frames(clip, 0, 48)->size(), 1u);
        EXPECT_EQ(filmstrip_frames(clip, 200, 48)->size(), 60u);
        EXPECT_FALSE(filmstrip_frames(folder.path() / "missing.mp4", 4, 160));
    }

}
}
