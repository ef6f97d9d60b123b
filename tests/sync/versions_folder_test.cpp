// Which names the sync engine still keeps an old version of.

#include "app/log_support.h"
#include "sync/face.h"

#include <gtest/gtest.h>


namespace orvane::sync {
namespace {

    namespace fs = std::filesystem;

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
