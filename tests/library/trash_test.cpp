#include "library/trash.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    // The desktop trash of a scratch data folder. GLib reads XDG_DATA_HOME
    // once, at its first use in the process, so it is set before main runs
    // and every case of this program shares it.
    struct TrashHome {
        TrashHome() { ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1); }
        testing::ScratchFolder folder;
    };
    const TrashHome trash_home_at_start;

    const fs::path& trash_home() { return trash_home_at_start.folder.path(); }

    class TrashTest : public ::testing::Test {
    protected:
        void SetUp() override { trash_home(); }
        std::unique_ptr<platform::RecycleBin> bin = platform::make_linux_recycle_bin();
        std::vector<std::chrono::milliseconds> waits;
        TrashBatches batches { *bin, [this](std::chrono::milliseconds wait) { waits.push_back(wait); } };
        LibraryFixture f;
    };

    TEST_F(TrashTest, DeleteThenRestoreBringsTheSameBytesBack)
    {
        auto shot = f.save_dir() / "shot.png";
        testing::write_file(shot, "capture bytes");
        auto result = batches.delete_paths(f.library(), { shot.string(), (f.save_dir() / "missing.png").string() });
        ASSERT_TRUE(result) << result.error();
        EXPECT_GE(result->batch_id, 1u);
        EXPECT_EQ(result->count, 1u);
        EXPECT_EQ(result->requested, 2u);
        EXPECT_EQ(result->existed, 1u);
        EXPECT_EQ(result->error, "");
        EXPECT_FALSE(fs::exists(shot));
        auto info = trash_home() / "Trash" / "info";
        bool described = false;
        for (const auto& entry : fs::directory_iterator(info))
            described = described || testing::read_file(entry.path()).find("Path=") != std::string::npos;
        EXPECT_TRUE(described);

        ASSERT_TRUE(batches.restore(f.library(), result->batch_id));
        EXPECT_EQ(testing::read_file(shot), "capture bytes");
        EXPECT_EQ(f.bumps.load(), 2);
        EXPECT_TRUE(batches.restore(f.library(), result->batch_id)); // a second restore does nothing
        EXPECT_EQ(f.bumps.load(), 2);
        f.settle();
    }

    TEST_F(TrashTest, NothingThatExistsStoresNoBatch)
    {
        auto result = batches.delete_paths(f.library(), { (f.save_dir() / "a.png").string(), (f.save_dir() / "b.png").string() });
        EXPECT_EQ(result->batch_id, 0u);
        EXPECT_EQ(result->requested, 2u);
        EXPECT_EQ(result->existed, 0u);
        EXPECT_EQ(batches.held(), 0u);
        EXPECT_EQ(f.bumps.load(), 1);
        EXPECT_TRUE(batches.restore(f.library(), 0));
    }

    TEST_F(TrashTest, AnUndoBringsBackItsOwnItemNotAnOlderOne)
    {
        auto shot = f.save_dir() / "same.png";
        testing::write_file(shot, "first");
        auto first = *batches.delete_paths(f.library(), { shot.string() });
        testing::write_file(shot, "second");
        auto second = *batches.delete_paths(f.library(), { shot.string() });
        ASSERT_TRUE(batches.restore(f.library(), first.batch_id));
        EXPECT_EQ(testing::read_file(shot), "first");
        // The path is taken now: the second item stays in the trash.
        ASSERT_TRUE(batches.restore(f.library(), second.batch_id));
        EXPECT_EQ(testing::read_file(shot), "first");
        fs::remove(shot);
        f.settle();
    }

    TEST_F(TrashTest, PathsOutsideTheLibraryAreRefused)
    {
        auto outside = f.home() / "elsewhere.png";
        testing::write_file(outside, "keep");
        auto refused = batches.delete_paths(f.library(), { outside.string() });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "The file is outside the library: " + outside.string());
        EXPECT_TRUE(fs::exists(outside));
    }

    TEST_F(TrashTest, OnlyTheLastFiftyBatchesAreKept)
    {
        std::uint64_t first_id = 0;
        for (int i = 0; i < 51; ++i) {
            auto path = f.save_dir() / fmt::format("n{}.png", i);
            testing::write_file(path, "x");
            auto result = *batches.delete_paths(f.library(), { path.string() });
            if (i == 0)
                first_id = result.batch_id;
        }
        EXPECT_EQ(batches.held(), 50u);
        ASSERT_TRUE(batches.restore(f.library(), first_id));
        EXPECT_FALSE(fs::exists(f.save_dir() / "n0.png"));
    }

}
}
