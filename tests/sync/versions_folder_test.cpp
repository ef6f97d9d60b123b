// A new capture given a name the sync engine still keeps an old version of
// is noted in the diagnostics, and still saved under that name.

#include "app/log_support.h"
#include "capture/delivery/capture_naming.h"
#include "sync/face.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

namespace orvane::sync {
namespace {

    namespace fs = std::filesystem;

    std::tm noon()
    {
        std::tm time {};
        time.tm_year = 2024 - 1900;
        time.tm_mon = 4;
        time.tm_mday = 6;
        time.tm_hour = 12;
        return time;
    }

    TEST(VersionsFolder, ARunningNumberNameKeptInTheVersionsIsNotedAndStillUsed)
    {
        testing::ScratchLogs logs;
        testing::ScratchFolder folder;
        fs::create_directories(folder.path() / ".stversions");
        std::ofstream(folder.path() / ".stversions" / "shot-01.png") << "old";

        auto claimed = capture::claim_capture_file(
            folder.path(), capture::pattern_names(folder.path(), "png", "shot-%n", noon(), {}), "new");
        ASSERT_TRUE(claimed) << claimed.error();
        EXPECT_EQ(claimed->path.filename(), "shot-01.png") << "the note changes no choice";
        EXPECT_NE(logs.read(base::geom_log_file)
                      .find("[name] reuse of a name present in .stversions: " + (folder.path() / "shot-01.png").string()),
            std::string::npos);

        auto second = capture::claim_capture_file(
            folder.path(), capture::pattern_names(folder.path(), "png", "shot-%n", noon(), {}), "new");
        ASSERT_TRUE(second);
        EXPECT_EQ(second->path.filename(), "shot-02.png");
        EXPECT_EQ(logs.read(base::geom_log_file).find("shot-02.png"), std::string::npos) << "no kept version: no note";
    }

    TEST(VersionsFolder, OnlyAnEntryOfThatNameCounts)
    {
        testing::ScratchLogs logs;
        testing::ScratchFolder folder;
        EXPECT_FALSE(versions_name_in_use(folder.path(), "a.png")) << "no versions folder";
        fs::create_directories(folder.path() / ".stversions" / "sub");
        EXPECT_FALSE(versions_name_in_use(folder.path(), "a.png"));
        EXPECT_FALSE(versions_name_in_use(folder.path(), ""));
        EXPECT_TRUE(versions_name_in_use(folder.path(), "sub")) << "a folder of that name counts too";
    }

}
}
