#include "hud/replay_buffer.h"
#include "needs.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace orvane::hud {
namespace {

    namespace fs = std::filesystem;

    std::string run(const std::string& command)
    {
        std::string out;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        if (!pipe)
            return out;
        std::array<char, 256> buffer {};
        while (std::fgets(buffer.data(), int(buffer.size()), pipe.get()))
            out += buffer.data();
        return out;
    }

    platform::VideoPacket packet(std::int64_t pts_ms, bool key)
    {
        return { pts_ms * 1000, pts_ms * 1000, 100'000, key, std::vector<std::uint8_t>(10, 1) };
    }

    TEST(ReplayRing, KeepsFromTheKeyframeThatCoversTheLengthAndDropsTheRest)
    {
        // Ten packets a second, a keyframe every second, keep 3 s.
        ReplayRing ring({ "h264", 16, 16, {} }, std::chrono::seconds(3));
        EXPECT_EQ(ring.snapshot().error(), nothing_to_save);
        ring.push(packet(0, false)); // a stream joined mid-way: no keyframe yet
        EXPECT_EQ(ring.snapshot().error(), nothing_to_save);
        for (int ms = 100; ms < 10'050; ms += 100)
            ring.push(packet(ms, ms % 1000 == 0));
        auto kept = ring.snapshot();
        ASSERT_TRUE(kept);
        // The last packet ends at 10.1 s; the keyframe at 7.0 s covers 3 s.
        EXPECT_EQ(kept->video.front().pts_us, 7'000'000);
        EXPECT_TRUE(kept->video.front().keyframe);
        EXPECT_EQ(kept->video.size(), 31u);
        EXPECT_TRUE(kept->audio.empty());
        // It stays the start until a later keyframe covers 3 s, so a save
        // lasts less than 3 s plus one keyframe interval...
        for (int ms = 10'100; ms <= 10'800; ms += 100)
            ring.push(packet(ms, false));
        EXPECT_EQ(ring.snapshot()->video.front().pts_us, 7'000'000);
        // ...and at an end of 11.0 s the keyframe at 8.0 s takes over.
        ring.push(packet(10'900, false));
        EXPECT_EQ(ring.snapshot()->video.front().pts_us, 8'000'000);
        EXPECT_LE(ring.buffered_packets(), 41u) << "memory beyond one keyframe interval was kept";
        EXPECT_EQ(ring.buffered_bytes(), ring.buffered_packets() * 10);

        // Less than the length buffered: from the oldest keyframe.
        ReplayRing young({ "h264", 16, 16, {} }, std::chrono::seconds(30));
        young.push(packet(0, false));
        young.push(packet(100, true));
        young.push(packet(200, false));
        EXPECT_EQ(young.snapshot()->video.front().pts_us, 100'000);
    }

    // AAC frames of 1024 samples at 48 kHz (21.333 ms), the first one
    // beginning a frame before the picture as an encoder's priming does.
    platform::VideoPacket sound(int index)
    {
        std::int64_t at = (std::int64_t(index) - 1) * 1024 * 1'000'000 / 48'000;
        std::int64_t next = std::int64_t(index) * 1024 * 1'000'000 / 48'000;
        return { at, at, next - at, true, std::vector<std::uint8_t>(4, 2) };
    }

    TEST(ReplayRing, KeepsTheSoundThatPlaysBesideTheKeptPictureAndEndsThePictureWithIt)
    {
        struct Case {
            const char* name;
            int step_ms; // a picture this often up to 10 s, a keyframe every second
            int picture_ms; // each picture's own duration
            int audio_frames; // sound frames pushed
            std::int64_t last_picture_us; // the last picture kept
        };
        const std::vector<Case> cases {
            // 10.1 s of picture; the sound (the encoder holds some back) stops short of it...
            { "sound behind", 100, 100, 465, 9'800'000 },
            // ...or runs on past it.
            { "sound ahead", 100, 100, 478, 10'000'000 },
            // A still screen gives no pictures: the last one holds until the sound ends.
            { "sparse picture", 250, 33, 478, 10'000'000 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ReplayRing ring({ "h264", 16, 16, {} }, std::chrono::seconds(3));
            ring.set_audio({});
            int a = 0;
            for (int ms = 0; ms <= 10'000; ms += c.step_ms) {
                ring.push({ ms * 1000, ms * 1000, c.picture_ms * 1000, ms % 1000 == 0, std::vector<std::uint8_t>(10, 1) });
                // The sound arrives interleaved, as the writer hands it over.
                while (a < c.audio_frames && sound(a).pts_us < (ms + c.step_ms) * 1000)
                    ring.push_audio(sound(a++));
            }
            while (a < c.audio_frames)
                ring.push_audio(sound(a++));
            auto kept = ring.snapshot();
            ASSERT_TRUE(kept);
            ASSERT_FALSE(kept->audio.empty());
            const auto start = kept->video.front().pts_us;
            EXPECT_EQ(start, 7'000'000);
            // The first sound frame is the one playing at the keyframe.
            EXPECT_LE(kept->audio.front().pts_us, start);
            EXPECT_GT(kept->audio.front().pts_us + kept->audio.front().duration_us, start);
            const auto& last = kept->video.back();
            EXPECT_EQ(last.pts_us, c.last_picture_us);
            EXPECT_EQ(last.pts_us + last.duration_us, kept->audio.back().pts_us + kept->audio.back().duration_us)
                << "the picture does not end with the sound";
            // Older sound went with the older pictures.
            EXPECT_LT(ring.buffered_bytes(), (41u * 10) + (200u * 4));
        }
    }

    TEST(ReplayLength, IsClampedToTenThroughThreeHundredSeconds)
    {
        EXPECT_EQ(replay_length(0).count(), 10);
        EXPECT_EQ(replay_length(30).count(), 30);
        EXPECT_EQ(replay_length(301).count(), 300);
    }

    class ReplaySave : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(testing::tool_available("ffmpeg"));
            ASSERT_TRUE(testing::tool_available("ffprobe"));
            dir = fs::temp_directory_path() / ("orvane-replay-" + std::to_string(::getpid()));
            fs::create_directories(dir);
            // 12 s at 30 fps, a keyframe every 2 s (60 frames) and B-frames, as a screen encoder makes them.
            source = dir / "stream.mp4";
            run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -t 12 -c:v libx264 -preset ultrafast "
                "-g 60 -keyint_min 60 -sc_threshold 0 -bf 2 -pix_fmt yuv420p '"
                + source.string() + "'");
            ASSERT_TRUE(fs::exists(source));
        }
        void TearDown() override { fs::remove_all(dir); }

        double probe_duration(const fs::path& file)
        {
            return std::stod("0" + run("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '"
                + file.string() + "'"));
        }

        fs::path dir;
        fs::path source;
    };

    TEST_F(ReplaySave, TheSavedFileStartsOnAKeyframeAndLastsBetweenNAndNPlusOneInterval)
    {
        auto stream = platform::read_video_packets(source);
        ASSERT_TRUE(stream) << stream.error();
        ASSERT_EQ(stream->info.codec, "h264");
        struct Case {
            int keep_s;
        };
        for (auto c : { Case { 5 }, Case { 4 } }) {
            ReplayRing ring(stream->info, std::chrono::seconds(c.keep_s));
            for (auto p : stream->packets)
                ring.push(std::move(p));
            auto out = dir / ("replay-" + std::to_string(c.keep_s) + ".mp4");
            auto saved = ring.save(out);
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
            auto duration = probe_duration(out);
            EXPECT_GE(duration, c.keep_s - 0.05) << c.keep_s;
            EXPECT_LE(duration, c.keep_s + 2.0 + 0.05) << c.keep_s;
            EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries frame=key_frame -of csv=p=0 '"
                          + out.string() + "'"),
                "1\n");
            // Every frame decodes: nothing before the keyframe was left in.
            auto frames = std::stoi("0" + run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                              "stream=nb_read_frames -of csv=p=0 '" + out.string() + "'"));
            EXPECT_NEAR(frames, duration * 30, 1.5);
        }
    }

