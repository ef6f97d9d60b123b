// The versions folder as the Deleted view and the guard see it: listing,
// the snapshot and its baseline file, restoring without ever replacing a
// newer capture or following a peer's link, and purging.

#include "sync/deleted_store.h"
#include "sync/face.h"
#include "sync/versions_folder.h"

#include "sync/sync_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace orvane::sync {
namespace {

    using testing::SyncHarness;
    using testing::read_text;

    void write(const fs::path& path, std::string_view text, std::int64_t modified_s = -1)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        if (modified_s >= 0) {
            timespec times[2] = { { modified_s, 0 }, { modified_s, 0 } };
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }


    struct Store {
        SyncHarness harness;
        SyncRest rest { *harness.env().http };
        fs::path versions() const { return harness.captures() / ".stversions"; }
        std::expected<std::uint32_t, std::string> restore(std::vector<std::string> paths)
        {
            return restore_deleted(harness.env(), rest, [] { return std::expected<SyncConn, std::string>(std::unexpected(std::string())); }, paths);
        }
    };

    TEST(DeletedStore, ListsKeptImagesNewestFirstAndNothingElse)
    {
        Store store;
        EXPECT_TRUE(list_deleted(store.harness.env()).empty()) << "no versions folder yet";
        write(store.versions() / "a.png", "aa", 1);
        write(store.versions() / "sub/b.jpg", "bbb", 3);
        write(store.versions() / "notes.txt", "n", 5);
        fs::create_symlink("/etc/hostname", store.versions() / "link.png");
        auto listed = list_deleted(store.harness.env());
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].name, "b.jpg");
        EXPECT_EQ(listed[0].path, (store.versions() / "sub/b.jpg").string());
        EXPECT_EQ(listed[0].size, 3u);
        EXPECT_EQ(listed[0].modified, 3000u);
        EXPECT_EQ(listed[1].name, "a.png");
    }

    TEST(DeletedStore, RestoresCopiesBackAndKeepsTheVersionsAndANewerCapture)
    {
        Store store;
        write(store.versions() / "2024/gone/shot.png", "old shot");
        write(store.versions() / "same.png", "old same");
        write(store.harness.captures() / "same.png", "newer capture");
        auto v = store.versions().string() + "/";
        auto restored = store.restore({ v + "2024/gone/shot.png", v + "same.png", v + "missing.png",
            (store.harness.captures() / "same.png").string(), v + "../same.png", v + "2024/../../x.png" });
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(*restored, 2u);
        EXPECT_EQ(read_text(store.harness.captures() / "2024/gone/shot.png"), "old shot") << "its folder made again";
        EXPECT_EQ(read_text(store.harness.captures() / "same.png"), "newer capture") << "never replaced";
        EXPECT_EQ(read_text(store.harness.captures() / "same (2).png"), "old same");
        EXPECT_TRUE(fs::exists(store.versions() / "same.png")) << "the version stays listed";
        EXPECT_EQ(list_deleted(store.harness.env()).size(), 2u);
        EXPECT_EQ(store.harness.indexed().size(), 2u);
        EXPECT_EQ(store.harness.library_bumps(), 1);

        ASSERT_EQ(store.restore({}), 0u);
        EXPECT_EQ(store.harness.library_bumps(), 2) << "the library hears of it even when nothing came back";
    }

    TEST(DeletedStore, APeersLinkLeadsNoRestoreOutOfTheFolder)
    {
        Store store;
        testing::ScratchFolder outside;
        write(outside.path() / "secret.png", "private");
        fs::create_directories(store.versions());
        fs::create_directory_symlink(outside.path(), store.versions() / "linked");
        fs::create_symlink(outside.path() / "secret.png", store.versions() / "file-link.png");
        write(store.versions() / "into/x.png", "kept");
        fs::create_directory_symlink(outside.path(), store.harness.captures() / "into");
        auto v = store.versions().string() + "/";
        auto restored = store.restore({ v + "linked/secret.png", v + "file-link.png", v + "into/x.png" });
        ASSERT_TRUE(restored);
        EXPECT_EQ(*restored, 0u);
        EXPECT_FALSE(fs::exists(store.harness.captures() / "file-link.png"));
        EXPECT_FALSE(fs::exists(outside.path() / "x.png")) << "nothing written through a link in the captures folder";
    }

    TEST(DeletedStore, PurgeDeletesImagesAndEmptiedFoldersOnly)
    {
        Store store;
        write(store.versions() / "a.png", "a");
        write(store.versions() / "deep/er/b.gif", "b");
        write(store.versions() / "keep/notes.txt", "n");
        write(store.versions() / "keep/c.webp", "c");
        auto purged = purge_deleted(store.harness.env());
        ASSERT_TRUE(purged);
        EXPECT_EQ(*purged, 3u);
        EXPECT_FALSE(fs::exists(store.versions() / "deep"));
        EXPECT_TRUE(fs::exists(store.versions() / "keep/notes.txt"));
        EXPECT_TRUE(fs::is_directory(store.versions()));
        EXPECT_EQ(store.harness.library_bumps(), 1);

        Store empty;
        EXPECT_EQ(purge_deleted(empty.harness.env()), 0u);
        EXPECT_EQ(empty.harness.library_bumps(), 0) << "no versions folder: nothing happens";
    }

    TEST(VersionsSnapshot, KeysAreRelativePathsOfCaptureFilesWithTheirTimes)
    {
        Store store;
        write(store.versions() / "a/b/c.PNG", "x", 7);
        write(store.versions() / "a/b/c.txt", "x", 7);
        write(store.versions() / "old.jpg", "x");
        timespec times[2] = { { -5, 0 }, { -5, 0 } };
        ::utimensat(AT_FDCWD, (store.versions() / "old.jpg").c_str(), times, 0);
        auto snapshot = versions_snapshot(store.harness.captures());
        EXPECT_EQ(snapshot, (VersionsSnapshot { { "a/b/c.PNG", 7000 }, { "old.jpg", 0 } }));
        EXPECT_TRUE(versions_snapshot(store.harness.root() / "nowhere").empty());
    }

    TEST(VersionsSnapshot, TheBaselineFileRoundTripsAndAnythingElseReadsAsAbsent)
    {
        Store store;
        auto& env = store.harness.env();
        EXPECT_FALSE(load_guard_baseline(env));
        save_guard_baseline(env, { { "a/b.png", 5 } });
        EXPECT_EQ(read_text(store.harness.data() / "sync_guard_baseline.json"), R"({"a/b.png":5})");
        EXPECT_FALSE(fs::exists(store.harness.data() / "sync_guard_baseline.json.tmp"));
        EXPECT_EQ(load_guard_baseline(env), (VersionsSnapshot { { "a/b.png", 5 } }));
        for (const char* bad : { "[1]", R"({"a":-1})", R"({"a":1.5})", R"({"a":"1"})", "{" }) {
            write(store.harness.data() / "sync_guard_baseline.json", bad);
            EXPECT_FALSE(load_guard_baseline(env)) << bad;
        }
        write(store.harness.data() / "sync_guard_baseline.json", "{}");
        ASSERT_TRUE(load_guard_baseline(env)) << "an empty object is an empty baseline";
        EXPECT_TRUE(load_guard_baseline(env)->empty());
    }

    TEST(VersionsSnapshot, PruneKeepsTheRootAndEveryFolderThatHoldsAFile)
    {
        testing::ScratchFolder root;
        fs::create_directories(root.path() / "a/b/c");
        fs::create_directories(root.path() / "d/e");
        write(root.path() / "d/e/f.txt", "x");
        prune_empty_dirs(root.path());
        EXPECT_FALSE(fs::exists(root.path() / "a"));
        EXPECT_TRUE(fs::exists(root.path() / "d/e/f.txt"));
        EXPECT_TRUE(fs::exists(root.path()));
    }

}
}
