#include "../platform/fakes.h"
#include "recorder/recording_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvane::recorder {
namespace {

    using testing::ScratchFolder;

    void write_bytes(const fs::path& path, std::size_t count)
    {
        std::ofstream(path) << std::string(count, 'x');
    }

    TEST(RecordedBytes, CountsTheFileAndThePartsThatAreRealMp4Files)
    {
        ScratchFolder scratch;
        auto work = scratch.path() / "work";
        fs::create_directories(work / "folder.mp4");
        write_bytes(scratch.path() / "out.mp4", 7);
        write_bytes(work / "part-0001.mp4", 100);
        write_bytes(work / "part-0002.MP4", 20);
        write_bytes(work / "part-0002.mp4.tmp", 5000);
        write_bytes(work / "part-0001.audio", 3000);
        write_bytes(scratch.path() / "elsewhere.bin", 9);
        fs::create_symlink(scratch.path() / "elsewhere.bin", work / "linked.mp4");
        fs::create_symlink(scratch.path() / "missing", work / "part-0003.mp4");

        struct Case {
            const char* name;
            fs::path file;
            std::optional<fs::path> folder;
            std::uint64_t bytes;
        };
        const std::vector<Case> cases = {
            { "the file alone", scratch.path() / "out.mp4", std::nullopt, 7 },
            { "with the parts: any case, links as their targets", scratch.path() / "out.mp4", work,
                7 + 100 + 20 + 9 },
            { "a file not written yet", scratch.path() / "none.mp4", work, 100 + 20 + 9 },
            { "a folder that cannot be listed", scratch.path() / "out.mp4", scratch.path() / "gone", 7 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(recorded_bytes(c.file, c.folder), c.bytes) << c.name;
    }

    TEST(FreeSpace, AnswersWholeMebibytesOrNoneForAMissingFolder)
    {
        ScratchFolder scratch;
        // Other processes write to the same disk meanwhile: the answer lies
        // between the readings before and after it, give or take their
        // writes, and is far from any other unit or from the blocks free
        // to the system alone.
        auto before = fs::space(scratch.path()).available >> 20;
        auto free_mb = free_space_mb(scratch.path());
        auto after = fs::space(scratch.path()).available >> 20;
        ASSERT_TRUE(free_mb);
        constexpr std::uintmax_t others_writes = 64;
        EXPECT_GE(*free_mb + others_writes, std::min(before, after));
        EXPECT_LE(*free_mb, std::max(before, after) + others_writes);
        EXPECT_FALSE(free_space_mb(scratch.path() / "no" / "such" / "folder"));
    }

    TEST(GrowthWatch, StopsOnlyWhenFramesGoOutAndTheFilesStayTheSameSizeForTheLimit)
    {
        using namespace std::chrono_literals;
        auto t0 = std::chrono::steady_clock::time_point {};
        // One look every 500 ms: bytes, frames sent so far; whether it stops.
        struct Look {
            std::uint64_t bytes, frames;
            bool stalled;
        };
        struct Case {
            const char* name;
            std::vector<Look> looks;
        };
        const std::vector<Case> cases = {
            { "growing", { { 0, 0, false }, { 100, 15, false }, { 100, 30, false }, { 250, 45, false } } },
            { "frames but no growth for 1.5 s",
                { { 100, 0, false }, { 100, 15, false }, { 100, 30, false }, { 100, 45, true } } },
            { "a pause (no frames sent) starts the span again",
                { { 100, 0, false }, { 100, 15, false }, { 100, 15, false }, { 100, 30, false }, { 100, 45, false },
                    { 100, 60, true } } },
            { "growth starts the span again",
                { { 100, 0, false }, { 100, 15, false }, { 300, 30, false }, { 300, 45, false }, { 300, 60, false },
                    { 300, 75, true } } },
        };
        for (const auto& c : cases) {
            GrowthWatch watch(1500ms);
            for (std::size_t i = 0; i < c.looks.size(); ++i)
                EXPECT_EQ(watch.look(c.looks[i].bytes, c.looks[i].frames, t0 + i * 500ms), c.looks[i].stalled)
                    << c.name << " look " << i;
        }
        GrowthWatch watch(10s);
        (void)watch.look(5, 0, t0);
        (void)watch.look(5, 10, t0 + 700ms);
        (void)watch.look(9, 20, t0 + 900ms);
        EXPECT_EQ(watch.longest_still(), 700ms);
    }

}
}
