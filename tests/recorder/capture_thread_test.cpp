#include "recorder/capture_thread.h"

#include "../platform/fakes.h"
#include "recorder/recorder_support.h"
#include "recorder/recording_writer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using platform::AcquireError;
    using platform::AcquireFailure;

    // A 64 x 32 monitor whose pixel at (x, y) is (x, y, `tag`, 255); it notes
    // the crops asked for and fails once `fail_after` frames were read.
    class PatternMonitor final : public platform::MonitorReader {
    public:
        explicit PatternMonitor(std::uint8_t tag, int fail_after = 1'000'000)
            : m_tag(tag)
            , m_fail_after(fail_after)
        {
        }
        std::uint32_t width() const override { return 64; }
        std::uint32_t height() const override { return 32; }
        std::expected<platform::AcquiredFrame, AcquireError> acquire(
            std::chrono::milliseconds, const std::optional<platform::CropBox>& crop) override
        {
            if (m_read++ >= m_fail_after)
                return std::unexpected(AcquireError { AcquireFailure::other, "the screen's pixels could not be read" });
            auto box = crop.value_or(platform::CropBox { 0, 0, 64, 32 });
            crops.push_back(box);
            platform::BgraFrame frame;
            frame.width = box.x1 - box.x0;
            frame.height = box.y1 - box.y0;
            frame.row_pitch = std::size_t(frame.width) * 4;
            for (std::uint32_t y = box.y0; y < box.y1; ++y)
                for (std::uint32_t x = box.x0; x < box.x1; ++x)
                    frame.bytes.insert(frame.bytes.end(), { std::uint8_t(x), std::uint8_t(y), m_tag, 255 });
            return platform::AcquiredFrame { std::move(frame), true };
        }
        std::vector<platform::CropBox> crops;

    private:
        std::uint8_t m_tag;
        int m_fail_after;
        int m_read = 0;
    };

    std::array<std::uint8_t, 4> pixel(const platform::BgraFrame& frame, std::uint32_t x, std::uint32_t y)
    {
        std::array<std::uint8_t, 4> p {};
        std::memcpy(p.data(), frame.bytes.data() + y * frame.row_pitch + std::size_t(x) * 4, 4);
        return p;
    }

    TEST(ScreenSource, AFollowedAreaMovesItsCropAndBlacksOutWhatTheWindowDoesNotCover)
    {
        struct Case {
            const char* name;
            FollowArea area;
            platform::CropBox crop;
            std::array<std::uint8_t, 4> at_0_0, at_15_7;
        };
        // A 16 x 8 crop of the 64 x 32 monitor.
        const Case cases[] = {
            { "moved", { 0, 0, 20, 10, 0, 0 }, { 20, 10, 36, 18 }, { 20, 10, 1, 255 }, { 35, 17, 1, 255 } },
            { "a negative offset counts as the edge", { 0, 0, -5, -3, 0, 0 }, { 0, 0, 16, 8 }, { 0, 0, 1, 255 },
                { 15, 7, 1, 255 } },
            { "past the right and bottom edges", { 0, 0, 60, 30, 0, 0 }, { 48, 24, 64, 32 }, { 48, 24, 1, 255 },
                { 63, 31, 1, 255 } },
            { "narrower and lower window", { 0, 0, 4, 2, 10, 6 }, { 4, 2, 20, 10 }, { 4, 2, 1, 255 }, { 0, 0, 0, 255 } },
        };
        for (const auto& c : cases) {
            auto monitor = std::make_unique<PatternMonitor>(1);
            auto* seen = monitor.get();
            auto follow = std::make_shared<FollowState>();
            follow->publish(c.area);
            follow->active.store(true);
            auto source = screen_source(std::move(monitor), platform::CropBox { 8, 8, 24, 16 }, follow);
            auto frame = source->next(10ms);
            ASSERT_TRUE(frame) << c.name;
            ASSERT_EQ(seen->crops.size(), 1u);
            EXPECT_EQ(seen->crops[0].x0, c.crop.x0) << c.name;
            EXPECT_EQ(seen->crops[0].y0, c.crop.y0) << c.name;
            EXPECT_EQ(seen->crops[0].x1, c.crop.x1) << c.name;
            EXPECT_EQ(seen->crops[0].y1, c.crop.y1) << c.name;
            EXPECT_EQ(pixel(*frame, 0, 0), c.at_0_0) << c.name;
            EXPECT_EQ(pixel(*frame, 15, 7), c.at_15_7) << c.name;
        }
        // Without an active follow the crop stays where it was picked.
        auto monitor = std::make_unique<PatternMonitor>(1);
        auto* seen = monitor.get();
        auto follow = std::make_shared<FollowState>();
        follow->publish({ 0, 0, 20, 10, 0, 0 });
        auto source = screen_source(std::move(monitor), platform::CropBox { 8, 8, 24, 16 }, follow);
        ASSERT_TRUE(source->next(10ms));
        EXPECT_EQ(seen->crops[0].x0, 8u);
    }

    TEST(ScreenSource, AFailingReaderIsReopenedAndAFailedReopenKeepsTheOld)
    {
        int opened = 0;
        bool reopen_works = false;
        auto source = screen_source(std::make_unique<PatternMonitor>(1, 1), std::nullopt, nullptr,
            [&]() -> std::expected<std::unique_ptr<platform::MonitorReader>, std::string> {
                ++opened;
                if (!reopen_works)
                    return std::unexpected(std::string("no display"));
                return std::make_unique<PatternMonitor>(2);
            });
        auto first = source->next(10ms);
        ASSERT_TRUE(first);
        EXPECT_EQ(pixel(*first, 0, 0)[2], 1);
        EXPECT_FALSE(source->next(10ms));
        EXPECT_EQ(opened, 1);
        // The old reader fails again; this time a new one comes.
        reopen_works = true;
        EXPECT_FALSE(source->next(10ms));
        EXPECT_EQ(opened, 2);
        auto after = source->next(10ms);
        ASSERT_TRUE(after);
        EXPECT_EQ(pixel(*after, 0, 0)[2], 2);
        EXPECT_EQ(opened, 2);
    }

    enum class Encode {
        quick,
        // Every third frame takes 150 ms, four and a half intervals at 30
        // fps: a big screen on a loaded machine.
        slow_every_third,
    };

    // An encoder that notes the stamps it is handed.
    struct StampedEncoder final : public platform::Mp4Encoder {
        std::vector<std::int64_t>* stamps = nullptr;
        Encode encode = Encode::quick;
        std::expected<void, std::string> write_video(std::span<const std::uint8_t>, std::size_t, std::int64_t pts) override
        {
            stamps->push_back(pts);
            if (encode == Encode::slow_every_third && stamps->size() % 3 == 1)
                std::this_thread::sleep_for(150ms);
            return {};
        }
        std::expected<void, std::string> write_audio(std::span<const float>) override { return {}; }
        std::uint64_t audio_frames() const override { return 0; }
        std::expected<void, std::string> finish() override { return {}; }
    };

    // A writer of 16 x 16 frames into a StampedEncoder.
    std::expected<std::unique_ptr<RecordingWriter>, std::string> stamped_writer(
        std::vector<std::int64_t>& stamps, Encode encode)
    {
        WriterConfig config { .output_path = "unused.mp4", .extension = "mp4", .width = 16, .height = 16 };
        config.open_part = [&stamps, encode](const std::filesystem::path&, const platform::Mp4Settings&)
            -> std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string> {
            auto encoder = std::make_unique<StampedEncoder>();
            encoder->stamps = &stamps;
            encoder->encode = encode;
            return encoder;
        };
        return RecordingWriter::open(config);
    }

    // A new 16 x 16 picture at every call whose reading takes 40 ms after
    // the server was asked for it, as a large screen's does on a busy
    // machine; notes when each was asked for.
    class SlowReadSource final : public FrameSource {
    public:
        explicit SlowReadSource(std::vector<std::chrono::steady_clock::time_point>& asked)
            : m_asked(asked)
        {
        }
        std::expected<platform::BgraFrame, AcquireError> next(std::chrono::milliseconds) override
        {
            const auto asked = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(40ms);
            std::lock_guard lock(m_mutex);
            m_asked.push_back(asked);
            return platform::BgraFrame { std::vector<std::uint8_t>(16 * 16 * 4, 0), 16 * 4, 16, 16, asked };
        }

    private:
        std::mutex m_mutex;
        std::vector<std::chrono::steady_clock::time_point>& m_asked;
    };

    // Each frame is stamped with the instant its pixels were asked for: the
    // picture was on the screen then, and a stamp taken once the reading
    // returned would put it later on the file's timeline than the sound
    // heard with it.
    TEST(CaptureThread, AFrameIsStampedWhenItsPixelsWereAskedForNotWhenTheReadingReturned)
    {
        std::vector<std::int64_t> stamps;
        auto writer = stamped_writer(stamps, Encode::quick);
        ASSERT_TRUE(writer) << writer.error();
        auto control = std::make_shared<CaptureControl>();
        control->start = std::chrono::steady_clock::now();
        std::vector<std::chrono::steady_clock::time_point> asked;
        CaptureThread thread(std::make_unique<SlowReadSource>(asked), std::move(*writer), control, 30);
        std::this_thread::sleep_for(400ms);
        auto summary = thread.stop_and_join();
        ASSERT_FALSE(summary.error) << *summary.error;
        ASSERT_GE(stamps.size(), 4u);
        // The last stamp may be the last picture sent again at the stop,
        // which nobody asked the server for: a stop that came while the
        // loop waited for its next slot rather than during a reading.
        ASSERT_GE(asked.size() + 1, stamps.size());
        for (std::size_t i = 0; i + 1 < stamps.size(); ++i)
            EXPECT_EQ(stamps[i], std::chrono::duration_cast<std::chrono::microseconds>(asked[i] - control->start).count() * 10)
                << "frame " << i;
    }

    // A new 16 x 16 picture at every call, read at once.
    class InstantSource final : public FrameSource {
    public:
        std::expected<platform::BgraFrame, AcquireError> next(std::chrono::milliseconds) override
        {
            return platform::BgraFrame {
                std::vector<std::uint8_t>(16 * 16 * 4, 0), 16 * 4, 16, 16, std::chrono::steady_clock::now()
            };
        }
    };

    // The file puts each frame in the slot of its frame grid nearest its
    // stamp, so a frame grabbed off its slot shows the picture as far off
    // the sound heard with it. An encode that runs past the interval costs
    // frames while the writer catches up, never a grab off its slot.
    TEST(CaptureThread, AnEncodeLongerThanTheFrameIntervalHoldsNoGrabOffItsSlot)
    {
        std::vector<std::int64_t> stamps;
        auto writer = stamped_writer(stamps, Encode::slow_every_third);
        ASSERT_TRUE(writer) << writer.error();
        auto control = std::make_shared<CaptureControl>();
        control->start = std::chrono::steady_clock::now();
        CaptureThread thread(std::make_unique<InstantSource>(), std::move(*writer), control, 30);
        std::this_thread::sleep_for(2s);
        auto summary = thread.stop_and_join();
        ASSERT_FALSE(summary.error) << *summary.error;
        ASSERT_GE(stamps.size(), 12u);
        // Half an interval is the most a frame can be off; a third of that
        // is a grab held back, not a loaded machine's wake-up. The last
        // frame, sent again at the stop, is off the grid by design.
        constexpr std::int64_t slot_ticks = ticks_per_second / 30;
        std::size_t off_slot = 0;
        std::string seen;
        for (std::size_t i = 0; i + 1 < stamps.size(); ++i) {
            const std::int64_t into = (stamps[i] - stamps.front()) % slot_ticks;
            const std::int64_t off = std::min(into, slot_ticks - into);
            seen += fmt::format(" {:.1f}", double(off) / ticks_per_ms);
            off_slot += off > slot_ticks / 6 ? 1 : 0;
        }
        EXPECT_LE(off_slot * 10, stamps.size()) << "ms off the slot:" << seen;
    }

    // A new 32 x 32 picture at every call, counted in `calls`; every other
    // call takes 25 ms, a grab that runs late.
    class UnevenSource final : public FrameSource {
    public:
        explicit UnevenSource(std::size_t& calls)
            : m_calls(calls)
        {
        }
        std::expected<platform::BgraFrame, AcquireError> next(std::chrono::milliseconds) override
        {
            if (m_calls++ % 2 == 1)
                std::this_thread::sleep_for(25ms);
            return platform::BgraFrame { std::vector<std::uint8_t>(32 * 32 * 4, std::uint8_t(m_calls)), 32 * 4, 32, 32 };
        }

    private:
        std::size_t& m_calls;
    };

    // An animated image's writer lets one frame through per 60 ms: after a
    // late grab the loop catches up on its grid no closer than that, so no
    // frame it hands over is dropped and no hole of two intervals opens.
    TEST(CaptureThread, AnAnimationCatchingUpAfterALateGrabLosesNoFrameToItsWriter)
    {
        testing::ScratchFolder scratch;
        auto path = scratch.path() / "out.webp";
        auto writer = RecordingWriter::open(
            { .output_path = path, .extension = "webp", .width = 32, .height = 32, .frame_rate = 15 });
        ASSERT_TRUE(writer) << writer.error();
        auto control = std::make_shared<CaptureControl>();
        control->start = std::chrono::steady_clock::now();
        std::size_t pictures = 0;
        CaptureThread thread(std::make_unique<UnevenSource>(pictures), std::move(*writer), control, 15, nullptr,
            FramePacing::animation);
        std::this_thread::sleep_for(1500ms);
        auto summary = thread.stop_and_join();
        ASSERT_FALSE(summary.error) << *summary.error;
        auto ends = testing::webp_timestamps(path);
        ASSERT_GE(ends.size(), 10u);
        // The writer keeps a frame closer than its 60 ms only by dropping it
        // while answering success: every picture the source gave is in the
        // file, but one a stop cut during its grab. (The loop's count can be
        // one more: a late stop sends the last picture again, and the file
        // folds an unchanged picture into the frame before.)
        EXPECT_GE(ends.size() + 1, pictures);
        EXPECT_LE(ends.size(), summary.frames);
        // A loop that skipped a slot of its grid after each late grab would
        // leave a hole of two intervals after every other frame; a loaded
        // machine that holds the thread back leaves one now and then.
        std::size_t holes = 0;
        for (std::size_t i = 1; i < ends.size(); ++i)
            holes += ends[i] - ends[i - 1] >= 100 ? 1 : 0;
        EXPECT_LT(holes * 4, ends.size() - 1) << holes << " holes of two intervals among " << ends.size() << " frames";
    }

}
}
