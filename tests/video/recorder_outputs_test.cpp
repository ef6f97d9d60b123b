#include "video/exports.h"
#include "video/frames.h"
#include "video/keep_segments.h"
#include "video/probes.h"

#include "../app/log_support.h"
#include "../platform/fakes.h"
#include "needs.h"
#include "platform/process.h"
#include "platform/video_encoder.h"
#include "recorder/animation_files.h"
#include "video_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::video {
namespace {

    using testing::ScratchFolder;

    // A 160x120 frame whose top band carries `number` as the clips' counter.
    std::vector<std::uint8_t> counter_frame(int number)
    {
        std::vector<std::uint8_t> bgra(160 * 120 * 4);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                std::uint8_t* p = &bgra[(std::size_t(y) * 160 + std::size_t(x)) * 4];
                bool lit = y < 16 ? (number >> (x * 16 / 160)) & 1 : (x + number) % 40 < 20;
                p[0] = p[1] = p[2] = lit ? 230 : 25;
                p[3] = 255;
            }
        return bgra;
    }

    // The recorder's outputs of 3 s in which the screen changes at 0.0, 0.1,
    // ... 0.9 s and then only at 2.0 s (frames written only when it changed),
    // with a 440 Hz tone for the MP4.
    fs::path record(const fs::path& folder, const std::string& extension)
    {
        const std::vector<double> changes = { 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 2.0, 2.9 };
        auto path = folder / ("OV_Video_T." + extension);
        if (extension == "mp4") {
            auto encoder = platform::open_mp4_encoder(path,
                { .width = 160, .height = 120, .frame_rate = 30, .audio = platform::Mp4AudioSettings {} });
            EXPECT_TRUE(encoder) << encoder.error();
            std::vector<float> tone(4800 * 2);
            for (int block = 0; block < 30; ++block) {
                for (std::size_t i = 0; i < 4800; ++i)
                    tone[i * 2] = tone[i * 2 + 1] = 0.3f * float(std::sin(2 * M_PI * 440 * double(block * 4800 + int(i)) / 48000));
                for (std::size_t c = 0; c < changes.size(); ++c)
                    if (std::lround(changes[c] * 10) == block)
                        EXPECT_TRUE((*encoder)->write_video(counter_frame(int(c)), 160 * 4, std::int64_t(changes[c] * 1e7)));
                EXPECT_TRUE((*encoder)->write_audio(tone));
            }
            EXPECT_TRUE((*encoder)->finish());
            return path;
        }
        auto writer = extension == "gif" ? recorder::open_gif_file(path, 160, 120) : recorder::open_webp_file(path, 160, 120);
        EXPECT_TRUE(writer) << writer.error();
        for (std::size_t c = 0; c < changes.size(); ++c)
            EXPECT_TRUE((*writer)->write(counter_frame(int(c)), std::int64_t(changes[c] * 1e7)));
        EXPECT_TRUE((*writer)->finish(30'000'000));
        return path;
    }

    class RecorderOutputs : public ::testing::TestWithParam<std::string> {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::tool_available("ffprobe")); }
        ScratchFolder folder;
        testing::ScratchLogs logs;
        TempOutputs temps { folder.path() / "index", platform::current_process_id() };
    };

    TEST_P(RecorderOutputs, OpenCutAndExport)
    {
        auto recording = record(folder.path(), GetParam());
        auto probed = probe_video(recording);
        ASSERT_TRUE(probed) << probed.error();
        EXPECT_EQ(probed->width, 160u);
        EXPECT_EQ(probed->height, 120u);
        EXPECT_GT(probed->duration_ms, 2000u);
        // The picture on show at 1.5 s is the one the screen showed from 0.9 s.
        auto frame = extract_frame(recording, 1500, 160);
        ASSERT_TRUE(frame) << frame.error();
        auto cut = folder.path() / "cut.mp4";
        std::ofstream(cut).flush();
        auto kept = keep_segments(recording, cut, { { 500, 2500 } }, AudioSelection::all(), nullptr, temps);
        ASSERT_TRUE(kept) << kept.error();
        auto counters = testing::decoded_counters(cut, 160, 120);
        ASSERT_FALSE(counters.empty());
        EXPECT_LE(counters.front(), 5);
        EXPECT_EQ(testing::stream_count(cut, "audio"), GetParam() == "mp4" ? 1 : 0);
        auto gif = folder.path() / "export.gif";
        ASSERT_TRUE(export_animation(ExportKind::gif, recording, gif, settle_export(0, 2500, {}, 10, 160), nullptr, {}));
        auto webp = folder.path() / "export.webp";
        ASSERT_TRUE(export_animation(ExportKind::webp, recording, webp, settle_export({}, {}, {}, 10, 160), nullptr, {}));
    }

    INSTANTIATE_TEST_SUITE_P(Formats, RecorderOutputs, ::testing::Values("mp4", "gif", "webp"),
        [](const auto& info) { return info.param; });

}
}
