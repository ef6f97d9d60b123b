// The list of parts roots holding recordings placed later: what reading
// makes of each file state, and how updates keep one entry per root.

#include "../platform/fakes.h"
#include "recorder/pending_roots.h"
#include "recorder/place_later.h"
#include "recorder/work_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::recorder {
namespace {

    using testing::ScratchFolder;

    std::string roots_text(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TEST(PendingRoots, ReadingAnyBadFileGivesAnEmptyList)
    {
        ScratchFolder scratch;
        struct Case {
            const char* name;
            std::optional<std::string> content; // none: no file
            std::vector<fs::path> roots;
        };
        const std::vector<Case> cases = {
            { "no file", std::nullopt, {} },
            { "empty", "", {} },
            { "an object", R"({"a":"/x"})", {} },
            { "cut off", R"(["/a/.ovrec")", {} },
            { "texts kept, others skipped", R"(["/a/.ovrec",3,"/b/.ovrec"])", { "/a/.ovrec", "/b/.ovrec" } },
        };
        for (const auto& c : cases) {
            auto file = scratch.path() / (std::string(c.name) + ".json");
            if (c.content)
                std::ofstream(file) << *c.content;
            EXPECT_EQ(read_pending_roots(file), c.roots) << c.name;
        }
    }

    TEST(PendingRoots, AnAddedRootIsListedOnceAtTheEndAndARemovalKeepsTheRest)
    {
        ScratchFolder scratch;
        auto file = scratch.path() / "data" / "video-pending-roots.json";
        ASSERT_TRUE(update_pending_roots(file, "/a/.ovrec", true));
        ASSERT_TRUE(update_pending_roots(file, "/b/.ovrec", true));
        ASSERT_TRUE(update_pending_roots(file, "/a/.ovrec/", true));
        EXPECT_EQ(roots_text(file), R"(["/b/.ovrec","/a/.ovrec/"])");
        ASSERT_TRUE(update_pending_roots(file, "/c/.ovrec", false));
        EXPECT_EQ(roots_text(file), R"(["/b/.ovrec","/a/.ovrec/"])");
        ASSERT_TRUE(update_pending_roots(file, "/b/.ovrec", false));
        EXPECT_EQ(read_pending_roots(file), (std::vector<fs::path> { "/a/.ovrec/" }));
        EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

        // A folder the file cannot be made in: the old file stays.
        std::ofstream(scratch.path() / "plain") << "x";
        EXPECT_FALSE(update_pending_roots(scratch.path() / "plain" / "roots.json", "/a/.ovrec", true));
    }

    TEST(PendingRoots, ARootWaitsWhileARecordingInItAwaitsPlacementAndNoSaveHoldsIt)
    {
        ScratchFolder scratch;
        auto root = scratch.path() / ".ovrec";
        fs::create_directories(root / "OV_Video_1");
        // Joined and committed to its destination, not moved there yet.
        std::ofstream(root / "OV_Video_1" / "joined.mp4") << "joined";
        Marker marker { .final_path = (scratch.path() / "OV_Video_1.mp4").string(),
            .dir = (root / "OV_Video_1").string(),
            .dst = (scratch.path() / "OV_Video_1.mp4").string() };
        ASSERT_TRUE(write_marker(root / "OV_Video_1.json", marker));
        SaveJobs jobs;
        EXPECT_TRUE(root_waits_for_placement(root, &jobs));
        ASSERT_TRUE(jobs.try_mark(root / "OV_Video_1.json"));
        EXPECT_FALSE(root_waits_for_placement(root, &jobs));
        EXPECT_FALSE(root_waits_for_placement(scratch.path() / "missing", nullptr));
    }

}
}
