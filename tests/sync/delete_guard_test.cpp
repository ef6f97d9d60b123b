// The mass-deletion guard on a versions folder the test fills, against a
// stand-in of the engine's configuration, with short polls: bursts become a
// pause or a notice, declared deletions and the grace period hold it back,
// and what cannot be read or counted is never taken for an empty folder.
// Then the restore from the versions folder and the pending records.

#include "sync/delete_guard.h"
#include "sync/guard_commands.h"

#include "sync/sync_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvane::sync {
namespace {

    using namespace std::chrono_literals;
    using testing::ConfigStandIn;
    using testing::SyncHarness;
    using testing::wait_until;

    struct Guard {
        Guard()
        {
            config.put_folder({ { "id", "orvane-captures" }, { "path", harness.captures().string() }, { "paused", false } });
            answer_local_files(0);
        }
        ~Guard() { stop(); }

        void answer_local_files(int files)
        {
            config.answer("GET", "db/status", 200, JsonObject { { "localFiles", files } }.dump());
        }
        void start()
        {
            jobs.start("ov-sync-guard", [this, sleep = jobs.sleeper()] {
                sync_delete_guard(harness.env(), rest, state, [this] { return std::expected<SyncConn, std::string>(config.conn()); },
                    sleep, { .poll = 50ms, .engine_wait = 50ms, .engine_attempts = 3, .intent_wait = 300ms });
            });
            // The first poll has taken its baseline.
            wait_until([this] { return fs::exists(harness.data() / "sync_guard_baseline.json"); }, 2s);
        }
        void stop()
        {
            jobs.stop();
            jobs.wait_idle(2s);
        }
        void delete_files(int count, std::string_view prefix = "shot")
        {
            for (int i = 0; i < count; ++i) {
                auto path = harness.captures() / ".stversions" / fmt::format("{}{:02}.png", prefix, i);
                fs::create_directories(path.parent_path());
                std::ofstream(path) << "kept";
            }
        }
        std::vector<std::string> event_names() const
        {
            std::vector<std::string> names;
            for (const auto& [name, payload] : harness.events())
                names.push_back(name);
            return names;
        }
        bool raised(std::string_view event) const
        {
            auto names = event_names();
            return std::find(names.begin(), names.end(), event) != names.end();
        }

        SyncHarness harness;
        ConfigStandIn config;
        SyncRest rest { *harness.env().http };
        GuardState state;
        base::TaskGroup jobs;
    };

    TEST(GuardRule, TenFilesAndEightyPercentOfTheFolder)
    {
        struct Case {
            std::uint64_t count, total;
            bool mass;
        };
        for (auto c : { Case { 10, 12, true }, Case { 10, 13, false }, Case { 9, 9, false }, Case { 1, 1, false },
                 Case { 100, 125, true }, Case { 100, 126, false } })
            EXPECT_EQ(mass_deletion(c.count, c.total), c.mass) << c.count << "/" << c.total;
    }

    TEST(DeleteGuard, AnUndeclaredWipeWaitsForIntentsThenPausesTheFolderAndSaysSoEverywhere)
    {
        Guard guard;
        guard.start();
        guard.delete_files(12);
        // The pause's last step is its line.
        ASSERT_TRUE(wait_until([&] { return guard.harness.has_stderr("[sync] DELETE GUARD (pause) 12/12 from "); }, 5s));
        EXPECT_TRUE(guard.harness.has_log("[sync] guard: 12/12 deleted, waiting for peer intent (0 covered)")) << "first it waits";
        auto trip = guard.state.trip.get()->trip;
        EXPECT_TRUE(trip.paused);
        EXPECT_EQ(trip.count, 12u);
        EXPECT_EQ(trip.total, 12u);
        EXPECT_EQ(trip.peer, "");
        EXPECT_EQ((*guard.config.folder("orvane-captures"))["paused"], true);
        auto file = JsonObject::parse(testing::read_text(guard.harness.data() / "sync_guard_trip.json"));
        std::vector<std::string> keys;
        for (const auto& [key, value] : file.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string> { "folder", "deleted_paths", "count", "total", "peer", "unix_ms", "paused" }));
        EXPECT_TRUE(guard.raised("sync-delete-guard"));
        EXPECT_TRUE(guard.raised("sync-paused-folders"));
        EXPECT_EQ(guard.harness.main_window_raised(), 1);
        ASSERT_EQ(guard.harness.notes().size(), 1u);
        EXPECT_EQ(guard.harness.notes()[0].second,
            "12 or more files were deleted, so sync has been paused. Open the app to restore them or approve the deletion.");
        EXPECT_TRUE(guard.harness.has_stderr("[sync] DELETE GUARD (pause) 12/12 from "));

