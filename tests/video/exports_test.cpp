#include "video/exports.h"

#include "../files.h"
#include "../platform/fakes.h"
#include "command_output.h"
#include "needs.h"
#include "pixels/gif_animation.h"
#include "pixels/neuquant.h"
#include "video_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace orvane::video {
namespace {

    using testing::Clip;
    using testing::ScratchFolder;

    TEST(ExportSettings, ThePagesArgumentsSettleWithinTheirBounds)
    {
        struct Case {
            std::optional<std::uint32_t> fps, width;
            std::uint32_t settled_fps, settled_width;
        };
        for (const Case& c : { Case { 1, 100, 2, 120 }, Case { 60, 4000, 30, 1920 }, Case { {}, {}, 10, 720 }, Case { 15, 640, 15, 640 } }) {
            auto settled = settle_export({}, {}, {}, c.fps, c.width);
            EXPECT_EQ(settled.fps, c.settled_fps);
            EXPECT_EQ(settled.max_width, c.settled_width);
            EXPECT_EQ(settled.start_ms, 0u);
        }
    }

    TEST(ExportSettings, MaterialAndRangesFollowTheSegmentsOrTheRange)
    {
        auto two = settle_export({}, {}, { { 0, 30'000 }, { 60'000, 90'000 } }, {}, {});
        auto never = [] { return std::uint64_t(0); };
        EXPECT_EQ(stall_limit_ms(export_material_ms(two, {}, never)), 31'000u);
        auto ranges = plan_export_ranges(two, 120'000);
        EXPECT_EQ(ranges.first, (std::vector<ExportRange> { { 0, 30'000 }, { 60'000, 90'000 } }));
        EXPECT_EQ(ranges.second, 60'000u);
        auto end_only = settle_export({}, 45'000, {}, {}, {});
        EXPECT_EQ(export_material_ms(end_only, {}, never), 45'000u);
        EXPECT_EQ(plan_export_ranges(end_only, 120'000).first, (std::vector<ExportRange> { { 0, 45'000 } }));
        auto whole = settle_export({}, {}, {}, {}, {});
        EXPECT_EQ(stall_limit_ms(export_material_ms(whole, {}, [] { return std::uint64_t(120'000); })), 32'000u);
        auto reversed = settle_export(5000, 3000, {}, {}, {});
        EXPECT_EQ(export_material_ms(reversed, 5000, never), 0u);
        EXPECT_EQ(plan_export_ranges(reversed, 10'000).second, 1u);
    }

    TEST(ExportSettings, GifDelaysAreTenMillisecondStepsOfTheRoundedTimesAtLeastTwenty)
    {
        EXPECT_EQ(gif_delay_ms(100, 233), 130u);
        EXPECT_EQ(gif_delay_ms(0, 33), 30u);
        EXPECT_EQ(gif_delay_ms(33, 66), 40u);
        EXPECT_EQ(gif_delay_ms(66, 100), 30u);
        EXPECT_EQ(gif_delay_ms(0, 5), 20u);
        EXPECT_EQ(export_size(1920, 1080, 480), (std::pair<std::uint32_t, std::uint32_t>(480, 270)));
        EXPECT_EQ(export_size(320, 240, 720), (std::pair<std::uint32_t, std::uint32_t>(320, 240)));
    }

    TEST(NeuQuant, LearnsThePicturesColoursAndMapsEachPixelToItsNearest)
    {
        // Four flat colours: the palette holds each, and every pixel maps
        // back to its own exactly.
        const std::uint8_t colours[4][3] = { { 250, 10, 10 }, { 10, 240, 20 }, { 30, 30, 230 }, { 200, 200, 40 } };
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 64 * 64; ++i) {
            const auto* c = colours[(i / 64 / 32) * 2 + (i % 64) / 32];
            rgba.insert(rgba.end(), { c[0], c[1], c[2], 255 });
        }
        pixels::NeuQuant quant(rgba, 256, 1);
        auto indices = quant.map(rgba);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const auto& got = quant.palette().colours[indices[i]];
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(got[std::size_t(ch)], rgba[i * 4 + std::size_t(ch)], 3) << "pixel " << i;
        }
        pixels::NeuQuant again(rgba, 256, 1);
        EXPECT_EQ(again.map(rgba), indices) << "the same pixels give the same result";
    }

    // The frames of a GIF: (delay in cs, left, top, width, height), and the loop count.
    struct GifFrames {
        std::vector<std::array<int, 5>> frames;
        int loops = -1; // none: no loop extension
    };
    GifFrames read_gif(const fs::path& path)
    {
        GifFrames out;
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK)
            return out;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            GraphicsControlBlock control {};
            DGifSavedExtensionToGCB(gif, i, &control);
            out.frames.push_back({ control.DelayTime, image.ImageDesc.Left, image.ImageDesc.Top, image.ImageDesc.Width, image.ImageDesc.Height });
            for (int e = 0; e < image.ExtensionBlockCount; ++e)
                if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE)
                    out.loops = 0;
        }
        DGifCloseFile(gif, &error);
        return out;
    }

    std::vector<std::string> hidden_leftovers(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with('.'))
                names.push_back(entry.path().filename().string());
        return names;
    }

    class Exporting : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::tool_available("ffmpeg")); }
        ScratchFolder folder;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
        ExportProgress report = [this](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); };
    };

    TEST_F(Exporting, AGifTakesOneFramePerIntervalWithDelaysThatAddUpAndLoops)
    {
        auto source = testing::make_clip(folder.path(), "clip", Clip { .seconds = 3, .fps = 30, .width = 320, .height = 240 });
        auto gif = folder.path() / "clip.gif";
        bool shown_early = false; // the library would list a half-written animation
        auto watched = [&](std::uint64_t done, std::uint64_t total) {
            shown_early = shown_early || fs::exists(gif);
            report(done, total);
        };
        auto exported = export_animation(ExportKind::gif, source, gif, settle_export(500, 2500, {}, 10, 160), nullptr, watched);
        ASSERT_TRUE(exported) << exported.error();
        EXPECT_FALSE(shown_early) << "written aside and put in place whole";
        EXPECT_EQ(hidden_leftovers(folder.path()), std::vector<std::string> {});
        auto read = read_gif(gif);
        ASSERT_EQ(read.frames.size(), 20u); // every third frame of 30 fps
        EXPECT_EQ(read.loops, 0);
        int total = 0;
        for (const auto& f : read.frames)
            total += f[0];
        EXPECT_EQ(total, 200) << "the delays add up to the range";
        EXPECT_EQ(read.frames.front()[3], 160);
        EXPECT_EQ(read.frames.front()[4], 120);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().second, 2000u);
        // The frames decoded back show the source's frames 15, 18, 21, ...
        auto counters = testing::decoded_counters(gif, 160, 120);
        ASSERT_GE(counters.size(), 3u);
        EXPECT_EQ(std::vector<int>(counters.begin(), counters.begin() + 3), (std::vector<int> { 15, 18, 21 }));
    }

    // A recording drops frames when the machine is busy. Each interval of the
    // export still gets the first frame from its start on, so a late frame
    // does not push the later ones back: the clip keeps all its frames, and
    // each shows the moment its place on the timeline says.
    TEST_F(Exporting, AGifOfARecordingWithDroppedFramesKeepsOneFrameForEveryInterval)
    {
        auto full = testing::make_clip(folder.path(), "full", Clip { .seconds = 2, .fps = 30, .width = 320, .height = 240, .sound = false });
        const std::vector<int> dropped { 3, 4, 10, 11, 31 };
        std::string keep;
        for (int n : dropped)
            keep += fmt::format("*not(eq(n\\,{}))", n);
        auto source = folder.path() / "dropped.mp4";
        ASSERT_TRUE(testing::run_ffmpeg(fmt::format("-i '{}' -vf \"select='1{}'\" -fps_mode passthrough -c:v libx264 -preset ultrafast '{}'",
            full.string(), keep, source.string())));
        auto gif = folder.path() / "dropped.gif";
        auto exported = export_animation(ExportKind::gif, source, gif, settle_export({}, {}, {}, 10, 160), nullptr, {});
        ASSERT_TRUE(exported) << exported.error();
        std::vector<int> expected;
        for (int slot = 0; slot < 20; ++slot) {
            int n = slot * 3;
            while (std::find(dropped.begin(), dropped.end(), n) != dropped.end())
                ++n;
            expected.push_back(n);
        }
        EXPECT_EQ(testing::decoded_counters(gif, 160, 120), expected);
        auto read = read_gif(gif);
        int total = 0;
        for (const auto& f : read.frames)
            total += f[0];
        EXPECT_EQ(total, 200) << "the delays add up to the clip";
    }

    TEST_F(Exporting, SegmentsRunBackToBackAndARangePastTheEndShowsTheLastPicture)
    {
        auto source = testing::make_clip(folder.path(), "clip", Clip { .seconds = 3, .fps = 10, .width = 160, .height = 120, .sound = false });
        auto webp = folder.path() / "clip.webp";
        auto options = settle_export({}, {}, { { 0, 1000 }, { 2000, 3000 } }, 10, 160);
        ASSERT_TRUE(export_animation(ExportKind::webp, source, webp, options, nullptr, report));
        auto bytes = testing::read_file(webp);
        WebPData data { reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() };
        WebPAnimDecoderOptions decoder_options;
        ASSERT_TRUE(WebPAnimDecoderOptionsInit(&decoder_options));
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &decoder_options);
        ASSERT_TRUE(decoder);
        WebPAnimInfo info;
        ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
        EXPECT_EQ(info.loop_count, 0u);
        EXPECT_EQ(info.frame_count, 20u);
        std::vector<int> stamps;
        std::uint8_t* pixels = nullptr;
        int stamp = 0;
        while (WebPAnimDecoderGetNext(decoder, &pixels, &stamp))
            stamps.push_back(stamp);
        WebPAnimDecoderDelete(decoder);
        ASSERT_EQ(stamps.size(), 20u);
        EXPECT_EQ(stamps[10], 1100) << "the second segment's first frame follows the first segment";
        EXPECT_EQ(stamps.back(), 2000) << "the last frame lasts until the total";

        auto late = folder.path() / "late.gif";
        ASSERT_TRUE(export_animation(ExportKind::gif, source, late, settle_export(5000, 6000, {}, 10, 160), nullptr, {}));
        auto read = read_gif(late);
        ASSERT_EQ(read.frames.size(), 1u) << "the picture on show at the start";
        EXPECT_EQ(testing::decoded_counters(late, 160, 120), std::vector<int> { 29 });
    }

    TEST_F(Exporting, NoFrameCancelAndBadSourcesEndWithTheirTexts)
    {
        auto source = testing::make_clip(folder.path(), "clip", Clip { .seconds = 1, .width = 160, .height = 120, .sound = false });
        ConvertJob job;
        job.cancel = true;
        auto canceled = export_animation(ExportKind::gif, source, folder.path() / "c.gif", settle_export({}, {}, {}, {}, {}), &job, {});
        ASSERT_FALSE(canceled);
        EXPECT_EQ(canceled.error(), "canceled");
        EXPECT_EQ(hidden_leftovers(folder.path()), std::vector<std::string> {}) << "the partial animation goes";
        auto missing = export_animation(ExportKind::webp, folder.path() / "none.mp4", folder.path() / "n.webp", settle_export({}, {}, {}, {}, {}), nullptr, {});
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().find("(0xFFFFFFFE)"), std::string::npos) << missing.error();
    }

    TEST(GifAnimation, WholeFramesForRecordingsAndChangedPixelsForExports)
    {
        ScratchFolder folder;
        auto frame = [](std::uint8_t shade, bool square) {
            auto image = pixels::RgbaImage::blank(64, 48);
            for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
                std::size_t p = i / 4, x = p % 64, y = p / 64;
                bool inside = square && x >= 10 && x < 20 && y >= 5 && y < 15;
                image.pixels[i] = inside ? 255 : shade;
                image.pixels[i + 1] = shade;
                image.pixels[i + 2] = 40;
                image.pixels[i + 3] = 255;
            }
            return image;
        };
        auto whole = folder.path() / "whole.gif";
        auto changed = folder.path() / "changed.gif";
        for (auto [path, layout] : { std::pair { whole, pixels::GifOptions::Layout::whole_frames }, std::pair { changed, pixels::GifOptions::Layout::changed_pixels } }) {
            auto gif = pixels::GifAnimation::create(path, { .layout = layout, .loop_forever = layout == pixels::GifOptions::Layout::changed_pixels });
            ASSERT_TRUE(gif);
            ASSERT_TRUE((*gif)->add(frame(90, false), 10));
            ASSERT_TRUE((*gif)->add(frame(90, true), 10));
            ASSERT_TRUE((*gif)->finish());
        }
        auto recording = read_gif(whole);
        ASSERT_EQ(recording.frames.size(), 2u);
        EXPECT_EQ(recording.loops, -1) << "a recording plays once";
        EXPECT_EQ(recording.frames[1], (std::array<int, 5> { 10, 0, 0, 64, 48 }));
        auto exported = read_gif(changed);
        ASSERT_EQ(exported.frames.size(), 2u);
        EXPECT_EQ(exported.loops, 0);
        EXPECT_EQ(exported.frames[1], (std::array<int, 5> { 10, 10, 5, 10, 10 })) << "only the square that changed";
    }

}
}
