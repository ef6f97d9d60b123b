// Pairing against a stand-in of the engine's configuration: the listing,
// adding (with the captures and clipboard folders), removing, the typed
// IDs' checks, and this device's QR code read back by a scanner.

#include "sync/devices.h"

#include "needs.h"
#include "sync/sync_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace orvane::sync {
namespace {

    using testing::ConfigStandIn;
    using testing::SyncHarness;

    struct DeviceRig {
        SyncHarness harness;
        ConfigStandIn config;
        SyncRest rest { *harness.env().http };
        EngineCall call() { return { harness.env(), rest, config.conn() }; }
    };

    TEST(SyncDevices, PeersLeaveThisDeviceOutAndPendingOnesComeSorted)
    {
        DeviceRig rig;
        rig.config.put_devices(JsonObject::parse(R"([{"deviceID":")" + std::string(ConfigStandIn::own_id)
            + R"(","name":"me"},{"deviceID":"BBB","name":""},{"deviceID":"AAA","name":"laptop"},{"deviceID":""},{"name":"x"}])"));
        rig.config.answer("GET", "system/connections", 200, R"({"connections":{"AAA":{"connected":true},"BBB":{"connected":"yes"}}})");
        rig.config.answer("GET", "cluster/pending/devices", 200, R"({"ZZZ":{"name":"phone","address":"10.0.0.2"},"AAA":{}})");
        rig.config.put_folder({ { "path", "/pics" }, { "label", "Orvane" }, { "id", "orvane-captures" } });
        auto peers = list_sync_peers(rig.call());
        ASSERT_EQ(peers.peers.size(), 2u);
        EXPECT_EQ(peers.peers[0].device_id, "BBB");
        EXPECT_EQ(peers.peers[0].name, "BBB") << "an unnamed peer under its ID";
        EXPECT_FALSE(peers.peers[0].connected);
        EXPECT_EQ(peers.peers[1].name, "laptop");
        EXPECT_TRUE(peers.peers[1].connected);
        ASSERT_EQ(peers.pending.size(), 2u);
        EXPECT_EQ(peers.pending[0].device_id, "AAA") << "a configured device asking again is listed too";
        EXPECT_EQ(peers.pending[0].name, "");
        EXPECT_EQ(peers.pending[1].address, "10.0.0.2");
        EXPECT_EQ(peers.folder_path, "/pics");
        EXPECT_EQ(peers.folder_label, "Orvane");

        rig.config.put_folder({ { "id", "orvane-captures" } });
        auto idless = list_sync_peers(rig.call());
        EXPECT_EQ(idless.folder_path, std::nullopt);
        EXPECT_EQ(idless.folder_label, std::nullopt);
        EXPECT_EQ(idless.folder_id, "orvane-captures");
    }

    // Two IDs as the engine makes them.
    constexpr const char* peer1 = "2OQR26E-2GB5GRF-FTXABUL-3FL6MJX-YIFBXFA-7LDXN5S-7RP3F7V-XN3E5AN";
    constexpr const char* peer2 = "5UASZHF-UO4IWYM-ZHEDZWT-LFZ2F5H-3VAN7B6-MMPY7PZ-GPQWLSO-LGWFPAV";

    TEST(SyncDevices, ATypedIdIsTakenInTheEnginesFormOrRefusedWithWhatIsWrong)
    {
        DeviceRig rig;
        const std::string form = "Invalid device ID: it has 56 letters A-Z and digits 2-7, in eight groups of seven joined by hyphens";
        const std::string mistyped = "Invalid device ID: a character is mistyped; compare it with the ID the other device shows";
        struct Case {
            std::string typed, answer;
        } cases[] = {
            { "  2oqr26e-2gb5grf-ftxabul-3fl6mjx-yifbxfa-7ldxn5s-7rp3f7v-xn3e5an\u3000", peer1 },
            { "2OQR26E2GB5GRFFTXABUL3FL6MJXYIFBXFA7LDXN5S7RP3F7VXN3E5AN", peer1 },
            { "20QR26E-2GB5GRF-FTXABUL-3FL6MJX-YIFBXFA-7LDXN5S-7RP3F7V-XN3E5AN", peer1 }, // 0 typed for O
            { "2OQR26E2GB5GRFTXABUL3FL6MJYIFBXFA7LDXN57RP3F7VXN3E5A", peer1 }, // the older form without checks
            { "2OQR26E-2GB5GRF-FTXABUL-3FL6MJX-YIFBXFA-7LDXN5S-7RP3F7V-XN3E5AM", mistyped },
            { "2OQR26E-2GB5GRF-FTXABUL-3FL6MJX-YIFBXFA-7LDXN5S-7RP3F7V-XN3E5A", form },
            { "2OQR26E", form },
            { "2OQR26E-2GB5GRF-FTXABUL-3FL6MJX-YIFBXFA-7LDXN5S-7RP3F7V-XN3E5AN-AAAAAAA", form },
            { "9OQR26E-2GB5GRF-FTXABUL-3FL6MJX-YIFBXFA-7LDXN5S-7RP3F7V-XN3E5AN", form }, // 9 is no base-32 digit
            { "2OQR26E/2GB5GRF", "Invalid device ID" },
        };
        for (const auto& [typed, answer] : cases) {
            auto id = typed_device_id(rig.harness.env(), typed);
            EXPECT_EQ(id ? *id : id.error(), answer) << typed;
        }
        rig.harness.set_english(false);
        EXPECT_EQ(typed_device_id(rig.harness.env(), "2OQR26E").error(),
            "デバイスIDが正しくありません（A〜Z と 2〜7 の56文字で、7文字ずつ8組をハイフンでつないだ形です）");
        EXPECT_TRUE(rig.config.engine().calls().empty());
    }

    TEST(SyncDevices, AddingRegistersOnceAndSharesTheCapturesFolderAndTheClipboardFolderWhenOn)
    {
        DeviceRig rig;
        auto id = typed_device_id(rig.harness.env(), std::string(" ") + peer1);
        ASSERT_TRUE(id);
        ASSERT_TRUE(add_sync_device(rig.call(), *id, "   "));
        EXPECT_EQ(rig.config.devices(), JsonObject::parse(R"([{"deviceID":")" + std::string(peer1) + R"(","name":"device"}])"));
        EXPECT_TRUE(device_list_contains((*rig.config.folder("orvane-captures"))["devices"], peer1));
        EXPECT_FALSE(rig.config.folder("orvane-clipboard")) << "clipboard sync is off";

        rig.harness.change_settings([](settings::AppSettings& s) { s.clipboard_sync_enabled = true; });
        ASSERT_TRUE(add_sync_device(rig.call(), peer1, "again"));
        EXPECT_EQ(rig.config.devices().size(), 1u) << "a known device is not registered twice";
        EXPECT_EQ((*rig.config.folder("orvane-captures"))["devices"].size(), 2u) << "nor added to the folder twice";
        EXPECT_TRUE(device_list_contains((*rig.config.folder("orvane-clipboard"))["devices"], peer1));

        rig.config.answer("PUT", "config/folders/orvane-clipboard", 500, "\"disk full\"");
        ASSERT_TRUE(add_sync_device(rig.call(), peer2, "")) << "a clipboard folder that fails does not fail the pairing";
        EXPECT_TRUE(rig.harness.has_stderr("[sync] clipboard folder not shared with the new device: disk full"));
    }

    TEST(SyncDevices, AnIdThatCouldNameAnotherPathIsRefusedBeforeAnyRequest)
    {
        DeviceRig rig;
        for (const char* typed : { "ABC/../../system/shutdown", "A?B", "A B", "A\nB", "A%2F" })
            EXPECT_EQ(normalise_device_id(rig.harness.env(), typed).error(), "Invalid device ID") << typed;
        EXPECT_TRUE(rig.config.engine().calls().empty());
    }

    TEST(SyncDevices, RemovingDeletesTheDeviceAndTheEnginesRefusalsComeAfterALeadInTheLanguage)
    {
        DeviceRig rig;
        rig.config.put_devices(JsonObject::parse(R"([{"deviceID":"AAA"}])"));
        ASSERT_TRUE(remove_sync_device(rig.call(), "AAA"));
        EXPECT_TRUE(rig.config.devices().empty());
        EXPECT_EQ(remove_sync_device(rig.call(), "AAA").error(), "The sync engine refused: HTTP 404");
        rig.harness.set_english(false);
        EXPECT_EQ(remove_sync_device(rig.call(), "AAA").error(), "同期エンジンが受け付けませんでした: HTTP 404");
        rig.config.answer("POST", "config/devices", 400, "\"device is this device\"\n");
        EXPECT_EQ(add_sync_device(rig.call(), peer1, "").error(), "同期エンジンが受け付けませんでした: device is this device");
    }

    TEST(SyncDeviceQr, TheSvgReadsBackAsTheIdAndIsAtLeast180PixelsOfBlackOnWhite)
    {
        ASSERT_TRUE(testing::tool_available("zbarimg"));
        ASSERT_TRUE(testing::tool_available("rsvg-convert"));
        const std::string id = "MFZWI3D-BONSGYC-YLTMRWG-C43ENR5-QXGZDMM-FZWI3DP-BONSGYY-LTMRWAD";
        auto svg = qr_svg(id);
        ASSERT_TRUE(svg) << svg.error();
        EXPECT_NE(svg->find("fill=\"#ffffff\""), std::string::npos);
        EXPECT_NE(svg->find("fill=\"#000000\""), std::string::npos);
        int width = std::stoi(svg->substr(svg->find("width=\"") + 7));
        EXPECT_GE(width, 180);

        testing::ScratchFolder folder;
        std::ofstream(folder.path() / "qr.svg") << *svg;
        auto png = folder.path() / "qr.png";
        ASSERT_EQ(std::system(("rsvg-convert -o " + png.string() + " " + (folder.path() / "qr.svg").string()).c_str()), 0);
        FILE* scan = ::popen(("zbarimg --quiet --raw " + png.string()).c_str(), "r");
        ASSERT_NE(scan, nullptr);
        char line[256] = {};
        std::string read = std::fgets(line, sizeof line, scan) ? line : "";
        ::pclose(scan);
        EXPECT_EQ(read, id + "\n");
    }

}
}
