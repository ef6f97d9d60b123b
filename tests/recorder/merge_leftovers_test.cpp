#include "recorder/merge_leftovers.h"

#include "../app/log_support.h"
#include "../platform/fakes.h"
#include "needs.h"
#include "platform/video_encoder.h"
#include "recorder/recorder_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

namespace orvane::recorder {
namespace {

    using testing::ScratchFolder;

    std::string merge_lines(const testing::ScratchLogs& logs)
    {
        std::string text;
        for (const auto& line : logs.geom_lines())
            if (line.find("mic merge") != std::string::npos)
                text += line + "\n";
        return text;
    }

    TEST(InterruptedMerge, TheRecordingIsBackUnderItsNameAndTheLeftoversGo)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        struct Case {
            const char* name;
            std::optional<int> recording, premerge, merging; // frames at 10 fps
            bool merging_cut_off;
            std::optional<std::int64_t> placed_ms; // the recording's length after
            const char* line; // the log line's words; empty: no line
        };
        const Case cases[] = {
            { "premerge only", {}, 10, {}, false, 1000, "unmerged recording put back as" },
            { "premerge and a merged file that plays", {}, 10, 20, false, 2000, "merged file put back as" },
            { "premerge and a merged file cut off", {}, 10, 20, true, 1000, "unmerged recording put back as" },
            { "premerge and a merged file shorter than it", {}, 20, 5, false, 2000, "unmerged recording put back as" },
            { "the merge had finished", 15, 10, 20, false, 1500, "leftovers removed beside" },
            { "nothing left over", 15, {}, {}, false, 1500, "" },
            { "no recording at all", {}, {}, {}, false, {}, "" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::ScratchLogs logs;
            ScratchFolder scratch;
            const fs::path recording = scratch.path() / "OV_Video_T.mp4";
            const fs::path premerge = scratch.path() / "OV_Video_T.premerge";
            const fs::path merging = scratch.path() / "OV_Video_T.merging";
            if (c.recording)
                testing::write_mp4(recording, *c.recording);
            if (c.premerge)
                testing::write_mp4(premerge, *c.premerge);
            if (c.merging) {
                // Written whole at the end, as the merge writes it: cut off,
                // it has no index and does not play.
                const fs::path made = scratch.path() / "made.mp4";
                testing::write_mp4(made, *c.merging);
                ASSERT_EQ(testing::run_command(fmt::format(
                              "ffmpeg -v error -i '{}' -c copy -f mp4 '{}'", made.string(), merging.string())),
                    0);
                fs::remove(made);
                if (c.merging_cut_off)
                    fs::resize_file(merging, fs::file_size(merging) * 2 / 3);
            }
            // Another recording's files beside it stay as they are.
            testing::write_mp4(scratch.path() / "OV_Video_U.mp4", 3);

            auto restored = restore_interrupted_merges(scratch.path());

            const bool put_back = !c.recording && c.premerge;
            EXPECT_EQ(restored, put_back ? std::vector { recording } : std::vector<fs::path> {});
            if (c.placed_ms) {
                auto length = platform::playable_duration_ms(recording);
                ASSERT_TRUE(length) << length.error();
                EXPECT_NEAR(double(*length), double(*c.placed_ms), 100);
            } else {
                EXPECT_FALSE(fs::exists(recording));
            }
            EXPECT_FALSE(fs::exists(premerge));
            EXPECT_FALSE(fs::exists(merging));
            EXPECT_TRUE(fs::exists(scratch.path() / "OV_Video_U.mp4"));
            auto lines = merge_lines(logs);
            if (*c.line) {
                EXPECT_NE(lines.find(std::string(c.line) + " " + recording.string()), std::string::npos) << lines;
                EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
            } else {
                EXPECT_EQ(lines, "");
            }
        }
    }

}
}
