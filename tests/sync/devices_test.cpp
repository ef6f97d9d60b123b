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

    TEST(SyncDevices, AddingRegistersOnceAndSharesTheCapturesFolderAndTheClipboardFolderWhenOn)
    {
        DeviceRig rig;
        auto id = normalise_device_id(rig.harness.env(), "  peer1-abc\u3000");
        ASSERT_TRUE(id);
        EXPECT_EQ(*id, "PEER1-ABC");
        ASSERT_TRUE(add_sync_device(rig.call(), *id, "   "));
        EXPECT_EQ(rig.config.devices(), JsonObject::parse(R"([{"deviceID":"PEER1-ABC","name":"device"}])"));
        EXPECT_TRUE(device_list_contains((*rig.config.folder("orvane-captures"))["devices"], "PEER1-ABC"));
        EXPECT_FALSE(rig.config.folder("orvane-clipboard")) << "clipboard sync is off";

        rig.harness.change_settings([](settings::AppSettings& s) { s.clipboard_sync_enabled = true; });
        ASSERT_TRUE(add_sync_device(rig.call(), "PEER1-ABC", "again"));
        EXPECT_EQ(rig.config.devices().size(), 1u) << "a known device is not registered twice";
        EXPECT_EQ((*rig.config.folder("orvane-captures"))["devices"].size(), 2u) << "nor added to the folder twice";
        EXPECT_TRUE(device_list_contains((*rig.config.folder("orvane-clipboard"))["devices"], "PEER1-ABC"));

        rig.config.answer("PUT", "config/folders/orvane-clipboard", 500, "\"disk full\"");
        ASSERT_TRUE(add_sync_device(rig.call(), "PEER2", "")) << "a clipboard folder that fails does not fail the pairing";
        EXPECT_TRUE(rig.harness.has_stderr("[sync] clipboard folder not shared with the new device: disk full"));
    }

    TEST(SyncDevices, AnIdThatCouldNameAnotherPathIsRefusedBeforeAnyRequest)
    {
        DeviceRig rig;
        for (const char* typed : { "ABC/../../system/shutdown", "A?B", "A B", "A\nB", "A%2F" })
            EXPECT_EQ(normalise_device_id(rig.harness.env(), typed).error(), "Invalid device ID") << typed;
        EXPECT_TRUE(rig.config.engine().calls().empty());
    }

    TEST(SyncDevices, RemovingDeletesTheDeviceAndAnswersTheEnginesRefusal)
    {
        DeviceRig rig;
        rig.config.put_devices(JsonObject::parse(R"([{"deviceID":"AAA"}])"));
        ASSERT_TRUE(remove_sync_device(rig.call(), "AAA"));
        EXPECT_TRUE(rig.config.devices().empty());
        EXPECT_EQ(remove_sync_device(rig.call(), "AAA").error(), "HTTP 404");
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
