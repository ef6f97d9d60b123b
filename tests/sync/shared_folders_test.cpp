// The three shared folders against a stand-in of the engine's
// configuration: what each set-up creates, corrects and leaves alone, the
// ignore patterns, versioning, markers, sharing and pausing, and the
// capture file types and listing the versions code uses.

#include "sync/shared_folders.h"

#include "sync/sync_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace orvane::sync {
namespace {

    using testing::ConfigStandIn;
    using testing::SyncHarness;

    struct FolderRig {
        SyncHarness harness;
        ConfigStandIn config;
        SyncRest rest { *harness.env().http };
        EngineCall call() { return { harness.env(), rest, config.conn() }; }
    };

    TEST(SharedFolders, TheCapturesFolderIsCreatedOnceWithItsSettingsAndLeftAloneAfter)
    {
        FolderRig rig;
        auto shared = share_captures_folder(rig.call());
        ASSERT_TRUE(shared) << shared.error();
        EXPECT_EQ(*shared, "orvane-captures");
        auto folder = rig.config.folder("orvane-captures");
        ASSERT_TRUE(folder);
        EXPECT_EQ((*folder)["label"], "Orvane");
        EXPECT_EQ((*folder)["path"], rig.harness.captures().string());
        EXPECT_EQ((*folder)["devices"], JsonObject::parse(R"([{"deviceID":")" + std::string(ConfigStandIn::own_id) + R"("}])"));
        EXPECT_FALSE(folder->contains("fsWatcherEnabled")) << "the engine's own watcher settings";
        EXPECT_EQ((*folder)["versioning"], JsonObject::parse(R"({"type":"trashcan","params":{"cleanoutDays":"30"},"cleanupIntervalS":3600,"fsPath":"","fsType":"basic"})"));
        EXPECT_EQ(rig.config.ignores("orvane-captures"), JsonObject(default_ignore_patterns()));
        EXPECT_TRUE(fs::is_directory(rig.harness.captures() / ".stfolder"));
        EXPECT_TRUE(rig.harness.has_stderr("[sync] restored missing .stfolder marker in " + rig.harness.captures().string()));
        EXPECT_EQ(rig.config.engine().calls("POST", "db/scan?folder=orvane-captures").size(), 1u);

        auto writes = rig.config.writes();
        ASSERT_TRUE(share_captures_folder(rig.call()));
        EXPECT_EQ(rig.config.writes(), writes) << "a second reconcile writes nothing";
        EXPECT_EQ(rig.config.engine().calls("POST", "db/scan").size(), 1u) << "and asks for no rescan";
    }

    TEST(SharedFolders, ADifferentPathIsWrittenInPlaceWithEveryOtherMemberKept)
    {
        FolderRig rig;
        rig.config.put_folder({ { "id", "orvane-captures" }, { "label", "mine" }, { "path", rig.harness.captures().string() + "/" },
            { "paused", true }, { "devices", JsonObject::array({ { { "deviceID", "PEER" }, { "introducedBy", "" } } }) },
            { "versioning", { { "type", "simple" } } } });
        ASSERT_TRUE(share_captures_folder(rig.call()));
        auto folder = *rig.config.folder("orvane-captures");
        EXPECT_EQ(folder["path"], rig.harness.captures().string());
        EXPECT_EQ(folder["paused"], true) << "a guard's pause survives the reconcile";
        EXPECT_EQ(folder["label"], "mine");
        EXPECT_EQ(folder["devices"][0]["introducedBy"], "");
        EXPECT_EQ(folder["versioning"]["type"], "simple") << "a versioning already chosen stays";
        EXPECT_TRUE(rig.config.engine().calls("POST", "config/folders").empty());
    }

