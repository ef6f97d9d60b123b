#include <gtest/gtest.h>

#include "pictures.h"
#include "platform/fakes.h"
#include "scroll/desktop_desk.h"
#include "scroll/fake_desk.h"
#include "scroll/frame_dump.h"

#include <fstream>
#include <set>

namespace orvane::scroll {
namespace {

    namespace fs = std::filesystem;

    std::set<std::string> files_in(const fs::path& folder)
    {
        std::set<std::string> names;
        std::error_code error;
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); ++it)
            names.insert(it->path().filename().string());
        return names;
    }

    // A capture's grabs through the real desk, with the dump's writers run
    // at once so that the files are there when the grab returns; every
    // grab whose number `failing` holds fails.
    struct DumpedCapture {
        testing::ScratchFolder temporary;
        testing::FakeClock clock;
        testing::LogCapture lines;
        FrameDump dump { [](std::function<void()> write) { write(); } };

        void grab(std::uint64_t started_ms, int grabs, std::set<int> failing = {})
        {
            dump.begin(temporary.path(), started_ms, lines.log());
            int number = 0;
            auto desk = make_desktop_desk({
                .grab = [&](const Region& r) -> std::expected<RgbaImage, std::string> {
                    if (failing.contains(number++))
                        return std::unexpected(std::string("grab failed"));
                    return testing::make_page({ .width = std::uint32_t(r.width), .height = std::uint32_t(r.height) });
                },
                .clock = clock,
                .dump = &dump,
                .log = lines.log(),
            });
            for (int i = 0; i < grabs; ++i)
                (void)desk->grab({ 0, 0, 64, 48 });
        }
        fs::path root() const { return temporary.path() / "orvane-scroll-dump"; }
    };

    TEST(FrameDump, OffWithoutTheMarker)
    {
        DumpedCapture capture;
        capture.grab(1000, 3);
        EXPECT_FALSE(fs::exists(capture.root()));
        EXPECT_EQ(capture.lines.count("[scroll] dump"), 0) << capture.lines.all();
    }

    TEST(FrameDump, KeepsEachGrabbedFrameNumberedInAFolderPerCapture)
    {
        DumpedCapture capture;
        std::ofstream(capture.temporary.path() / "orvane-scroll-dump.on");
        // The second grab fails: it keeps nothing and takes no number.
        capture.grab(1700000000123, 4, { 1 });
        fs::path first = capture.root() / "1700000000123";
        EXPECT_TRUE(capture.lines.has("[scroll] dump ON -> " + first.string())) << capture.lines.all();
        EXPECT_EQ(files_in(first), (std::set<std::string> { "0000.png", "0001.png", "0002.png" }));
        for (const char* line : { "[scroll] dump #0 64x48", "[scroll] dump #1 64x48", "[scroll] dump #2 64x48" })
            EXPECT_TRUE(capture.lines.has(line)) << line << "\n" << capture.lines.all();
        EXPECT_FALSE(capture.lines.has("[scroll] dump #3"));
        // The frame as grabbed, pixel for pixel.
        auto kept = testing::decode_picture(first / "0000.png");
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(testing::compare_rows(*kept, testing::make_page({ .width = 64, .height = 48 })).rows_differing, 0);

        // The next capture counts from 0 again, in a folder of its own.
        capture.grab(1700000009999, 2);
        EXPECT_EQ(files_in(capture.root() / "1700000009999"), (std::set<std::string> { "0000.png", "0001.png" }));
        EXPECT_EQ(files_in(first).size(), 3u);

        // The marker gone, the next capture keeps nothing.
        fs::remove(capture.temporary.path() / "orvane-scroll-dump.on");
        capture.grab(1700000019999, 2);
        EXPECT_FALSE(fs::exists(capture.root() / "1700000019999"));
    }

}
}
