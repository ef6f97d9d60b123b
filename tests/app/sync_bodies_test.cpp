#include "app/module_bodies_support.h"
#include "library/face.h"

#include <gtest/gtest.h>

#include <ctime>

namespace orvane::app {
namespace {

    using testing::BodiesOf;
    using testing::ModuleCalls;

    TEST(SyncBodies, PhoneLinkIsUnavailableAndEveryChangeRefusedAfterItsArguments)
    {
        ModuleCalls calls(BodiesOf::library_and_sync);
        EXPECT_EQ(calls.harness->call("mobile_link_status"),
            R"({"available":false,"enabled":false,"running":false,"port":0,"pc_name":"","addresses":[],)"
            R"("fingerprint":"","devices":[],"error":null,"outbox":0})");
        const std::string refusal = "この版ではスマホ連携を使えません";
        struct Case {
            const char* command;
            const char* args;
        };
        for (auto c : { Case { "mobile_link_set_enabled", R"({"enabled":true})" }, Case { "mobile_link_start_pairing", "{}" },
                 Case { "mobile_link_unpair", R"({"deviceId":"p"})" }, Case { "mobile_link_queue", R"({"paths":[]})" },
                 Case { "mobile_link_outbox", "{}" }, Case { "mobile_link_outbox_clear", "{}" } })
            EXPECT_EQ(calls.harness->error(c.command, c.args), refusal) << c.command << ", in the English interface too";
        EXPECT_EQ(calls.harness->error("mobile_link_unpair", "{}"),
            "invalid args `deviceId` for command `mobile_link_unpair`: command mobile_link_unpair missing required key deviceId");
        EXPECT_EQ(calls.harness->error("mobile_link_set_enabled", R"({"enabled":1})").find("invalid args `enabled`"), 0u);
    }

    TEST(SyncBodies, PairingRefusesBlankAndMalformedIdsFirstAndNeedsAnEngine)
    {
        ModuleCalls calls(BodiesOf::library_and_sync);
        EXPECT_EQ(calls.harness->error("sync_add_device", R"({"deviceId":" \u3000 ","name":""})"), "Enter a device ID");
        EXPECT_EQ(calls.harness->error("sync_remove_device", R"({"deviceId":""})"), "Device ID is empty");
        EXPECT_EQ(calls.harness->error("sync_remove_device", R"({"deviceId":"A/B"})"), "Invalid device ID");
        EXPECT_EQ(calls.harness->error("sync_add_device", R"({"deviceId":"ABC","name":""})"),
            "Invalid device ID: it has 56 letters A-Z and digits 2-7, in eight groups of seven joined by hyphens")
            << "checked before the engine is needed";
        EXPECT_EQ(calls.harness->error("sync_add_device",
                      R"({"deviceId":"2OQR26E-2GB5GRF-FTXABUL-3FL6MJX-YIFBXFA-7LDXN5S-7RP3F7V-XN3E5AN","name":""})"),
            "The sync engine has not started yet. Wait a few seconds and try again.");
        EXPECT_EQ(calls.harness->error("sync_device_qr"), "The sync engine has not started yet. Wait a few seconds and try again.");
        EXPECT_EQ(calls.harness->error("sync_open_ui"), "The sync engine has not started yet. Wait a few seconds and try again.")
            << "no window for an engine that does not run";
        EXPECT_EQ(calls.harness->call("sync_peers"),
            R"({"peers":[],"pending":[],"folder_path":null,"folder_id":null,"folder_label":null})");
    }

    TEST(SyncBodies, GuardCommandsWithNothingPending)
    {
        ModuleCalls calls(BodiesOf::library_and_sync);
        EXPECT_EQ(calls.harness->call("sync_guard_get"), "null");
        EXPECT_EQ(calls.harness->call("sync_notice_get"), "null");
        EXPECT_EQ(calls.harness->error("sync_guard_accept"), "There is no deletion event to act on");
        EXPECT_EQ(calls.harness->error("sync_guard_restore"), "There is no deletion event to restore");
        EXPECT_EQ(calls.harness->error("sync_notice_restore"), "There is no deletion event to restore");
        EXPECT_EQ(calls.harness->call("sync_guard_dismiss"), "null");
        EXPECT_EQ(calls.harness->call("sync_notice_dismiss"), "null");
        EXPECT_EQ(calls.harness->call("sync_paused_status"), "[]") << "sync is off";
        EXPECT_EQ(calls.harness->error("sync_resume_folders"), "The sync engine has not started yet. Wait a few seconds and try again.");
        EXPECT_EQ(calls.harness->call("list_deleted"), "[]");
    }

    TEST(SyncBodies, StatusWithoutAnEngineProgramSaysNotInstalledAndNotRunning)
    {
        ModuleCalls calls(BodiesOf::library_and_sync);
        EXPECT_EQ(calls.harness->call("sync_status"),
            R"({"installed":false,"enabled":false,"running":false,"my_id":null,"version":null,"error":null})");
    }


    // The sync's module gives the library its name-in-use check: a new
    // capture whose running number names a version the engine keeps of a
    // replaced file is noted in the diagnostics, and still saved so.
    TEST(SyncBodies, ACaptureNamedLikeAKeptVersionIsNotedAndStillSavedUnderThatName)
    {
        ModuleCalls calls(BodiesOf::library_and_sync);
        const auto folder = calls.save_dir();
        calls.write(folder / ".stversions" / "shot-01.png", "old");
        std::tm noon {};
        noon.tm_year = 2024 - 1900;
        noon.tm_mday = 6;
        noon.tm_hour = 12;
        auto claim = [&] {
            return library::claim_capture_file(folder, library::pattern_names(folder, "png", "shot-%n", noon), "new");
        };

        auto claimed = claim();
        ASSERT_TRUE(claimed) << claimed.error();
        EXPECT_EQ(claimed->path.filename(), "shot-01.png") << "the note changes no choice";
        const std::string note = "[name] reuse of a name present in .stversions: ";
        EXPECT_NE(calls.logs.read(base::geom_log_file).find(note + (folder / "shot-01.png").string()), std::string::npos);

        auto second = claim();
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->path.filename(), "shot-02.png");
        EXPECT_EQ(calls.logs.read(base::geom_log_file).find("shot-02.png"), std::string::npos) << "no kept version: no note";
    }

}
}
