#include "video/concat.h"

#include "../app/log_support.h"
#include "../files.h"
#include "../log_lines.h"
#include "../platform/fakes.h"
#include "needs.h"
#include "platform/video_encoder.h"
#include "video_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::video {
namespace {

    using platform::PartSound;
    using testing::Clip;
    using testing::ScratchFolder;

    TEST(PartNotes, ANoteFitsItsCodedSoundWithinTheJoinsTolerances)
    {
        struct Case {
            PartSound note;
            std::uint64_t coded;
            std::optional<std::string> misfit;
        };
        const Case cases[] = {
            { { 48'000, 0, 7999 }, 48'000, "rate 7999" },
            { { 48'000, 0, 192'001 }, 48'000, "rate 192001" },
            { { 48'000, 0, 8000 }, 48'000, std::nullopt },
            { { 48'000, 0, 192'000 }, 48'000, std::nullopt },
            { { 44'928, 4096, 48'000 }, 48'000, std::nullopt },
            { { 44'928, 4097, 48'000 }, 48'000, "skip 4097" },
            { { 49'024, 0, 48'000 }, 48'000, std::nullopt },
            { { 49'025, 0, 48'000 }, 48'000, "frames 49025 + skip 0 > coded 48000" },
            { { 44'928, 0, 48'000 }, 48'000, std::nullopt },
            { { 44'927, 0, 48'000 }, 48'000, "frames 44927 + skip 0 << coded 48000" },
            { { std::nullopt, 3999, 48'000 }, 4000, std::nullopt },
            { { std::nullopt, 4000, 48'000 }, 4000, "skip 4000 >= coded 4000" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(note_misfit(c.note, c.coded), c.misfit) << c.note.frames.value_or(0) << "/" << c.note.skip << "/" << c.note.rate;
    }

    std::vector<std::uint8_t> box(std::string_view type, std::vector<std::uint8_t> payload, bool wide = false)
    {
        std::vector<std::uint8_t> out;
        std::uint64_t size = payload.size() + (wide ? 16 : 8);
        auto put32 = [&](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(std::uint8_t(v >> shift));
        };
        put32(wide ? 1 : std::uint32_t(size));
        out.insert(out.end(), type.begin(), type.end());
        if (wide) {
            put32(std::uint32_t(size >> 32));
            put32(std::uint32_t(size));
        }
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

    TEST(Mp4Boxes, ChildrenAreListedUntilOneDoesNotFit)
    {
        auto bytes = box("free", { 1, 2, 3 });
        auto wide = box("mdat", { 9, 9 }, true);
        bytes.insert(bytes.end(), wide.begin(), wide.end());
        auto rest = box("moov", {});
        rest[3] = 0; // size 0: to the end
        rest.insert(rest.end(), { 7, 7, 7 });
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        auto boxes = list_child_boxes(bytes);
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[0].type, "free");
        EXPECT_EQ(boxes[0].payload.size(), 3u);
        EXPECT_EQ(boxes[1].type, "mdat");
        EXPECT_EQ(boxes[1].payload.size(), 2u);
        EXPECT_EQ(boxes[2].type, "moov");
        EXPECT_EQ(boxes[2].payload.size(), 3u);
        auto cut = box("trak", { 1, 2, 3, 4 });
        cut.resize(cut.size() - 1);
        EXPECT_TRUE(list_child_boxes(cut).empty());
    }

    class Joining : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::tool_available("ffmpeg")); }
        ScratchFolder folder;
        testing::ScratchLogs logs;
    };

    TEST_F(Joining, CodedSoundIsReadFromTheSampleTableOnlyWhereItHoldsIt)
    {
        auto plain = testing::make_clip(folder.path(), "plain", Clip { .seconds = 2, .width = 64, .height = 48 });
        auto frames = coded_frames_from_file(plain, 48'000);
        ASSERT_TRUE(frames);
        EXPECT_NEAR(double(*frames), 2.0 * 48'000, 2048);
        auto two = testing::make_clip(folder.path(), "two", Clip { .seconds = 1, .width = 64, .height = 48, .extra_tracks = 1 });
        EXPECT_FALSE(coded_frames_from_file(two, 48'000)) << "two sound tracks";
        auto fragmented = folder.path() / "fragmented.mp4";
        ASSERT_TRUE(testing::run_ffmpeg("-i '" + plain.string() + "' -c copy -movflags frag_keyframe+empty_moov '" + fragmented.string() + "'"));
        EXPECT_FALSE(coded_frames_from_file(fragmented, 48'000));
        // The same file with its media box given a 64-bit size: the index
        // behind it is still found.
        auto bytes = testing::read_file(plain);
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        std::vector<std::uint8_t> rebuilt;
        for (const auto& top : list_child_boxes(data)) {
            auto again = box(top.type, { top.payload.begin(), top.payload.end() }, top.type == "mdat");
            rebuilt.insert(rebuilt.end(), again.begin(), again.end());
        }
        auto wide = folder.path() / "wide.mp4";
        testing::write_file(wide, std::string(rebuilt.begin(), rebuilt.end()));
        EXPECT_EQ(coded_frames_from_file(wide, 48'000), frames);
    }

    TEST_F(Joining, PartsWithDifferentSoundAreJoinedWithTheirSoundAtTheFirstPartsLayout)
    {
        auto first = folder.path() / "part-0001.mp4";
        auto second = folder.path() / "part-0002.mp4";
        ASSERT_TRUE(testing::run_ffmpeg("-f lavfi -i testsrc2=s=64x48:r=10:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -ac 2 -c:v libx264 -preset ultrafast -c:a aac '"
            + first.string() + "'"));
        ASSERT_TRUE(testing::run_ffmpeg("-f lavfi -i testsrc2=s=64x48:r=10:d=2 -f lavfi -i sine=f=880:r=44100:d=2 -ac 1 -c:v libx264 -preset ultrafast -c:a aac '"
            + second.string() + "'"));
        auto joined = folder.path() / "joined.mp4";
        auto length = concat_parts({ first, second }, std::nullopt, joined, {});
        ASSERT_TRUE(length) << length.error();
        EXPECT_NEAR(double(*length), 4000, 60);
        EXPECT_EQ(testing::lines_holding(logs.geom_lines(), "[video] concat: the parts' sound differs -> rebuilding it at 48000 Hz / 2 ch").size(), 1u);
        // Decodes as one track of 4 s.
        auto packets = testing::probed_packets(joined, 1);
        ASSERT_FALSE(packets.empty());
        EXPECT_NEAR(packets.back().pts + packets.back().duration, 4.0, 0.1);
    }

    TEST_F(Joining, NotesOfAnotherCountAreDroppedAndACorruptPartEndsTheJoinWithoutAFile)
    {
        auto part = testing::make_clip(folder.path(), "part-0001", Clip { .seconds = 1, .width = 64, .height = 48 });
        auto joined = folder.path() / "joined.mp4";
        auto length = concat_parts({ part }, std::vector<PartSound> { { 48'000, 0, 48'000 }, { 48'000, 0, 48'000 } }, joined, {});
        ASSERT_TRUE(length) << length.error();
        EXPECT_TRUE(testing::lines_holding(logs.geom_lines(), "audio notes not used").empty());

        auto corrupt = folder.path() / "part-0002.mp4";
        testing::write_file(corrupt, "not a part of any recording");
        auto refused = concat_parts({ corrupt, part }, std::nullopt, folder.path() / "broken.mp4", {});
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("part-0002.mp4"), std::string::npos) << refused.error();
        EXPECT_FALSE(testing::on_disk(folder.path() / "broken.mp4"));
        EXPECT_EQ(concat_parts({}, std::nullopt, joined, {}).error(), "つなぐ断片がありません");
    }

    TEST_F(Joining, ASinglePartsSoundNeedsRebuildingOnlyWhenItsNoteRunsPastItsVideo)
    {
        auto part = testing::make_clip(folder.path(), "part", Clip { .seconds = 2, .width = 64, .height = 48 });
        EXPECT_FALSE(audio_stream_info(part, { std::nullopt, 0, 48'000 }));
        EXPECT_FALSE(audio_stream_info(part, { 2 * 48'000 + 2'400, 0, 48'000 }));
        EXPECT_TRUE(audio_stream_info(part, { 2 * 48'000 + 2'401 + 1'600, 0, 48'000 }));
        EXPECT_FALSE(audio_stream_info(folder.path() / "missing.mp4", { 48'000, 0, 48'000 }));
    }

}
}
