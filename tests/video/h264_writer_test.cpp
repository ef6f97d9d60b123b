#include "video/h264_writer.h"

#include "../platform/fakes.h"
#include "needs.h"
#include "video_support.h"

#include <gtest/gtest.h>

namespace orvane::video {
namespace {

    using testing::ScratchFolder;

    // Frames of one grey level, of a chosen size.
    class SolidFrames final : public platform::VideoFrameReader {
    public:
        SolidFrames(std::uint32_t width, std::uint32_t height)
            : m_width(width)
            , m_height(height)
        {
        }
        std::uint32_t width() const override { return m_width; }
        std::uint32_t height() const override { return m_height; }
        std::int64_t duration() const override { return 0; }
        std::expected<void, std::string> seek(std::int64_t) override { return {}; }
        std::expected<std::optional<std::int64_t>, std::string> next() override { return std::nullopt; }
        void hold() override { }
        std::expected<void, std::string> copy(Slot, std::span<std::uint8_t> into, std::uint32_t, std::uint32_t) override
        {
            std::fill(into.begin(), into.end(), 128);
            return {};
        }

    private:
        std::uint32_t m_width;
        std::uint32_t m_height;
    };

    constexpr auto current = platform::VideoFrameReader::Slot::current;

    class HeldFrames : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::tool_available("ffprobe")); }
        ScratchFolder folder;
        std::filesystem::path file = folder.path() / "video.mp4";

        std::vector<double> packet_times()
        {
            std::vector<double> times;
            for (const auto& packet : testing::probed_packets(file, 0))
                times.push_back(packet.pts);
            return times;
        }
    };

    TEST_F(HeldFrames, AStillFrameIsWrittenOnceASecondAndLastsUntilTheEnd)
    {
        auto writer = H264Writer::open(file, 64, 48, 30, 1'000'000);
        ASSERT_TRUE(writer) << writer.error();
        SolidFrames frames(64, 48);
        ASSERT_TRUE(writer->push(frames, current, 0, nullptr));
        ASSERT_TRUE(writer->finish(50'000'000, nullptr));
        auto times = packet_times();
        ASSERT_EQ(times.size(), 6u);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(times[std::size_t(i)], i, 1e-3);
        EXPECT_NEAR(testing::probed_duration(file), 5.0, 0.04);
    }

    TEST_F(HeldFrames, ALaterFrameInTheSameSlotWinsAndAFrameAtItsOwnEndShowsOnce)
    {
        auto writer = H264Writer::open(file, 64, 48, 30, 1'000'000);
        ASSERT_TRUE(writer);
        SolidFrames frames(64, 48);
        ASSERT_TRUE(writer->push(frames, current, 0, nullptr));
        ASSERT_TRUE(writer->push(frames, current, 0, nullptr)) << "same time: skipped";
        ASSERT_TRUE(writer->push(frames, current, 30'000, nullptr)) << "same slot: replaces";
        ASSERT_TRUE(writer->push(frames, current, 333'333, nullptr));
        ASSERT_TRUE(writer->finish(333'333, nullptr));
        EXPECT_EQ(packet_times().size(), 2u);
    }

    TEST_F(HeldFrames, LargerFramesAreCutAndSmallerOnesEndTheEncode)
    {
        auto writer = H264Writer::open(file, 64, 48, 0, 1'000'000);
        ASSERT_TRUE(writer);
        SolidFrames wider(66, 48), narrower(62, 48);
        EXPECT_TRUE(writer->push(wider, current, 0, nullptr));
        auto refused = writer->push(narrower, current, 10'000'000, nullptr);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "frame 62x48 smaller than 64x48");
    }

}
}
