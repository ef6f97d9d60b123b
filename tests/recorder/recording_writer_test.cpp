#include "../platform/fakes.h"
#include "files.h"
#include "needs.h"
#include "recorder/animation_files.h"
#include "recorder/recorder_support.h"
#include "recorder/recording_writer.h"
#include "recorder/work_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>

namespace orvane::recorder {
namespace {

    using testing::ScratchFolder;

    constexpr std::int64_t frame_ticks_30 = ticks_per_second / 30;

    std::string file_bytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    WriterConfig config_for(const fs::path& output, std::string extension, std::uint32_t width, std::uint32_t height)
    {
        WriterConfig config;
        config.output_path = output;
        config.extension = std::move(extension);
        config.width = width;
        config.height = height;
        return config;
    }

    TEST(RecordingWriter, Mp4WithSoundHasTheSizeRateDurationAndBothStreams)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        ScratchFolder scratch;
        auto config = config_for(scratch.path() / "clip.mp4", "mp4", 640, 360);
        config.audio = std::make_shared<AudioQueue>();
        auto writer = RecordingWriter::open(config);
        ASSERT_TRUE(writer) << writer.error();
        // 25 chunks queued before the first frame are sound the file must
        // not carry (it would shift the sound against the frames).
        for (int i = 0; i < 25; ++i)
            config.audio->push({ -250'000 + i * 10'000, std::vector<float>(960, 0.9f) });
        std::int64_t next_chunk_us = 0;
        for (int frame = 0; frame < 90; ++frame) {
            std::int64_t ts = frame * frame_ticks_30;
            // Ten milliseconds of sound a chunk, stamped in recording time.
            for (; next_chunk_us < (ts + frame_ticks_30) / 10; next_chunk_us += 10'000)
                config.audio->push({ next_chunk_us, std::vector<float>(960, 0.25f) });
            auto pixels = testing::solid_frame(640, 360, std::uint8_t(frame * 2), 40, 200);
            ASSERT_TRUE((*writer)->write(pixels, ts));
        }
        ASSERT_TRUE((*writer)->finish());

        auto probed = testing::probe(config.output_path);
        const auto* video = testing::stream_of(probed, "video");
        const auto* audio = testing::stream_of(probed, "audio");
        ASSERT_TRUE(video && audio) << probed.dump();
        EXPECT_EQ((*video)["codec_name"], "h264");
        EXPECT_EQ((*video)["width"], 640);
        EXPECT_EQ((*video)["height"], 360);
        EXPECT_EQ((*video)["r_frame_rate"], "30/1");
        EXPECT_NEAR(std::stod((*video)["duration"].get<std::string>()), 3.0, 1.0 / 30);
        EXPECT_EQ((*audio)["codec_name"], "aac");
        EXPECT_EQ((*audio)["channels"], 2);
        EXPECT_EQ((*audio)["sample_rate"], "48000");
        // Sound and frames end together: the preroll was dropped.
        EXPECT_NEAR(std::stod((*audio)["duration"].get<std::string>()), 3.0, 0.05);
    }