        guard.delete_files(15, "more");
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(guard.harness.notes().size(), 1u) << "nothing more is raised while a pause is pending";
    }

    TEST(DeleteGuard, ASmallBurstIsANoticeAndADeclaredWipeToo)
    {
        Guard guard;
        guard.answer_local_files(10);
        guard.start();
        guard.delete_files(3);
        ASSERT_TRUE(wait_until([&] { return guard.harness.has_stderr("[sync] DELETE GUARD (notice) 3/13 from "); }, 5s));
        EXPECT_FALSE(guard.state.notice.get()->trip.paused);
        EXPECT_TRUE(guard.raised("sync-delete-notice"));
        EXPECT_EQ(guard.harness.notes().at(0).second, "3 files were deleted by sync (from: another device). You can restore them in the app.");
        EXPECT_TRUE(guard.harness.has_stderr("[sync] DELETE GUARD (notice) 3/13 from "));
        EXPECT_FALSE(guard.state.trip.get());

        // Another device declared 8 of the next 10 as its user's own deletions.
        guard.answer_local_files(0);
        auto intents = guard.harness.data() / "sync_meta/intent";
        fs::create_directories(intents);
        auto declared = JsonObject::array();
        for (int i = 0; i < 8; ++i)
            declared.push_back(fmt::format("wiped{:02}.png", i));
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::ofstream(intents / "PEERDEV.json") << JsonObject { { "device", "PEERDEV-X" }, { "entries", { { { "paths", declared }, { "ts", now } } } } }.dump();
        std::ofstream(intents / "OWNDEVI.json") << JsonObject { { "device", "own" }, { "entries", { { { "paths", JsonObject::array({ "wiped08.png", "wiped09.png" }) }, { "ts", now } } } } }.dump();
        guard.delete_files(10, "wiped");
        ASSERT_TRUE(wait_until([&] { return guard.harness.has_log("[sync] guard: 10/10 deleted, 8 declared by peer intent -> notice (L529)"); }, 5s));
        EXPECT_FALSE(guard.state.trip.get()) << "a declared wipe is no accident; this device's own file counts for nothing";
    }

    TEST(DeleteGuard, WhatCannotBeReadOrCountedIsNeverAnEmptyFolder)
    {
        Guard guard;
        guard.delete_files(12);
        guard.start();
        // The save folder's drive goes away and comes back.
        auto away = guard.harness.root() / "away";
        fs::rename(guard.harness.captures(), away);
        std::this_thread::sleep_for(300ms);
        fs::rename(away, guard.harness.captures());
        std::this_thread::sleep_for(400ms);
        EXPECT_FALSE(guard.state.trip.get());
        EXPECT_FALSE(guard.state.notice.get()) << "the versions already there are not counted again";

        // The engine does not tell the folder's size: the burst waits.
        guard.config.answer("GET", "db/status", 500, "busy");
        guard.delete_files(10, "later");
        std::this_thread::sleep_for(600ms);
        EXPECT_FALSE(guard.state.trip.get()) << "an unknown size is no zero";
        guard.answer_local_files(90);
        ASSERT_TRUE(wait_until([&] { return guard.state.notice.get().has_value(); }, 5s));
        EXPECT_EQ(guard.state.notice.get()->trip.total, 100u);
    }

    TEST(DeleteGuard, GraceASwitchedOffGuardAndAMovedSaveFolderRaiseNothing)
    {
        Guard guard;
        guard.start();
        start_guard_grace(guard.harness.env(), guard.state, "restore");
        EXPECT_TRUE(guard.harness.has_log("[sync] guard grace 90s begin (restore)"));
        guard.delete_files(12);
        ASSERT_TRUE(wait_until([&] { return guard.harness.has_log("[sync] guard grace absorbed 12 queued deletion(s) after resume"); }, 5s));
        guard.state.grace_until_ms = 0;

        guard.harness.change_settings([](settings::AppSettings& s) { s.sync_delete_guard_enabled = false; });
        guard.delete_files(12, "off");
        std::this_thread::sleep_for(300ms);
        guard.harness.change_settings([](settings::AppSettings& s) { s.sync_delete_guard_enabled = true; });
        std::this_thread::sleep_for(400ms);

        auto moved = guard.harness.root() / "moved";
        fs::create_directories(moved / ".stversions");
        for (int i = 0; i < 12; ++i)
            std::ofstream(moved / ".stversions" / fmt::format("old{}.png", i)) << "x";
        guard.harness.change_settings([&](settings::AppSettings& s) { s.save_dir = moved; });
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(guard.state.trip.get());
        EXPECT_FALSE(guard.state.notice.get()) << "what the new folder already kept is its baseline";
        for (int i = 0; i < 12; ++i)
            std::ofstream(moved / ".stversions" / fmt::format("new{}.png", i)) << "x";
        ASSERT_TRUE(wait_until([&] { return guard.state.trip.get().has_value(); }, 5s)) << "the moved folder is the one watched";
    }

    TEST(DeleteGuard, APendingPauseComesBackAfterARestart)
    {
        Guard guard;
        GuardTrip trip { "orvane-captures", { "a.png" }, 1, 1, "", 5, true };
        write_guard_trip(guard.harness.env(), trip);
        EXPECT_EQ(read_guard_trip(guard.harness.env())->deleted_paths, trip.deleted_paths);
        guard.config.put_folder({ { "id", "orvane-captures" }, { "path", guard.harness.captures().string() }, { "paused", true } });
        guard.start();
        ASSERT_TRUE(guard.state.trip.get());
        EXPECT_TRUE(guard.raised("sync-delete-guard"));
        ASSERT_TRUE(wait_until([&] { return guard.harness.notes().size() == 1; }, 2s));
        EXPECT_EQ(guard.harness.notes()[0].first, "Sync is paused");
        EXPECT_TRUE(guard.harness.has_stderr("[sync] paused-at-startup (silent-pause guard L323): [\"orvane-captures\"]"));

        for (const char* bad : { R"({"folder":"f","deleted_paths":[],"count":0,"total":0,"peer":"","unix_ms":0})",
                 R"({"folder":"f","folder":"g","deleted_paths":[],"count":0,"total":0,"peer":"","unix_ms":0,"paused":true})",
                 R"({"folder":"f","deleted_paths":[],"count":-1,"total":0,"peer":"","unix_ms":0,"paused":true})" }) {
            std::ofstream(guard.harness.data() / "sync_guard_trip.json") << bad;
            EXPECT_FALSE(read_guard_trip(guard.harness.env())) << bad;
        }
    }

    TEST(PendingRecords, ForgettingTheTakenOneKeepsANewerOne)
    {
        SyncHarness harness;
        GuardState state;
        state.trip.put({ "orvane-captures", {}, 10, 10, "", 1, true });
        auto taken = state.trip.get();
        state.trip.put({ "orvane-captures", {}, 20, 20, "", 2, true });
        write_guard_trip(harness.env(), state.trip.get()->trip);
        forget_trip(harness.env(), state, taken->generation);
        ASSERT_TRUE(state.trip.get());
        EXPECT_EQ(state.trip.get()->trip.count, 20u);
        EXPECT_TRUE(fs::exists(harness.data() / "sync_guard_trip.json"));
        forget_trip(harness.env(), state, state.trip.get()->generation);
        EXPECT_FALSE(state.trip.get());
        EXPECT_FALSE(fs::exists(harness.data() / "sync_guard_trip.json"));
    }

    TEST(GuardRestore, CopiesNamedAndRecentVersionsBackOnceResumesAndKeepsTheVersions)
    {
        Guard guard;
        auto versions = guard.harness.captures() / ".stversions";
        fs::create_directories(versions / "2024");
        std::ofstream(versions / "2024/named.png") << "named";
        std::ofstream(versions / "recent.jpg") << "recent";
        std::ofstream(versions / "old.png") << "old";
        std::ofstream(versions / "named.txt") << "text";
        timespec old_time[2] = { { 1000, 0 }, { 1000, 0 } };
        ::utimensat(AT_FDCWD, (versions / "old.png").c_str(), old_time, 0);
        ::utimensat(AT_FDCWD, (versions / "named.txt").c_str(), old_time, 0);
        guard.config.put_folder({ { "id", "orvane-captures" }, { "path", guard.harness.captures().string() }, { "paused", true } });
        guard.config.answer("POST", "db/override", 200, "");
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        GuardTrip trip { "orvane-captures", { "2024/named.png", "named.txt", "recent.jpg" }, 3, 3, "", std::uint64_t(now), true };

        EngineCall call { guard.harness.env(), guard.rest, guard.config.conn() };
        auto restored = restore_from_versions(call, guard.state, trip);
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(*restored, 3u) << "a named file of another type comes back; a found one named too counts once";
        EXPECT_TRUE(fs::exists(guard.harness.captures() / "2024/named.png"));
        EXPECT_TRUE(fs::exists(guard.harness.captures() / "named.txt"));
        EXPECT_FALSE(fs::exists(guard.harness.captures() / "old.png")) << "older than the event and not named";
        EXPECT_TRUE(fs::exists(versions / "recent.jpg"));
        EXPECT_EQ((*guard.config.folder("orvane-captures"))["paused"], false);
        EXPECT_GT(guard.state.grace_until_ms.load(), 0u);
        EXPECT_TRUE(guard.raised("sync-paused-folders"));
        EXPECT_EQ(guard.config.engine().calls("POST", "db/override?folder=orvane-captures").size(), 1u);
        EXPECT_TRUE(guard.harness.has_log("[sync] guard restore -> 3/3 file(s), folder resumed=true"));

        guard.config.answer("GET", "config/folders/orvane-captures", 200, "not json");
        EXPECT_EQ(restore_from_versions(call, guard.state, trip).error(), "Could not read the sync folder path");
    }

}
}