    TEST(SharedFolders, AFolderThatCannotBeReadIsNeverMadeAgain)
    {
        FolderRig rig;
        rig.config.answer("GET", "config/folders/orvane-captures", 500, "busy");
        auto shared = share_captures_folder(rig.call());
        EXPECT_EQ(shared.error(), "HTTP 500");
        EXPECT_TRUE(rig.config.engine().calls("POST", "config/folders").empty())
            << "a creation would replace the folder whole: its devices and pause gone";
    }

    TEST(SharedFolders, EarlierConfigurationsAtTheSamePlaceHandTheirDevicesOn)
    {
        FolderRig rig;
        auto two = JsonObject::parse(R"([{"deviceID":"A","name":"x"},{"deviceID":"B"}])");
        rig.config.put_folder({ { "id", "ov-old" }, { "path", rig.harness.captures().string() }, { "devices", two } });
        rig.config.put_folder({ { "id", "ov-case" }, { "path", rig.harness.captures().string() + "X" }, { "devices", two } });
        ASSERT_TRUE(share_captures_folder(rig.call()));
        EXPECT_FALSE(rig.config.folder("ov-old")) << "the old configuration at the exact place goes";
        EXPECT_TRUE(rig.config.folder("ov-case")) << "one at another place stays";
        EXPECT_EQ((*rig.config.folder("orvane-captures"))["devices"], two);
    }

    TEST(SharedFolders, ABlankSaveFolderIsRefusedBeforeTheEngineIsAsked)
    {
        FolderRig rig;
        rig.harness.change_settings([](settings::AppSettings& s) { s.save_dir = fs::path("   "); });
        EXPECT_EQ(share_captures_folder(rig.call()).error(), "No save folder is set");
        EXPECT_EQ(rig.config.writes(), 0u);
        rig.harness.change_settings([&](settings::AppSettings& s) { s.save_dir = rig.harness.root() / "not-yet"; });
        ASSERT_TRUE(share_captures_folder(rig.call()));
        EXPECT_FALSE(fs::exists(rig.harness.root() / "not-yet")) << "a folder not made yet gets no marker";
        EXPECT_TRUE(rig.config.engine().calls("POST", "db/scan").empty());
    }

    TEST(SharedFolders, IgnorePatternsAreAddedOnlyWhereMissing)
    {
        struct Case {
            const char* name;
            JsonObject existing;
            std::optional<std::vector<std::string>> written;
        };
        auto defaults = default_ignore_patterns();
        const Case cases[] = {
            { "null", JsonObject(), defaults },
            { "none", JsonObject::array(), defaults },
            { "another pattern", JsonObject::array({ "*.psd" }), std::vector<std::string> { "*.psd", "/Thumbnails", "/.ovrec" } },
            { "both covered", JsonObject::array({ "Thumbnails/", ".ovrec" }), std::nullopt },
            { "lower-case thumbnails", JsonObject::array({ "thumbnails", "/.ovrec" }), std::vector<std::string> { "thumbnails", "/.ovrec", "/Thumbnails" } },
            { "a trailing slash", JsonObject::array({ "/Thumbnails", ".ovrec/" }), std::vector<std::string> { "/Thumbnails", ".ovrec/", "/.ovrec" } },
            { "not a text", JsonObject::array({ 1 }), std::nullopt },
        };
        for (const auto& c : cases) {
            FolderRig rig;
            rig.config.put_ignores("orvane-captures", c.existing);
            set_folder_ignores(rig.call(), "orvane-captures");
            auto posts = rig.config.engine().calls("POST", "db/ignores");
            if (!c.written) {
                EXPECT_TRUE(posts.empty()) << c.name;
                continue;
            }
            ASSERT_EQ(posts.size(), 1u) << c.name;
            EXPECT_EQ(JsonObject::parse(posts[0].body), JsonObject({ { "ignore", *c.written } })) << c.name;
        }
        FolderRig unreadable;
        unreadable.config.put_ignores("orvane-captures", JsonObject::array({ 1 }));
        set_folder_ignores(unreadable.call(), "orvane-captures");
        EXPECT_TRUE(unreadable.harness.has_stderr("[sync] could not read the ignores of orvane-captures: left as they are"));
    }