    TEST(AudioQueue, TheFirstFrameDropsOnlyTheSoundThatEndsBeforeIt)
    {
        // 10 ms chunks of 48 kHz stereo, the first frame at 1 s.
        struct Case {
            std::int64_t at_us;
            bool kept;
        };
        const Case cases[] = {
            { 500'000, false },
            { 990'000, false }, // ends on the frame
            { 995'000, true }, // half of it after the frame: the timeline cuts the rest
            { 1'000'000, true },
            { 1'200'000, true }, // heard while the frame was read
        };
        AudioQueue queue;
        for (const auto& c : cases)
            queue.push({ c.at_us, std::vector<float>(960, 0.5f) });
        EXPECT_EQ(queue.drop_before(1'000'000, 48000, 2), 2u);
        for (const auto& c : cases) {
            if (!c.kept)
                continue;
            auto chunk = queue.pop();
            ASSERT_TRUE(chunk);
            EXPECT_EQ(chunk->at_us, c.at_us);
        }
        EXPECT_FALSE(queue.pop());
    }

    TEST(RecordingWriter, Mp4WithoutFeedHasNoSoundTrackAndPartsGoToTheWorkFolder)
    {
        ASSERT_TRUE(testing::tool_available("ffprobe"));
        ScratchFolder scratch;
        auto config = config_for(scratch.path() / "out.mp4", "mp4", 320, 240);
        config.work_folder = scratch.path() / "work";
        fs::create_directory(*config.work_folder);
        auto writer = RecordingWriter::open(config);
        ASSERT_TRUE(writer) << writer.error();
        for (int frame = 0; frame < 30; ++frame)
            ASSERT_TRUE((*writer)->write(testing::solid_frame(320, 240, 10, 20, 30), frame * frame_ticks_30));
        ASSERT_TRUE((*writer)->finish());
        EXPECT_FALSE(fs::exists(config.output_path));
        auto probed = testing::probe(part_path(*config.work_folder, 1));
        EXPECT_TRUE(testing::stream_of(probed, "video")) << probed.dump();
        EXPECT_FALSE(testing::stream_of(probed, "audio"));
    }

    TEST(RecordingWriter, RefusesFramesSmallerThanTheVideoAndStaysUsable)
    {
        ScratchFolder scratch;
        auto writer = RecordingWriter::open(config_for(scratch.path() / "a.mp4", "mp4", 64, 64));
        ASSERT_TRUE(writer) << writer.error();
        std::vector<std::uint8_t> short_frame(64 * 63 * 4);
        EXPECT_FALSE((*writer)->write(short_frame, 0));
        EXPECT_TRUE((*writer)->write(testing::solid_frame(64, 64, 1, 2, 3), 0));
        EXPECT_TRUE((*writer)->finish());
        // A finished writer takes frames and does nothing.
        EXPECT_TRUE((*writer)->write(testing::solid_frame(64, 64, 1, 2, 3), frame_ticks_30));
    }

    TEST(RecordingWriter, GifFramesKeepTheNinetyMillisecondLimitAndTheirDelays)
    {
        struct Case {
            const char* name;
            std::vector<std::int64_t> stamps_ms10; // tenths of a millisecond
            std::vector<int> delays; // hundredths
        };
        // A frame lasts until the next one was taken; the last one until the
        // writer's end, an interval after its last frame.
        const std::vector<Case> cases = {
            // Every 50 ms: every second frame, each 100 ms after the last.
            { "every 50 ms", { 0, 500, 1000, 1500, 2000, 2500, 3000 }, { 10, 10, 10, 10 } },
            // 89.9999 ms is under the limit; exactly 90 ms is written.
            { "at the limit", { 0, 899, 900 }, { 9, 10 } },
            // A still spell (or a late grab) is the frame's before it: the
            // change after it shows at 490 ms, not at 200.
            { "after a gap", { 0, 1000, 4900, 5900 }, { 10, 39, 10, 10 } },
            // 104.9 ms apart: every delay rounded alone would be 10 and the
            // last frame would show 15 ms before it was taken.
            { "no drift", { 0, 1049, 2098, 3147 }, { 10, 11, 10, 10 } },
        };
        for (const auto& c : cases) {
            ScratchFolder scratch;
            auto path = scratch.path() / "a.gif";
            auto config = config_for(path, "gif", 40, 30);
            config.frame_rate = 10; // the recorder's for a GIF
            auto writer = RecordingWriter::open(config);
            ASSERT_TRUE(writer) << writer.error();
            for (std::size_t i = 0; i < c.stamps_ms10.size(); ++i)
                ASSERT_TRUE((*writer)->write(testing::solid_frame(40, 30, std::uint8_t(i * 30), 0, 0), c.stamps_ms10[i] * 1000));
            ASSERT_TRUE((*writer)->finish());
            auto facts = testing::read_gif(path);
            EXPECT_EQ(facts.delays, c.delays) << c.name;
            EXPECT_FALSE(facts.loop_extension) << c.name;
        }
    }

    // A screen recording mostly stands still: after the first frame each
    // stores only where the screen changed, so the palette of 255 colours
    // serves that part alone and the file does not carry the still screen
    // again ten times a second.
    TEST(RecordingWriter, GifFramesAfterTheFirstStoreOnlyWhatChanged)
    {
        ScratchFolder scratch;
        auto path = scratch.path() / "still.gif";
        constexpr std::uint32_t width = 200, height = 100;
        auto writer = RecordingWriter::open(config_for(path, "gif", width, height));
        ASSERT_TRUE(writer) << writer.error();
        for (std::uint32_t n = 0; n < 4; ++n) {
            auto frame = testing::solid_frame(width, height, 40, 90, 160);
            for (std::uint32_t y = 40; y < 50; ++y)
                for (std::uint32_t x = 20 * n; x < 20 * n + 10; ++x)
                    std::memcpy(&frame[(std::size_t(y) * width + x) * 4], "\xff\xff\xff\xff", 4);
            ASSERT_TRUE((*writer)->write(frame, std::int64_t(n) * 1'000'000));
        }
        ASSERT_TRUE((*writer)->finish());
        auto facts = testing::read_gif(path);
        ASSERT_EQ(facts.frame_areas.size(), 4u);
        EXPECT_EQ(facts.frame_areas.front(), int(width * height));
        for (std::size_t n = 1; n < facts.frame_areas.size(); ++n)
            EXPECT_LE(facts.frame_areas[n], 30 * 10) << "frame " << n;
    }

    TEST(RecordingWriter, GifIsAtMost720WideAndAGifWithoutFramesLeavesAnError)
    {
        EXPECT_EQ(gif_size(1366, 768), std::make_pair(720u, 405u));
        EXPECT_EQ(gif_size(641, 100), std::make_pair(640u, 100u));
        ScratchFolder scratch;
        auto path = scratch.path() / "wide.gif";
        auto writer = RecordingWriter::open(config_for(path, "gif", 1366, 768));
        ASSERT_TRUE(writer) << writer.error();
        ASSERT_TRUE((*writer)->write(testing::solid_frame(1366, 768, 0, 0, 255), 0));
        ASSERT_TRUE((*writer)->finish());
        auto facts = testing::read_gif(path);
        EXPECT_EQ(facts.width, 720);
        EXPECT_EQ(facts.height, 405);
        EXPECT_EQ(facts.delays.size(), 1u);

        auto empty = RecordingWriter::open(config_for(scratch.path() / "empty.gif", "gif", 64, 64));
        ASSERT_TRUE(empty);
        auto finished = (*empty)->finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error(), "gif finish: no frames");
    }

    // Each output pixel is the average of the screen area it covers: a
    // pixel on the edge between two outputs counts in both by the share each
    // covers (whole-pixel boxes put it in one at full weight, or left it
    // out).
    TEST(RecordingWriter, AnimationFramesAreReducedByTheAreaEachPixelCovers)
    {
        struct Case {
            const char* name;
            std::uint32_t width, height, to_width, to_height;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> lit; // x, y at 240, the rest 0
            std::vector<int> expected; // each output pixel, row by row
        };
        const std::vector<Case> cases = {
            // 8 to 3: the third pixel is two thirds in the first output, one
            // third in the second; each output covers 8/3 pixels.
            { "split column", 8, 1, 3, 1, { { 2, 0 } }, { 60, 30, 0 } },
            { "whole column", 8, 1, 3, 1, { { 3, 0 } }, { 0, 90, 0 } },
            // 3x3 to 2x2: the middle pixel is a quarter in each output.
            { "middle of four", 3, 3, 2, 2, { { 1, 1 } }, { 27, 27, 27, 27 } },
            { "corner", 3, 3, 2, 2, { { 0, 0 } }, { 107, 0, 0, 0 } },
            { "same size", 2, 1, 2, 1, { { 1, 0 } }, { 0, 240 } },
        };
        for (const auto& c : cases) {
            std::vector<std::uint8_t> bgra(std::size_t(c.width) * c.height * 4, 0);
            for (auto [x, y] : c.lit)
                std::memset(&bgra[(std::size_t(y) * c.width + x) * 4], 240, 4);
            auto reduced = reduce_bgra(bgra, c.width, c.height, c.to_width, c.to_height);
            ASSERT_EQ(reduced.size(), c.expected.size() * 4) << c.name;
            for (std::size_t i = 0; i < c.expected.size(); ++i)
                for (std::size_t channel = 0; channel < 4; ++channel)
                    EXPECT_EQ(int(reduced[i * 4 + channel]), c.expected[i]) << c.name << ", pixel " << i << ", channel " << channel;
        }
    }

    TEST(RecordingWriter, AnimatedRecordingsAreReadableByAllWhateverTheUmask)
    {
        for (auto format : { "gif", "webp" }) {
            ScratchFolder scratch;
            auto path = scratch.path() / fmt::format("a.{}", format);
            {
                testing::ScopedUmask strict(077);
                auto writer = RecordingWriter::open(config_for(path, format, 64, 48));
                ASSERT_TRUE(writer) << format << ": " << writer.error();
                ASSERT_TRUE((*writer)->write(testing::solid_frame(64, 48, 0, 0, 255), 0));
                ASSERT_TRUE((*writer)->finish()) << format;
            }
            EXPECT_EQ(testing::mode_of(path), 0644u) << format;
        }
    }

    TEST(RecordingWriter, WebpHeaderAndSizeFieldAreExactAndTheFileDecodes)
    {
        ScratchFolder scratch;
        auto path = scratch.path() / "a.webp";
        auto writer = RecordingWriter::open(config_for(path, "webp", 2560, 1440));
        ASSERT_TRUE(writer) << writer.error();
        // Every 30 ms: every second frame is written (60 ms limit).
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE((*writer)->write(testing::solid_frame(2560, 1440, std::uint8_t(i * 40), 0, 0), i * 300'000));
        ASSERT_TRUE((*writer)->finish());
        std::string bytes = file_bytes(path);
        const std::string header("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\x02\0\0\0\x7f\x07\0\x37\x04\0ANIM\x06\0\0\0\0\0\0\0\0\0", 44);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(8, 36), header.substr(8, 36));
        std::uint32_t riff_size = std::uint8_t(bytes[4]) | std::uint8_t(bytes[5]) << 8 | std::uint8_t(bytes[6]) << 16
            | std::uint32_t(std::uint8_t(bytes[7])) << 24;
        EXPECT_EQ(riff_size, bytes.size() - 8);
        // Frames at 0, 60 and 120 ms; the last lasts one frame interval (66 ms).
        EXPECT_EQ(testing::webp_timestamps(path), (std::vector<int> { 60, 120, 186 }));
    }

    TEST(RecordingWriter, WebpStoresOnlyTheChangedRectangleAndNothingForAStillFrame)
    {
        ScratchFolder scratch;
        auto path = scratch.path() / "change.webp";
        auto writer = RecordingWriter::open(config_for(path, "webp", 200, 100));
        ASSERT_TRUE(writer) << writer.error();
        auto frame = testing::solid_frame(200, 100, 0, 0, 0);
        ASSERT_TRUE((*writer)->write(frame, 0));
        ASSERT_TRUE((*writer)->write(frame, 700'000)); // unchanged: nothing stored
        for (int y = 51; y < 54; ++y)
            for (int x = 101; x < 104; ++x)
                frame[(std::size_t(y) * 200 + std::size_t(x)) * 4 + 2] = 255;
        ASSERT_TRUE((*writer)->write(frame, 1'400'000));
        ASSERT_TRUE((*writer)->finish());
        std::string bytes = file_bytes(path);
        // The second ANMF chunk: the first follows the 44-byte header.
        std::size_t first = 44;
        std::uint32_t first_size = std::uint8_t(bytes[first + 4]) | std::uint8_t(bytes[first + 5]) << 8
            | std::uint8_t(bytes[first + 6]) << 16;
        std::size_t second = first + 8 + first_size + (first_size & 1);
        ASSERT_EQ(bytes.substr(second, 4), "ANMF");
        auto field = [&](std::size_t offset) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + second + 8 + offset);
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        };
        EXPECT_EQ(field(0), 50u); // X / 2
        EXPECT_EQ(field(3), 25u); // Y / 2
        EXPECT_EQ(field(6), 3u); // width - 1
        EXPECT_EQ(field(9), 3u); // height - 1
        EXPECT_EQ(testing::webp_timestamps(path).size(), 2u);
        // The still frame made the first one last until the change.
        EXPECT_EQ(testing::webp_timestamps(path).front(), 140);

        auto empty = RecordingWriter::open(config_for(scratch.path() / "none.webp", "webp", 64, 64));
        ASSERT_TRUE(empty);
        auto finished = (*empty)->finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error(), "webp finish: webp: no frames");
    }

    // Frames of noise, which no encoder can make small: a few of them fill
    // the file size a test allows.
    std::vector<std::uint8_t> noise_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
    {
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
        std::uint32_t state = seed * 2654435761u + 1;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(state >> 24);
        }
        return pixels;
    }

    // In a child: frames until the writes fail three times, then the finish;
    // exits with the number of frames the writer took.
    [[noreturn]] void write_until_full(const fs::path& path, const std::string& extension, rlim_t limit_bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { limit_bytes, limit_bytes };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto writer = RecordingWriter::open(config_for(path, extension, 320, 240));
        if (!writer)
            std::_Exit(250);
        int taken = 0;
        int failed = 0;
        for (std::uint32_t frame = 0; frame < 200 && failed < 3; ++frame)
            ((*writer)->write(noise_frame(320, 240, frame), frame * 100 * ticks_per_ms) ? taken : failed) += 1;
        std::_Exit(failed == 3 && (*writer)->finish() ? taken : 251);
    }

    struct FullDiskCase {
        std::string extension;
        // Frames accepted but not yet in the file when the disk filled: each
        // writer keeps one back until it knows how long it lasts, the GIF
        // writer one more whose palette is being learnt.
        int held_back;
        std::size_t (*frames_read)(const fs::path& path);
    };
    void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.extension; }
    class AnimationWriterOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

