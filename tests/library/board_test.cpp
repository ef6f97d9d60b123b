#include "library/board.h"

#include "library_support.h"

#include <gtest/gtest.h>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    TEST(Board, StashNamesHashThePathText)
    {
        EXPECT_EQ(fnv1a64_hex("abc"), "e71fa2190541574b");
        LibraryFixture f;
        EXPECT_EQ(f.library().board().stash_path("abc")->filename(), "e71fa2190541574b.img");
        EXPECT_EQ(f.library().board().stash_path("/x/y.Png")->extension(), ".Png");
    }

    TEST(Board, LoadKeepsFilesThatExistOrAreStashed)
    {
        LibraryFixture f;
        auto& board = f.library().board();
        auto kept = f.home() / "elsewhere" / "kept.png";
        auto stashed = f.home() / "elsewhere" / "stashed.png";
        auto lost = f.home() / "elsewhere" / "lost.png";
        for (const auto& path : { kept, stashed, lost })
            testing::write_file(path, "x");
        board.stash({ stashed.string(), (f.home() / "never.png").string() });
        ASSERT_TRUE(board.save({ kept.string(), stashed.string(), lost.string() }));
        fs::remove(stashed);
        fs::remove(lost);
        EXPECT_EQ(board.load(), (std::vector<std::string> { kept.string(), stashed.string() }));
        EXPECT_EQ(board.resolve_with_stash(stashed.string()), *board.stash_path(stashed.string()));
        EXPECT_EQ(board.resolve_with_stash(kept.string()), kept);
        EXPECT_EQ(board.resolve_with_stash(lost.string()), lost);
        EXPECT_EQ(testing::read_file(f.local_data() / "workspace-board.json").find(' '), std::string::npos);
    }

    TEST(Board, PruneDropsOrphansButADamagedBoardCostsNothing)
    {
        LibraryFixture f;
        auto& board = f.library().board();
        auto a = f.home() / "a.png";
        auto b = f.home() / "b.png";
        testing::write_file(a, "a");
        testing::write_file(b, "b");
        board.stash({ a.string(), b.string() });
        ASSERT_TRUE(board.save({ a.string() }));
        board.prune();
        EXPECT_TRUE(fs::exists(*board.stash_path(a.string())));
        EXPECT_FALSE(fs::exists(*board.stash_path(b.string())));

        testing::write_file(f.local_data() / "workspace-board.json", "[\"half");
        EXPECT_TRUE(board.load().empty());
        board.prune();
        EXPECT_TRUE(fs::exists(*board.stash_path(a.string())));
        EXPECT_TRUE(fs::exists(f.local_data() / "workspace-board.json.damaged"));

        ASSERT_TRUE(board.save({}));
        EXPECT_EQ(testing::read_file(f.local_data() / "workspace-board.json"), "[]");
        board.prune();
        EXPECT_FALSE(fs::exists(f.local_data() / "workspace-cache"));
    }

}
}