    TEST(SharedFolders, TheClipboardFolderGetsAQuickWatcherOnlyWhenItsDelayIsNotOne)
    {
        FolderRig rig;
        ASSERT_TRUE(setup_clipboard_sync_folder(rig.call()));
        auto made = *rig.config.folder("orvane-clipboard");
        EXPECT_EQ(made["label"], "Orvane クリップボード");
        EXPECT_EQ(made["fsWatcherEnabled"], true);
        EXPECT_EQ(made["fsWatcherDelayS"], 1);
        EXPECT_TRUE(fs::is_directory(rig.harness.data() / "clipboard_sync/.stfolder"));

        made["fsWatcherDelayS"] = 10;
        made["fsWatcherEnabled"] = false;
        rig.config.put_folder(made);
        auto puts = rig.config.engine().calls("PUT", "config/folders/orvane-clipboard").size();
        ASSERT_TRUE(setup_clipboard_sync_folder(rig.call()));
        EXPECT_EQ(rig.config.engine().calls("PUT", "config/folders/orvane-clipboard").size(), puts + 1);
        EXPECT_EQ((*rig.config.folder("orvane-clipboard"))["fsWatcherDelayS"], 1);

        made["fsWatcherDelayS"] = 1.0;
        rig.config.put_folder(made);
        puts = rig.config.engine().calls("PUT", "config/folders/orvane-clipboard").size();
        ASSERT_TRUE(setup_clipboard_sync_folder(rig.call()));
        EXPECT_EQ(rig.config.engine().calls("PUT", "config/folders/orvane-clipboard").size(), puts)
            << "1.0 counts as one, whatever the watcher switch says";
    }

    TEST(SharedFolders, SharingMatchesIdsInAnyCaseAndOnlyWritesAChange)
    {
        FolderRig rig;
        rig.config.put_folder({ { "id", "f" }, { "devices", JsonObject::array({ { { "deviceID", "ABC-DEF" } } }) } });
        ASSERT_TRUE(share_folder_with_device(rig.call(), "f", "abc-def"));
        EXPECT_EQ(rig.config.writes(), 0u);
        ASSERT_TRUE(share_folder_with_device(rig.call(), "f", "new-one"));
        EXPECT_EQ((*rig.config.folder("f"))["devices"][1], JsonObject({ { "deviceID", "new-one" } })) << "as passed";
        ASSERT_TRUE(unshare_folder_from_device(rig.call(), "f", "ZZZ"));
        EXPECT_EQ(rig.config.writes(), 1u) << "a device not in the list: nothing sent";
        ASSERT_TRUE(unshare_folder_from_device(rig.call(), "f", "NEW-ONE"));
        EXPECT_EQ((*rig.config.folder("f"))["devices"].size(), 1u);

        rig.config.put_folder({ { "id", "g" }, { "devices", "oops" } });
        EXPECT_EQ(share_folder_with_device(rig.call(), "g", "X").error(), "Failed to read the folder settings");
        rig.harness.set_english(false);
        EXPECT_EQ(share_folder_with_device(rig.call(), "g", "X").error(), "フォルダ設定の読み取りに失敗");
    }

    TEST(SharedFolders, PausingChangesOnlyThePauseAndIsReadBackForTwoFolders)
    {
        FolderRig rig;
        JsonObject captures { { "id", "orvane-captures" }, { "path", "/p" }, { "rescanIntervalS", 3600 }, { "paused", false } };
        rig.config.put_folder(captures);
        rig.config.put_folder({ { "id", "orvane-meta" }, { "paused", true } });
        EXPECT_TRUE(paused_sync_folders(rig.call()).empty());
        ASSERT_TRUE(set_folder_paused(rig.call(), "orvane-captures", true));
        captures["paused"] = true;
        EXPECT_EQ(*rig.config.folder("orvane-captures"), captures);
        EXPECT_EQ(paused_sync_folders(rig.call()), std::vector<std::string> { "orvane-captures" }) << "the internal folder is never looked at";
        EXPECT_EQ(set_folder_paused(rig.call(), "nope", true).error(), "HTTP 404");
    }

