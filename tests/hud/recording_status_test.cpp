#include "hud/recording_status.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orvane::hud {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    using Steady = std::chrono::steady_clock;

    void write_bytes(const fs::path& path, std::size_t count)
    {
        std::ofstream(path, std::ios::binary) << std::string(count, 'x');
    }

    TEST(RecordingStatus, IdleRecordIsExact)
    {
        RecordingStatusReader reader;
        AudioState audio;
        audio.level_sys = 0.5f; // outside a recording the meters belong to the settings page, not here
        auto record = reader.read({}, audio, Steady::now());
        EXPECT_EQ(*commands::encode(record),
            R"({"recording":false,"standby":false,"countdown":false,"countdown_ms":0,"paused":false,"path":null,)"
            R"("elapsed_ms":0,"replay":false,"saving":false,"following":false,"window":false,"notice":null,)"
            R"("has_sys":false,"has_mic":false,"sys_muted":false,"mic_muted":false,"level_sys":0.0,"level_mic":0.0,)"
            R"("bytes":0,"free_mb":null})");
    }

    TEST(RecordingStatus, CountdownAndStandbyWithoutASession)
    {
        RecordingStatusReader reader;
        AudioState audio;
        auto now = Steady::now();
        RecorderSnapshot counting;
        counting.countdown = true;
        counting.countdown_deadline = now + 2300ms;
        auto record = reader.read(counting, audio, now);
        EXPECT_TRUE(record.recording);
        EXPECT_TRUE(record.countdown);
        EXPECT_EQ(record.countdown_ms, 2300u);
        counting.countdown_deadline = now - 5ms; // past: saturates at zero
        EXPECT_EQ(reader.read(counting, audio, now).countdown_ms, 0u);

        RecorderSnapshot standby;
        standby.standby = true;
        auto waiting = reader.read(standby, audio, now);
        EXPECT_TRUE(waiting.standby);
        EXPECT_FALSE(waiting.recording);
    }

    class SessionStatus : public ::testing::Test {
    protected:
        void SetUp() override
        {
            dir = fs::temp_directory_path() / ("orvane-status-" + std::to_string(::getpid()));
            fs::create_directories(dir / "work" / "nested");
            write_bytes(dir / "clip.mp4", 100);
            write_bytes(dir / "work" / "part-0001.mp4", 1000);
            write_bytes(dir / "work" / "part-0002.mp4", 20);
            write_bytes(dir / "work" / "nested" / "ignored.bin", 5000);
            write_bytes(dir / "clip.micaudio", 3);
        }
        void TearDown() override { fs::remove_all(dir); }
        fs::path dir;
    };

    TEST_F(SessionStatus, ElapsedLeavesOutPausesAndBytesCountTheRecordingsFiles)
    {
        RecordingStatusReader reader;
        AudioState audio;
        audio.has_sys = true;
        audio.mic_muted = true;
        audio.level_sys = std::numeric_limits<float>::infinity();
        auto now = Steady::now();
        RecorderSnapshot recorder;
        recorder.session = RecorderSnapshot::Session {};
        auto& session = *recorder.session;
        session.output = dir / "clip.mp4";
        session.parts_folder = dir / "work";
        session.mic_sidecar = dir / "clip.micaudio";
        session.started = now - 15s;
        session.paused_total = 3s;
        session.pause_started = now - 2s; // paused now, for 2 s so far
        session.paused = true;
        session.window_notice = 2;
        auto record = reader.read(recorder, audio, now);
        EXPECT_TRUE(record.recording);
        EXPECT_EQ(record.elapsed_ms, 10'000u);
        EXPECT_TRUE(record.paused);
        EXPECT_EQ(record.path, (dir / "clip.mp4").string());
        EXPECT_EQ(record.notice, "window-fallback");
        EXPECT_EQ(record.bytes, 100u + 1000u + 20u + 3u) << "files inside sub-folders are not the recording's";
        EXPECT_TRUE(record.free_mb.has_value());
        EXPECT_TRUE(record.has_sys);
        EXPECT_TRUE(record.mic_muted);
        EXPECT_EQ(record.level_sys, 0.0) << "a broken meter shows as silence";

        // Polls within 0.9 s share the sizes; a later one reads the disk again.
        write_bytes(dir / "work" / "part-0003.mp4", 7);
        EXPECT_EQ(reader.read(recorder, audio, now + 800ms).bytes, 1123u);
        EXPECT_EQ(reader.read(recorder, audio, now + 950ms).bytes, 1130u);

        // Pauses longer than the session never give a negative time.
        session.paused_total = 60s;
        EXPECT_EQ(reader.read(recorder, audio, now).elapsed_ms, 0u);
    }

}
}
