#include "video/keep_segments.h"
#include "video/reencode.h"
#include "video/stream_copy.h"

#include "../app/log_support.h"
#include "../files.h"
#include "../log_lines.h"
#include "../platform/fakes.h"
#include "needs.h"
#include "platform/process.h"
#include "video_support.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orvane::video {
namespace {

    using testing::Clip;
    using testing::ScratchFolder;

    TEST(DecodeTimes, StrictlyIncreaseAndNeverPassThePresentationTime)
    {
        DecodeTimes plain({ 0, 333'333 });
        for (std::int64_t t : { 0, 333'333, 666'666 })
            EXPECT_EQ(plain.next(t), t);
        // I P B B, P B B ... at 30 fps with two B-frames: depth 2.
        const std::vector<std::int64_t> pts = { 0, 3, 1, 2, 6, 4, 5, 9, 7, 8 };
        DecodeTimes reordered({ 2, 333'333 });
        std::int64_t last = INT64_MIN;
        for (std::int64_t p : pts) {
            std::int64_t t = p * 333'333 + 2 * 333'333; // as the copy shifts them
            std::int64_t d = reordered.next(t);
            EXPECT_GT(d, last);
            EXPECT_LE(d, t);
            last = d;
        }
    }

    TEST(ReorderMeasure, DepthIsHowFarAPacketComesAheadOfItsPlace)
    {
        EXPECT_EQ(reorder_measure({ 0, 333'333, 666'666 }), (ReorderMeasure { 0, 333'333 }));
        EXPECT_EQ(reorder_measure({ 0, 1000, 333, 666 }), (ReorderMeasure { 1, 333 }));
        EXPECT_EQ(reorder_measure({ 5 }), ReorderMeasure {});
        std::vector<std::int64_t> span(301);
        for (int i = 0; i < 301; ++i)
            span[std::size_t(i)] = std::int64_t(i) * 10'000'000 / 300;
        EXPECT_EQ(reorder_measure(span).frame_duration, 33'333);
    }

    TEST(AudioChoice, PageSelectionsBecomeWhatTheCopyAndTheMixKeep)
    {
        using S = AudioSelection;
        struct Case {
            const char* name;
            S given, three_tracks;
        };
        const Case renumbered[] = {
            { "system sound", S::one(0), S::one(1) },
            { "microphone", S::one(1), S::one(2) },
            { "both are the mix", S::list({ 1, 0 }), S::one(0) },
            { "both among others", S::list({ 2, 0, 1 }), S::one(0) },
            { "the mix itself", S::one(2), S::one(2) },
            { "all", S::all(), S::all() },
            { "a list without the system sound", S::list({ 1, 2 }), S::list({ 1, 2 }) },
        };
        for (const auto& c : renumbered)
            EXPECT_EQ(renumbered_for_three_tracks(c.given), c.three_tracks) << c.name;
        EXPECT_EQ(copy_selection(S::all(), { true, false }), S::list({ 0, 1 }));
        EXPECT_EQ(copy_selection(S::all(), { true, true }), S::all());
        EXPECT_EQ(copy_selection(S::one(1), { true, false }), S::list({ 1 }));
        EXPECT_EQ(copy_selection(S::one(3), { true, false }), S::one(3));
        EXPECT_EQ(chosen_tracks(S::one(3), 2), std::vector<std::uint32_t> {});
        EXPECT_EQ(chosen_tracks(S::all(), 3), (std::vector<std::uint32_t> { 0, 1, 2 }));
        EXPECT_EQ(chosen_tracks(S::list({ 4, 1 }), 2), std::vector<std::uint32_t> { 1 });
        std::vector<std::uint32_t> none;
        EXPECT_EQ(S::from_page(nullptr), S::all());
        EXPECT_EQ(S::from_page(&none), S::no_audio());
    }

    TEST(EncodeSettings, EvenSizeRoundedRateAndBitRateWithinBounds)
    {
        EXPECT_EQ(encode_settings(1919, 1081, 29.97, false), (EncodeSettings { 1918, 1080, 30, 6'214'320 }));
        EXPECT_EQ(encode_settings(1920, 1080, 30, false).bit_rate, 6'220'800u);
        EXPECT_EQ(encode_settings(1920, 1080, 120, false).fps, 60u);
        EXPECT_EQ(encode_settings(1920, 1080, 0, false).fps, 30u);
        EXPECT_EQ(encode_settings(1920, 1080, 30, true).fps, 5u);
        EXPECT_EQ(encode_settings(320, 240, 5, false).bit_rate, 1'000'000u);
        EXPECT_EQ(encode_settings(3840, 2160, 60, false).bit_rate, 20'000'000u);
        EXPECT_EQ(encode_settings(1, 1, 30, false).width, 2u);
    }

    class Keeping : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::tool_available("ffmpeg")); }

        std::expected<KeepOutcome, std::string> keep(const fs::path& source, const std::vector<Segment>& segments,
            AudioSelection selection = AudioSelection::all(), ConvertJob* job = nullptr)
        {
            std::ofstream(output).flush();
            return keep_segments(source, output, segments, selection, job, temps);
        }

        // Nothing but the sources and the output lies in the folder.
        void expect_no_leftovers()
        {
            for (const auto& entry : fs::directory_iterator(folder.path()))
                EXPECT_EQ(entry.path().filename().string().find(".orvane-video-tmp-"), std::string::npos) << entry.path();
            EXPECT_FALSE(fs::exists(folder.path() / "index") && !fs::is_empty(folder.path() / "index"));
        }

        ScratchFolder folder;
        testing::ScratchLogs logs;
        TempOutputs temps { folder.path() / "index", platform::current_process_id() };
        fs::path output = folder.path() / "out_cut.mp4";
    };

    TEST_F(Keeping, ACopyStartsAtTheKeyframeAtOrBeforeTheCutAndKeepsThePacketsAsTheyAre)
    {
        auto source = testing::make_clip(folder.path(), "gop1s", Clip { .seconds = 6 });
        const std::string before = testing::read_file(source);
        struct Case {
            const char* name;
            Segment segment;
            std::uint64_t actual_start;
            int first_counter;
        };
        const Case cases[] = {
            { "at a keyframe", { 2000, 4000 }, 2000, 60 },
            { "just after a keyframe", { 2050, 4000 }, 2000, 60 },
        };
        auto source_packets = testing::probed_packets(source, 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto kept = keep(source, { c.segment });
            ASSERT_TRUE(kept) << kept.error();
            EXPECT_FALSE(kept->transcoded);
            EXPECT_FALSE(kept->rebuilt);
            EXPECT_EQ(kept->segment_actual_starts_ms, std::vector<std::uint64_t> { c.actual_start });
            EXPECT_EQ(kept->duration_ms, 4000 - c.actual_start);
            auto counters = testing::decoded_counters(output, 320, 240);
            ASSERT_FALSE(counters.empty());
            EXPECT_EQ(counters.front(), c.first_counter);
            EXPECT_EQ(counters.back(), 119);
            auto packets = testing::probed_packets(output, 0);
            ASSERT_EQ(packets.size(), 60u);
            for (std::size_t i = 0; i < packets.size(); ++i)
                EXPECT_EQ(packets[i].payload_hash, source_packets[60 + i].payload_hash) << "packet " << i;
            EXPECT_EQ(testing::stream_count(output, "audio"), 1);
        }
        EXPECT_EQ(testing::read_file(source), before) << "the source changed";
    }

    // At 30 frames a second with a keyframe every 61 frames, the second
    // keyframe lies at 2,033.33 ms: a cut asked at 2,033 ms (the page's
    // whole milliseconds) or just after it starts there, not at the first.
    TEST_F(Keeping, ACutWithinAMillisecondOfAKeyframeStartsOnThatKeyframe)
    {
        auto source = testing::make_clip(folder.path(), "gop61", Clip { .seconds = 6, .gop = 61 });
        for (std::uint64_t start : { 2033u, 2034u }) {
            SCOPED_TRACE(start);
            auto kept = keep(source, { { start, 4000 } });
            ASSERT_TRUE(kept) << kept.error();
            EXPECT_FALSE(kept->rebuilt);
            EXPECT_FALSE(kept->transcoded);
            EXPECT_EQ(kept->segment_actual_starts_ms, std::vector<std::uint64_t> { 2033 });
            auto counters = testing::decoded_counters(output, 320, 240);
            ASSERT_FALSE(counters.empty());
            EXPECT_EQ(counters.front(), 61);
        }
    }

    // Frames from the cut up to the next keyframe are encoded afresh; from
    // that keyframe on the packets are the source's own.
    TEST_F(Keeping, ACutFarFromItsKeyframeIsRebuiltToStartOnTheAskedFrame)
    {
        for (int bframes : { 0, 2 }) {
            SCOPED_TRACE(bframes ? "with B-frames" : "without B-frames");
            auto source = testing::make_clip(folder.path(), "gop3s", Clip { .seconds = 6, .gop = 90, .bframes = bframes });
            auto kept = keep(source, { { 1500, 3500 } });
            ASSERT_TRUE(kept) << kept.error();
            EXPECT_TRUE(kept->rebuilt);
            EXPECT_EQ(kept->segment_actual_starts_ms, std::vector<std::uint64_t> { 1500 });
            EXPECT_EQ(kept->duration_ms, 2000u);
            // B-frames before the end that follow its reference in decoding
            // order cannot be decoded without it: they go with it.
            std::vector<int> expected(std::size_t(60 - bframes));
            std::iota(expected.begin(), expected.end(), 45);
            EXPECT_EQ(testing::decoded_counters(output, 320, 240), expected);
            auto ours = testing::probed_packets(output, 0);
            auto theirs = testing::probed_packets(source, 0);
            ASSERT_EQ(ours.size(), expected.size());
            // Decode order: 45 new packets, then the source's from frame 90.
            for (std::size_t i = 45; i < ours.size(); ++i)
                EXPECT_EQ(ours[i].payload_hash, theirs[90 + i - 45].payload_hash) << "packet " << i;
            for (std::size_t i = 1; i < ours.size(); ++i)
                EXPECT_GT(ours[i].dts, ours[i - 1].dts) << i;
            EXPECT_NEAR(testing::probed_duration(output), 2.0, 0.1);
            expect_no_leftovers();
        }
    }

    TEST_F(Keeping, SegmentsFollowOneAnotherAndReorderedVideoGetsValidDecodeTimes)
    {
        auto source = testing::make_clip(folder.path(), "bframes", Clip { .seconds = 6, .bframes = 3 });
        auto kept = keep(source, { { 1000, 2000 }, { 3000, 4000 } });
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_FALSE(kept->rebuilt);
        EXPECT_EQ(kept->segment_actual_starts_ms, (std::vector<std::uint64_t> { 1000, 3000 }));
        EXPECT_EQ(kept->duration_ms, 2000u);
        std::vector<int> expected(30);
        std::iota(expected.begin(), expected.end(), 30);
        std::vector<int> second(30);
        std::iota(second.begin(), second.end(), 90);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(testing::decoded_counters(output, 320, 240), expected);
        auto packets = testing::probed_packets(output, 0);
        for (std::size_t i = 1; i < packets.size(); ++i) {
            EXPECT_GT(packets[i].dts, packets[i - 1].dts) << i;
            EXPECT_GE(packets[i].pts, packets[i].dts) << i;
        }
        EXPECT_EQ(testing::lines_holding(logs.stderr_lines(), "[video_convert] cut_copy: reorder depth ").size(), 1u);
    }

    TEST_F(Keeping, SoundOnsetStaysWhereItBelongsAcrossACut)
    {
        auto source = testing::make_clip(folder.path(), "onset", Clip { .seconds = 6, .tone_from = 3.0 });
        ASSERT_TRUE(keep(source, { { 2000, 5000 } }));
        EXPECT_NEAR(testing::tone_onset_seconds(output), 1.0, 0.02) << "copied";
        auto gop = testing::make_clip(folder.path(), "onset_gop", Clip { .seconds = 6, .gop = 150, .tone_from = 3.0 });
        auto rebuilt = keep(gop, { { 2000, 5000 } });
        ASSERT_TRUE(rebuilt) << rebuilt.error();
        EXPECT_TRUE(rebuilt->rebuilt);
        EXPECT_NEAR(testing::tone_onset_seconds(output), 1.0, 0.02) << "rebuilt";
    }

    TEST_F(Keeping, AVideoMp4CannotHoldIsEncodedAgainWithItsSoundMixed)
    {
        auto source = testing::make_clip(folder.path(), "vp8", Clip { .seconds = 2, .extension = "mkv", .video_codec = "libvpx" });
        auto kept = keep(source, { { 500, 1500 } });
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_TRUE(kept->transcoded);
        EXPECT_FALSE(kept->rebuilt);
        EXPECT_EQ(testing::stream_count(output, "audio"), 1);
        auto counters = testing::decoded_counters(output, 320, 240);
        ASSERT_FALSE(counters.empty());
        EXPECT_EQ(counters.front(), 15);
        EXPECT_EQ(testing::lines_holding(logs.stderr_lines(), "is not MP4-copyable -> transcode").size(), 1u);
        expect_no_leftovers();
    }

    TEST_F(Keeping, ReencodedSegmentsCarryTheirOwnSoundAtTheirPlaceInTheOutput)
    {
        auto source = testing::make_clip(folder.path(), "vp8_tone",
            Clip { .seconds = 7, .width = 160, .height = 120, .extension = "mkv", .video_codec = "libvpx", .tone_from = 4.5 });
        auto kept = keep(source, { { 0, 2000 }, { 4000, 7000 } });
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_TRUE(kept->transcoded);
        EXPECT_NEAR(testing::tone_onset_seconds(output), 2.5, 0.02);
    }

    TEST_F(Keeping, TheChosenTracksAreCopiedMixedOrLeftOut)
    {
        auto source = testing::make_clip(folder.path(), "three", Clip { .seconds = 3, .extension = "mkv", .extra_tracks = 2 });
        struct Case {
            const char* name;
            AudioSelection selection;
            int audio_streams;
            bool partly;
        };
        const Case cases[] = {
            { "no sound", AudioSelection::no_audio(), 0, false },
            { "all three copied", AudioSelection::all(), 3, false },
            { "one copied", AudioSelection::one(2), 1, false },
            { "two mixed", AudioSelection::list({ 1, 2 }), 1, false },
            { "a missing track in a mix", AudioSelection::list({ 2, 7 }), 1, true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto kept = keep(source, { { 0, 2000 } }, c.selection);
            ASSERT_TRUE(kept) << kept.error();
            EXPECT_EQ(testing::stream_count(output, "audio"), c.audio_streams);
            EXPECT_EQ(kept->audio_partly_dropped, c.partly);
        }
    }

    TEST_F(Keeping, BadRangesAndFilesAreRefusedWithTheirTexts)
    {
        auto source = testing::make_clip(folder.path(), "short", Clip { .seconds = 2 });
        auto sound_only = folder.path() / "sound.m4a";
        ASSERT_TRUE(testing::run_ffmpeg("-f lavfi -i sine=d=1 -c:a aac '" + sound_only.string() + "'"));
        struct Case {
            const char* name;
            fs::path source;
            std::vector<Segment> segments;
            const char* error;
        };
        const Case cases[] = {
            { "nothing to keep", source, {}, "残す区間がありません" },
            { "zero length", source, { { 1000, 1000 } }, "終了位置が開始位置より前です" },
            { "past the end", source, { { 5000, 6000 } }, "区間 1 に映像がありません" },
            { "no video", sound_only, { { 0, 500 } }, "映像ストリームがありません" },
        };
        for (const auto& c : cases) {
            auto kept = keep(c.source, c.segments);
            ASSERT_FALSE(kept) << c.name;
            EXPECT_EQ(kept.error(), c.error) << c.name;
        }
        expect_no_leftovers();
    }

    TEST_F(Keeping, ACancelledReencodeEndsWithCanceledAndLeavesNoTemporaryFile)
    {
        auto source = testing::make_clip(folder.path(), "cancel", Clip { .seconds = 4, .gop = 120 });
        ConvertJob job;
        job.cancel = true;
        auto kept = keep(source, { { 1500, 3500 } }, AudioSelection::all(), &job);
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error(), "canceled");
        expect_no_leftovers();
    }

}
}
