#include "players/player_status.h"

#include "players/player_protocols.h"
#include "players/player_support.h"
#include "files.h"
#include "needs.h"
#include "ocr/translate_support.h"
#include "platform/fakes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace orvane::players {
namespace {

    using namespace std::chrono_literals;
    using ocr::testing::StandInService;

    // No player anywhere: the MPC page and the VLC port are closed ports of
    // the test's, the socket a path nobody serves.
    struct Links {
        testing::ScratchFolder root;
        std::unique_ptr<platform::HttpClient> http = platform::make_linux_http_client();
        bool configured = false;
        PlayerLinks links;
        Links()
        {
            links.http = http.get();
            links.mpc_url = fmt::format("http://127.0.0.1:{}/variables.html", orvane::testing::free_loopback_port());
            links.mpv_socket = root.path() / "mpvsocket";
            links.mpv_ipc_configured = [this] { return configured; };
            links.vlc_port = std::uint16_t(orvane::testing::free_loopback_port());
        }
    };

    TEST(PlayerStatus, NothingRunning)
    {
        Links l;
        EXPECT_EQ(smart_rename_status(l.links), (PlayerLinkReport { "unreachable", "not_configured", "no_password" }));
        l.configured = true;
        EXPECT_EQ(smart_rename_status(l.links).mpv, "configured");
        auto said = smart_rename_diagnose(l.links, true);
        EXPECT_TRUE(said.mpc.starts_with("Connection failed (Web Interface off / player not running): ")) << said.mpc;
        EXPECT_TRUE(said.mpv.starts_with("Pipe not connected: ")) << said.mpv;
        EXPECT_TRUE(said.mpv.ends_with(" / mpv.conf=configured (restart the player, or its executable name / config differs)"))
            << said.mpv;
        EXPECT_EQ(said.vlc, "No password set");
        l.links.vlc_password = "pw";
        EXPECT_EQ(smart_rename_status(l.links).vlc, "unreachable");
        EXPECT_TRUE(smart_rename_diagnose(l.links, false).vlc.starts_with("接続失敗(http未有効/VLC未起動/vlcrcが上書きされた): "));
    }

    TEST(PlayerStatus, PagesThatAnswer)
    {
        Links l;
        StandInService mpc, vlc;
        l.links.mpc_url = mpc.base() + "/variables.html";
        l.links.vlc_port = std::uint16_t(std::stoi(vlc.base().substr(vlc.base().rfind(':') + 1)));
        l.links.vlc_password = "pw";

        mpc.answer(200, R"(<p id="position">83000</p>)");
        vlc.answer(200, "<root><time>84</time></root>");
        EXPECT_EQ(smart_rename_status(l.links).mpc, "ok");
        EXPECT_EQ(smart_rename_status(l.links).vlc, "ok");
        auto said = smart_rename_diagnose(l.links, true);
        EXPECT_EQ(said.mpc, "OK: position=83s");
        EXPECT_EQ(said.vlc, "OK: time=84s");
        auto seen = vlc.seen().back();
        EXPECT_EQ(seen.target, "/requests/status.xml");
        EXPECT_EQ(seen.headers["authorization"], "Basic OnB3");

        // A page without a position is quoted, at most 160 characters of it.
        std::string page = "<html>" + std::string(300, 'x') + "</html>";
        mpc.answer(200, page);
        vlc.answer(401, "<html>Unauthorized</html>");
        said = smart_rename_diagnose(l.links, true);
        EXPECT_EQ(said.mpc, "HTTP responded but the position could not be parsed. First 160 chars: " + page.substr(0, 160));
        EXPECT_EQ(said.vlc, "HTTP 401 (401 = password mismatch / vlcrc not applied)");
        EXPECT_EQ(smart_rename_status(l.links).vlc, "unreachable");
        mpc.answer(404, "");
        EXPECT_EQ(smart_rename_diagnose(l.links, true).mpc, "HTTP 404");
        EXPECT_EQ(smart_rename_status(l.links).mpc, "unreachable");
        vlc.answer(200, "<root><state>stopped</state></root>");
        EXPECT_EQ(smart_rename_diagnose(l.links, true).vlc,
            "HTTP 200 but no <time> (stopped?). First 160 chars: <root><state>stopped</state></root>");
    }