    // A full disk, as a limit on the size of the files this process writes
    // (which needs no rights): the writes fail, the file keeps every frame
    // written before and reads as a whole animation.
    TEST_P(AnimationWriterOnAFullDisk, KeepsEveryWholeFrameWrittenBefore)
    {
        const auto& c = GetParam();
        ScratchFolder scratch;
        auto path = scratch.path() / ("clip." + c.extension);
        constexpr rlim_t limit_bytes = 256 * 1024;
        int accepted = -1;
        auto exited_with_count = [&](int status) {
            accepted = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return accepted >= 0 && accepted < 250;
        };
        EXPECT_EXIT(write_until_full(path, c.extension, limit_bytes), exited_with_count, "");
        ASSERT_GT(accepted, c.held_back + 1) << "the limit left room for too few frames";
        EXPECT_LE(fs::file_size(path), limit_bytes);
        EXPECT_EQ(c.frames_read(path), std::size_t(accepted - c.held_back));
    }

    INSTANTIATE_TEST_SUITE_P(RecordingWriter, AnimationWriterOnAFullDisk,
        ::testing::Values(FullDiskCase { "gif", 2, [](const fs::path& path) { return testing::read_gif(path).delays.size(); } },
            FullDiskCase { "webp", 1, [](const fs::path& path) { return testing::webp_timestamps(path).size(); } }),
        [](const auto& info) { return info.param.extension; });

    TEST(RecordingWriter, WebpCanvasTable)
    {
        EXPECT_EQ(webp_canvas(2560, 1440), std::make_pair(1920u, 1080u));
        EXPECT_EQ(webp_canvas(1000, 600), std::make_pair(1000u, 600u));
        EXPECT_EQ(webp_canvas(1001, 600), std::make_pair(1000u, 599u));
    }

}
}