    TEST(SharedFolders, TheInternalFolderFollowsThePeersThatShareTheClipboardFolder)
    {
        FolderRig rig;
        rig.config.put_devices(JsonObject::parse(
            R"([{"deviceID":")" + std::string(ConfigStandIn::own_id) + R"("},{"deviceID":"VALID"},{"deviceID":"GONE"},{"deviceID":"OLDPEER"},{"deviceID":"STRANGER"}])"));
        rig.config.put_folder({ { "id", "orvane-clipboard" }, { "devices", JsonObject::parse(R"([{"deviceID":"OLDPEER"}])") } });
        rig.config.answer("GET", "db/completion?folder=orvane-clipboard&device=VALID", 200, R"({"remoteState":"valid"})");
        rig.config.answer("GET", "db/completion?folder=orvane-clipboard&device=GONE", 200, R"({"remoteState":"notSharing"})");
        rig.config.answer("GET", "db/completion?folder=orvane-clipboard&device=OLDPEER", 200, R"({"completion":100})");
        rig.config.answer("GET", "db/completion?folder=orvane-clipboard&device=STRANGER", 200, R"({"completion":100})");
        EXPECT_TRUE(sync_meta_folder_cycle(rig.call()));
        auto devices = (*rig.config.folder("orvane-meta"))["devices"];
        EXPECT_TRUE(device_list_contains(devices, "VALID"));
        EXPECT_FALSE(device_list_contains(devices, "GONE"));
        EXPECT_TRUE(device_list_contains(devices, "OLDPEER")) << "an engine without remoteState: our clipboard folder's list decides";
        EXPECT_FALSE(device_list_contains(devices, "STRANGER"));
        EXPECT_EQ((*rig.config.folder("orvane-meta"))["label"], "Orvane (internal)");
        EXPECT_FALSE(rig.config.folder("orvane-meta")->contains("versioning"));
    }

    TEST(CaptureFiles, TypesAreTheTwelveImageExtensionsInAnyCase)
    {
        for (const char* yes : { "shot.PNG", "a.JPE", "b.tif", "c.jxl", "d.Jfif", "e.webp", "f.avif", "dir/g.jpeg" })
            EXPECT_TRUE(is_capture_file_type(yes)) << yes;
        for (const char* no : { "e.heic", "f.jpg.txt", "jpg", ".jpg", "g.mp4", "" })
            EXPECT_FALSE(is_capture_file_type(no)) << no;
    }

    TEST(CaptureFiles, ListedBelowTheRootByTimeWithoutFollowingLinks)
    {
        testing::ScratchFolder root;
        fs::create_directories(root.path() / "2024/a");
        std::ofstream(root.path() / "2024/a/name.png") << "x";
        std::ofstream(root.path() / "old.jpg") << "x";
        std::ofstream(root.path() / "notes.txt") << "x";
        timespec times[2] = { { -1000, 0 }, { -1000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, (root.path() / "old.jpg").c_str(), times, 0), 0);
        fs::create_directory_symlink(root.path(), root.path() / "2024/loop");
        fs::create_symlink("/etc/hostname", root.path() / "outside.png");

        std::vector<std::string> all;
        list_capture_files_since(root.path(), root.path(), 0, all);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<std::string> { "2024/a/name.png", "old.jpg" })) << "before 1970 counts as 0";
        std::vector<std::string> recent;
        list_capture_files_since(root.path(), root.path(), 1, recent);
        EXPECT_EQ(recent, std::vector<std::string> { "2024/a/name.png" });
    }

}
}
