#include "recorder/capture_thread.h"

#include "../platform/fakes.h"
#include "platform/video_encoder.h"
#include "recorder/recording_writer.h"
#include "recorder/work_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    constexpr std::uint32_t width = 64;
    constexpr std::uint32_t height = 48;
    constexpr std::uint8_t painted = 77;

    // One frame, then nothing new: a still screen.
    class StillSource final : public FrameSource {
    public:
        std::expected<platform::BgraFrame, platform::AcquireError> next(std::chrono::milliseconds timeout) override
        {
            if (m_given) {
                std::this_thread::sleep_for(timeout);
                return std::unexpected(platform::AcquireError { platform::AcquireFailure::timeout, "" });
            }
            m_given = true;
            return platform::BgraFrame { std::vector<std::uint8_t>(std::size_t(width) * height * 4, 10), width * 4, width, height };
        }

    private:
        bool m_given = false;
    };

    // Paints its first pixel and notes what it was given each time.
    struct Drawn {
        std::mutex mutex;
        std::vector<std::uint8_t> first_bytes;
    };
    class PaintingOverlay final : public FrameOverlay {
    public:
        PaintingOverlay(std::shared_ptr<Drawn> drawn, bool changing)
            : m_drawn(std::move(drawn))
            , m_changing(changing)
        {
        }
        void window_frame(const WindowPicture&) override { }
        void draw(std::span<std::uint8_t> bgra, std::uint32_t, std::uint32_t) override
        {
            std::lock_guard lock(m_drawn->mutex);
            m_drawn->first_bytes.push_back(bgra[0]);
            bgra[0] = painted;
        }
        bool changed() override { return m_changing; }

    private:
        std::shared_ptr<Drawn> m_drawn;
        bool m_changing;
    };

    // A still screen is sent again at the frame rate while the overlay
    // changes, at the 500 ms repeat otherwise; the overlay always draws on a
    // clean copy of the frame, never over its own earlier drawing.
    TEST(CaptureOverlay, StillFramesGoAgainWhileTheOverlayChangesEachDrawnOnAFreshCopy)
    {
        for (bool changing : { true, false }) {
            testing::ScratchFolder scratch;
            WriterConfig config { .output_path = scratch.path() / "out.gif", .extension = "gif", .width = width,
                .height = height, .frame_rate = 10 };
            auto writer = RecordingWriter::open(config);
            ASSERT_TRUE(writer) << writer.error();
            auto control = std::make_shared<CaptureControl>();
            control->start = std::chrono::steady_clock::now();
            auto drawn = std::make_shared<Drawn>();
            CaptureThread thread(std::make_unique<StillSource>(), std::move(*writer), control, 10,
                std::make_unique<PaintingOverlay>(drawn, changing));
            std::this_thread::sleep_for(1200ms);
            auto summary = thread.stop_and_join();
            std::lock_guard lock(drawn->mutex);
            EXPECT_EQ(summary.frames, drawn->first_bytes.size()) << changing;
            if (changing)
                EXPECT_GE(drawn->first_bytes.size(), 6u);
            else
                EXPECT_LE(drawn->first_bytes.size(), 4u);
            EXPECT_EQ(std::ranges::count(drawn->first_bytes, painted), 0) << changing;
        }
    }

    // The picture lasts until the stop, as the sound does, though a still
    // screen sends a frame only every 500 ms.
    TEST(CaptureOverlay, AStillScreensRecordingLastsUntilTheStop)
    {
        testing::ScratchFolder scratch;
        auto work = scratch.path() / "work";
        fs::create_directories(work);
        WriterConfig config { .output_path = scratch.path() / "out.mp4", .extension = "mp4", .work_folder = work,
            .width = width, .height = height, .frame_rate = 10 };
        auto writer = RecordingWriter::open(config);
        ASSERT_TRUE(writer) << writer.error();
        auto control = std::make_shared<CaptureControl>();
        control->start = std::chrono::steady_clock::now();
        CaptureThread thread(std::make_unique<StillSource>(), std::move(*writer), control, 10, nullptr);
        // Between two repeats, so that the last one is far from the stop.
        std::this_thread::sleep_for(1300ms);
        auto stopped_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - control->start);
        auto summary = thread.stop_and_join();
        ASSERT_FALSE(summary.error) << *summary.error;
        auto parts = list_parts(work);
        ASSERT_EQ(parts.size(), 1u);
        auto duration = platform::playable_duration_ms(parts.front());
        ASSERT_TRUE(duration) << duration.error();
        // The closing frame sits in the slot nearest the stop, as every frame
        // does: at 10 frames a second the picture ends within 50 ms of it,
        // where a still screen's last repeat alone would end up to 500 ms short.
        EXPECT_GE(double(*duration), double(stopped_after.count()) - 50) << "frames " << summary.frames;
    }

}
}