    TEST(PlayerStatus, RealMpvIdleAndPlaying)
    {
        ASSERT_TRUE(orvane::testing::tool_available("mpv"));
        ASSERT_TRUE(orvane::testing::tool_available("ffmpeg"));
        Links l;
        l.configured = true;
        {
            orvane::testing::PlayerProcess idle(orvane::testing::mpv_command(l.links.mpv_socket, {}, 0, { "--no-config" }), {});
            ASSERT_TRUE(orvane::testing::wait_for_socket(l.links.mpv_socket, 10s));
            EXPECT_EQ(smart_rename_status(l.links).mpv, "configured");
            EXPECT_EQ(smart_rename_diagnose(l.links, true).mpv,
                "Pipe connected but time-pos is unavailable (check that a video is playing) / mpv.conf=configured");
        }
        std::filesystem::remove(l.links.mpv_socket);
        auto clip = l.root.path() / "movie.mkv";
        ASSERT_TRUE(orvane::testing::make_clip(clip));
        orvane::testing::PlayerProcess playing(
            orvane::testing::mpv_command(l.links.mpv_socket, clip, 83, { "--no-config" }), {});
        ASSERT_TRUE(orvane::testing::wait_for_socket(l.links.mpv_socket, 10s));
        std::string status;
        for (int i = 0; i < 100 && status != "ok"; ++i)
            status = smart_rename_status(l.links).mpv;
        EXPECT_EQ(status, "ok");
        l.configured = false;
        EXPECT_EQ(smart_rename_diagnose(l.links, true).mpv,
            "OK: pipe responded, time-pos=83s / mpv.conf=not configured (another config may be in use)");
    }

    // Real VLC reads the vlcrc the set-up writes (on a port of the test's)
    // and answers with that password; what the status page gives equals
    // what VLC reports of itself in its JSON status.
    TEST(PlayerStatus, RealVlcTakesTheSetUp)
    {
        ASSERT_TRUE(orvane::testing::tool_available("cvlc"));
        ASSERT_TRUE(orvane::testing::tool_available("ffmpeg"));
        testing::ScratchFolder root;
        auto home = root.path() / "vlc-home";
        auto clip = home / "Trip" / "movie.mkv";
        ASSERT_TRUE(orvane::testing::make_clip(clip));
        PlayerPlaces places { home / ".config", root.path() / "s" };
        ocr::testing::MemoryCredentialStore store;
        VlcSetupSeams seams { .store = &store, .settings = [] { return settings::AppSettings {}; }, .store_port = {} };
        ASSERT_TRUE(enable_vlc_http(places, seams, true));
        int port = orvane::testing::free_loopback_port();
        auto text = orvane::testing::read_file(*places.vlcrc());
        orvane::testing::write_file(*places.vlcrc(), set_ini_key(text, "core", "http-port", std::to_string(port)));
        orvane::testing::hand_to_vlc_user(home);

        orvane::testing::PlayerProcess vlc(orvane::testing::vlc_command(clip, 83, {}),
            { "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string() });
        ASSERT_TRUE(vlc.started());
        ASSERT_TRUE(orvane::testing::wait_for_port(port, 15s));

        auto http = platform::make_linux_http_client();
        std::string password = vlc_password({}, &store);
        std::string auth = vlc_authorization(password);
        auto base = fmt::format("http://127.0.0.1:{}/requests/", port);
        // Playing from its start time, then paused where it is.
        for (int i = 0; i < 100; ++i) {
            auto page = player_page(*http, base + "status.xml", 500ms, auth);
            if (page && vlc_time_secs(*page).value_or(0) >= 83)
                break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(player_page(*http, base + "status.xml?command=pl_forcepause", 500ms, auth));
        nlohmann::json itself;
        for (int i = 0; i < 50; ++i) {
            itself = nlohmann::json::parse(player_page(*http, base + "status.json", 500ms, auth).value_or("{}"), nullptr, false);
            if (itself.value("state", "") == "paused")
                break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(itself.value("state", ""), "paused");
        auto page = player_page(*http, base + "status.xml", 500ms, auth);
        ASSERT_TRUE(page);
        EXPECT_EQ(vlc_time_secs(*page), std::optional<std::uint64_t>(itself["time"].get<std::uint64_t>()));
        EXPECT_GE(vlc_time_secs(*page).value_or(0), 83u);
        EXPECT_EQ(vlc_page_file_name(*page), std::optional<std::string>("movie.mkv"));

        PlayerLinks links { .http = http.get(), .mpc_url = {}, .mpv_socket = root.path() / "none",
            .mpv_ipc_configured = {}, .vlc_password = password, .vlc_port = std::uint16_t(port) };
        EXPECT_EQ(smart_rename_status(links).vlc, "ok");
        EXPECT_EQ(smart_rename_diagnose(links, true).vlc, fmt::format("OK: time={}s", itself["time"].get<std::uint64_t>()));
        links.vlc_password = "wrong";
        EXPECT_EQ(smart_rename_status(links).vlc, "unreachable");
        EXPECT_EQ(smart_rename_diagnose(links, true).vlc, "HTTP 401 (401 = password mismatch / vlcrc not applied)");
    }

}
}
