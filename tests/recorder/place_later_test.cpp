#include "../platform/fakes.h"
#include "recorder/place_later.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using testing::ScratchFolder;

    // A save folder with one recording whose commit was marked: its marker
    // names the destination, its work folder holds `left` ("part", "joined"
    // or nothing).
    RecordingPaths pending_recording(const fs::path& save, Marker marker, std::string_view left)
    {
        RecordingPaths paths { save / "OV_Video_1.mp4", save / ".ovrec" / "OV_Video_1", save / ".ovrec" / "OV_Video_1.json" };
        fs::create_directories(paths.work_folder);
        if (left == "part")
            std::ofstream(paths.work_folder / "part-0001.mp4") << "x";
        else if (left == "joined")
            std::ofstream(paths.work_folder / "joined.mp4") << "x";
        EXPECT_TRUE(write_marker(paths.marker, marker));
        return paths;
    }

    const Marker committed { .final_path = "/s/OV_Video_1.mp4", .dir = "/s/.ovrec/OV_Video_1", .dst = "/s/OV_Video_1.mp4" };

    TEST(PlaceLater, APendingCommitNeedsADestinationAndSomethingToPlace)
    {
        struct Case {
            const char* name;
            Marker marker;
            const char* left;
            bool pending;
        };
        Marker replay = committed, unrecoverable = committed, gave_up = committed, no_dst = committed, no_final = committed;
        replay.replay = true;
        unrecoverable.unrecoverable = true;
        gave_up.gave_up = true;
        no_dst.dst.clear();
        no_final.final_path.clear();
        const Case cases[] = {
            { "a part left", committed, "part", true },
            { "the joined file left", committed, "joined", true },
            { "nothing left", committed, "", false },
            { "no destination yet", no_dst, "part", false },
            { "no final path", no_final, "part", false },
            { "a replay's", replay, "part", false },
            { "unrecoverable", unrecoverable, "part", false },
            { "given up", gave_up, "part", false },
        };
        for (const auto& c : cases) {
            ScratchFolder scratch;
            auto paths = pending_recording(scratch.path(), c.marker, c.left);
            EXPECT_EQ(pending_commit_marker(paths.marker).has_value(), c.pending) << c.name;
        }
        EXPECT_FALSE(pending_commit_marker("/nowhere/OV_Video_1.json"));
    }

    // What the failed save's notice promises must be what happens next.
    TEST(PlaceLater, AFailedSaveIsPromisedTheRetryItsRecordWillGet)
    {
        struct Case {
            const char* name;
            Marker marker;
            const char* left;
            SaveRetry retry;
        };
        Marker unrecoverable = committed, gave_up = committed, no_dst = committed;
        unrecoverable.unrecoverable = true;
        gave_up.gave_up = true;
        no_dst.dst.clear();
        const Case cases[] = {
            { "a commit with a part left", committed, "part", SaveRetry::shortly },
            { "no destination yet", no_dst, "part", SaveRetry::next_start },
            { "marked unrecoverable", unrecoverable, "part", SaveRetry::none },
            { "given up", gave_up, "part", SaveRetry::none },
        };
        for (const auto& c : cases) {
            ScratchFolder scratch;
            auto paths = pending_recording(scratch.path(), c.marker, c.left);
            EXPECT_EQ(failed_save_retry(paths.marker), c.retry) << c.name;
        }
        EXPECT_EQ(failed_save_retry("/nowhere/OV_Video_1.json"), SaveRetry::none);
    }

    TEST(PlaceLater, TriesUntilPlacedSkipsBusyTurnsAndEndsWhenNothingIsLeft)
    {
        struct Case {
            const char* name;
            int failures; // tries that fail before one places the file
            bool held; // another save holds the recording all along
            bool gone; // the recording is placed elsewhere before the first try
            bool placed;
            int calls;
        };
        const Case cases[] = {
            { "placed on the third try", 2, false, false, true, 3 },
            { "every turn passes while another save holds it", 0, true, false, false, 0 },
            { "still failing after the last try", 9, false, false, false, 4 },
            { "nothing to place any more", 0, false, true, false, 0 },
        };
        for (const auto& c : cases) {
            ScratchFolder scratch;
            auto paths = pending_recording(scratch.path(), committed, "part");
            auto jobs = std::make_shared<SaveJobs>();
            if (c.held)
                ASSERT_TRUE(jobs->try_mark(paths.marker));
            if (c.gone)
                fs::remove_all(paths.work_folder);
            int calls = 0, announced = 0;
            PlaceLaterJob job { .paths = paths,
                .jobs = jobs,
                .place = [&](const RecordingPaths&) -> std::expected<fs::path, std::string> {
                    // The save holding the recording sees its own mark.
                    EXPECT_TRUE(jobs->busy(paths.marker));
                    if (++calls <= c.failures)
                        return std::unexpected(std::string("Permission denied"));
                    return scratch.path() / "OV_Video_1.mp4";
                },
                .announce = [&](const fs::path& placed) {
                    ++announced;
                    EXPECT_EQ(placed, scratch.path() / "OV_Video_1.mp4");
                },
                .tries = 4,
                .interval = 10ms };
            EXPECT_EQ(place_later_thread(job), c.placed) << c.name;
            EXPECT_EQ(calls, c.calls) << c.name;
            EXPECT_EQ(announced, c.placed ? 1 : 0) << c.name;
            // The other save's mark is its own to clear.
            EXPECT_EQ(jobs->busy(paths.marker), c.held) << c.name;
        }
    }

    TEST(PlaceLater, AnExitEndsTheWaitAtOnce)
    {
        ScratchFolder scratch;
        auto paths = pending_recording(scratch.path(), committed, "part");
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        bool called = false;
        PlaceLaterJob job { .paths = paths,
            .place = [&](const RecordingPaths&) -> std::expected<fs::path, std::string> {
                called = true;
                return paths.output;
            },
            .interval = 60s,
            .cancel = cancel };
        std::thread stopper([cancel] {
            std::this_thread::sleep_for(50ms);
            cancel->store(true);
        });
        auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(place_later_thread(job));
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
        EXPECT_FALSE(called);
        stopper.join();
    }

}
}