    TEST_F(ReplaySave, TheSoundIsSavedBesideThePictureFromTheKeyframeOnAndAsLong)
    {
        // The same picture with a tone, AAC as the recorder's encoder makes it.
        auto with_sound = dir / "sound.mp4";
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 12 -c:v libx264 -preset ultrafast -g 60 -keyint_min 60 -sc_threshold 0 -bf 0 -pix_fmt yuv420p "
            "-c:a aac -ac 2 '" + with_sound.string() + "'");
        auto stream = platform::read_video_packets(with_sound);
        ASSERT_TRUE(stream) << stream.error();
        ASSERT_TRUE(stream->audio);
        ASSERT_EQ(stream->audio->info.codec, "aac");
        ASSERT_EQ(stream->audio->info.sample_rate, 48000);

        ReplayRing ring(stream->info, std::chrono::seconds(5));
        ring.set_audio(stream->audio->info);
        // In decoding order across both streams, as the recording hands them over.
        std::size_t a = 0;
        for (auto& p : stream->packets) {
            while (a < stream->audio->packets.size() && stream->audio->packets[a].dts_us <= p.dts_us)
                ring.push_audio(stream->audio->packets[a++]);
            ring.push(std::move(p));
        }
        auto out = dir / "replay-sound.mp4";
        auto saved = ring.save(out);
        ASSERT_TRUE(saved) << saved.error();
        auto seconds = [&](const char* which) {
            return std::stod("0" + run(std::string("ffprobe -v error -select_streams ") + which
                + " -show_entries stream=duration -of csv=p=0 '" + out.string() + "'"));
        };
        double video = seconds("v:0");
        double audio = seconds("a:0");
        EXPECT_GE(video, 5.0 - 0.05);
        EXPECT_NEAR(audio, video, 1.0 / 30) << "sound " << audio << " s beside picture " << video << " s";
        // The sound decodes from its first packet on: the tone is there throughout.
        auto mean = run("ffmpeg -hide_banner -nostats -i '" + out.string()
            + "' -map 0:a:0 -af volumedetect -f null - 2>&1 | grep -o 'mean_volume: [-0-9.]*'");
        ASSERT_TRUE(mean.starts_with("mean_volume: ")) << mean;
        EXPECT_GT(std::stod(mean.substr(13)), -25.0) << mean;
    }

    TEST_F(ReplaySave, NothingBufferedRefusesAndWritesNoFile)
    {
        ReplayRing ring({ "h264", 320, 240, {} }, std::chrono::seconds(30));
        auto out = dir / "empty.mp4";
        auto refused = ring.save(out);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), nothing_to_save);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
    }

}
}
