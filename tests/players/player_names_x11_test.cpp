// Captures of mpv and VLC windows in the real program under a window
// manager, named through the players' own query protocols after the
// settings view's set-up: the program writes the player's configuration,
// the real player starts on it and shows its window in front, and a
// full-screen capture is saved under the playing file's name and position.
// Neither player publishes a playback session here, so the protocols are
// the only source of the name. Each case has a bus and secret store of its
// own, where the VLC password is looked up.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "library/capture_naming.h"
#include "players/player_protocols.h"
#include "players/player_setup.h"
#include "players/player_support.h"
#include "capture/program_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/fakes.h"
#include "platform/http_client.h"
#include "platform/secret_service.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvane::players {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    using testing::poll;

    std::string read_text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string body_of(const std::string& answer) { return answer.substr(answer.find(' ') + 1); }

    // One player's word in smart_rename_status; the whole answer when it has none.
    std::string status_of(const testing::Program& program, const char* player)
    {
        auto answer = program.call("smart_rename_status", "{}");
        auto record = nlohmann::json::parse(body_of(answer), nullptr, false);
        return answer.starts_with("200 ") && record.contains(player) ? record[player].get<std::string>() : answer;
    }

    // What a shell command printed on its first line; empty when it failed.
    std::string first_line_of(const std::string& command)
    {
        FILE* out = popen(command.c_str(), "r");
        if (!out)
            return {};
        char line[512] = {};
        bool read = std::fgets(line, sizeof line, out) != nullptr;
        int status = pclose(out);
        std::string text = read && status == 0 ? line : "";
        text.erase(text.find_last_not_of("\r\n") + 1);
        return text;
    }

    struct PlayerDesk {
        testing::XServer server { 800, 600, {}, true };
        testing::ScratchFolder home;
        // The clip's file and folder name the capture.
        fs::path clip = home.path() / "media" / "Trip" / "movie.mkv";

        fs::path data() const { return home.path() / "data" / "com.quenlow.orvane"; }
        fs::path shots() const { return home.path() / "shots"; }
        fs::path config() const { return home.path() / "config"; }
        void write_settings()
        {
            nlohmann::json record { { "save_dir", shots().string() }, { "image_format", "png" },
                { "language", "en" }, { "smart_rename_enabled", true },
                { "smart_rename_source", "filename_position" }, { "feedback_sound", false },
                { "auto_clipboard", false } };
            fs::create_directories(data());
            std::ofstream(data() / "settings.json") << record.dump();
        }
        // The one capture saved, once it is there.
        std::optional<std::string> saved_name() const
        {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(shots(), error)) {
                auto name = entry.path().filename().string();
                if (!name.starts_with(".") && name.ends_with(".png"))
                    return name;
            }
            return std::nullopt;
        }
        // Puts the window titled `title` in front and waits until the server
        // says it is the active one.
        bool bring_to_front(const std::string& title) const
        {
            auto on_display = "DISPLAY=" + server.name() + " timeout 20 xdotool ";
            auto active = [&] { return first_line_of(on_display + "getactivewindow getwindowname 2>/dev/null") == title; };
            if (!poll([&] {
                    return !first_line_of(on_display + "search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
                }, 30s))
                return false;
            std::system((on_display + "search --onlyvisible --name '^" + title + "$' windowactivate --sync >/dev/null 2>&1")
                            .c_str());
            return poll(active, 10s);
        }
    };

    // A full-screen capture with the player in front; the name it was saved under.
    std::optional<std::string> capture_in_front(testing::Program& program, const PlayerDesk& desk, const std::string& title)
    {
        EXPECT_TRUE(desk.bring_to_front(title)) << "the player's window \"" << title << "\" did not come to the front";
        // The program follows the change of foreground as the desktop reports it.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null") << program.errors();
        poll([&] { return desk.saved_name().has_value(); }, 20s);
        return desk.saved_name();
    }

    // A desk with the clip, the settings of a user who named captures after
    // the player, a bus and secret store of its own, and the program on it.
    class PlayerNamesX11 : public ::testing::Test {
    protected:
        void start(const char* player)
        {
            for (auto tool : { "Xvfb", "openbox", "xdotool", "ffmpeg", "dbus-daemon", "gnome-keyring-daemon", player })
                ASSERT_TRUE(testing::tool_available(tool));
            ASSERT_TRUE(secrets.ok()) << "dbus-daemon and gnome-keyring-daemon are needed";
            ASSERT_TRUE(desk.server.ok()) << desk.server.error();
            ASSERT_TRUE(testing::make_clip(desk.clip));
            desk.write_settings();
            program = std::make_unique<testing::Program>(desk.server.name(), desk.home.path());
            ASSERT_TRUE(testing::started(*program));
        }

        testing::PrivateSecretService secrets;
        PlayerDesk desk;
        std::unique_ptr<testing::Program> program;
    };

    TEST_F(PlayerNamesX11, AnMpvWindowIsNamedThroughTheIpcTheSetUpConfigured)
    {
        ASSERT_NO_FATAL_FAILURE(start("mpv"));
        auto& program = *this->program;

        // The settings view's button, then the line in mpv's own file.
        EXPECT_EQ(program.call("enable_mpv_ipc", "{}"), R"(200 "MPV is configured. Restart MPV to apply it.")");
        auto socket = desk.home.path() / "run" / "orvane-mpvsocket";
        EXPECT_NE(read_text(desk.config() / "mpv" / "mpv.conf").find("input-ipc-server=" + socket.string() + "\n"),
            std::string::npos);
        EXPECT_EQ(status_of(program, "mpv"), "configured");
        EXPECT_EQ(status_of(program, "vlc"), "no_password");

        // mpv reads that file from its config folder: no IPC option of the test's.
        testing::PlayerProcess mpv({ "mpv", "--vo=x11", "--ao=null", "--no-terminal", "--pause", "--start=73",
                                       "--geometry=320x240+40+40", desk.clip.string() },
            { "HOME=" + desk.home.path().string(), "XDG_CONFIG_HOME=" + desk.config().string(),
                "DISPLAY=" + desk.server.name() });
        ASSERT_TRUE(mpv.started());
        ASSERT_TRUE(testing::wait_for_socket(socket, 20s)) << "mpv did not serve the IPC the set-up configured";
        // Until mpv has opened the clip it answers without a position.
        EXPECT_TRUE(poll([&] { return status_of(program, "mpv") == "ok"; }, 20s)) << status_of(program, "mpv");
        auto diagnosis = program.call("smart_rename_diagnose", "{}");
        EXPECT_NE(diagnosis.find(R"("mpv":"OK: pipe responded, time-pos=73s / mpv.conf=configured")"), std::string::npos)
            << diagnosis;

        // 73 seconds in: "113".
        EXPECT_EQ(capture_in_front(program, desk, "movie.mkv - mpv"), std::optional<std::string>("movie_113.png"))
            << program.errors();
        EXPECT_EQ(program.quit(30s), 0) << program.errors();
    }

    // VLC's password is generated into the secret store; VLC reads the vlcrc
    // the set-up wrote (moved to a port of the test's, in a home VLC's user
    // may read) and the capture is named after the position VLC reports.
    TEST_F(PlayerNamesX11, AVlcWindowIsNamedThroughTheHttpInterfaceTheSetUpEnabled)
    {
        ASSERT_NO_FATAL_FAILURE(start("vlc"));
        auto& program = *this->program;

        auto enabled = program.call("enable_vlc_http", "{}");
        ASSERT_TRUE(enabled.starts_with("200 \"VLC is configured")) << enabled;
        auto vlcrc = read_text(desk.config() / "vlc" / "vlcrc");
        auto at = vlcrc.find("\nhttp-password=");
        ASSERT_NE(at, std::string::npos) << vlcrc;
        std::string password = vlcrc.substr(at + 15, vlcrc.find('\n', at + 1) - at - 15);
        EXPECT_EQ(password.size(), 16u);
        // The password stays out of the settings record and its file.
        auto record = nlohmann::json::parse(body_of(program.call("get_settings", "{}")));
        EXPECT_EQ(record["vlc_http_password"], "");
        EXPECT_EQ(record["vlc_http_port"], 8080);
        EXPECT_EQ(read_text(desk.data() / "settings.json").find(password), std::string::npos);
        EXPECT_EQ(status_of(program, "mpv"), "not_configured");
        EXPECT_NE(status_of(program, "vlc"), "no_password");

        int port = testing::free_loopback_port();
        record["vlc_http_port"] = port;
        ASSERT_EQ(program.call("save_settings", nlohmann::json { { "settings", record } }.dump()), "200 null");
        auto vlc_home = desk.home.path() / "vlc";
        fs::create_directories(vlc_home / "config" / "vlc");
        std::ofstream(vlc_home / "config" / "vlc" / "vlcrc")
            << set_ini_key(vlcrc, "core", "http-port", std::to_string(port));
        fs::copy(desk.clip.parent_path(), vlc_home / "Trip", fs::copy_options::recursive);
        testing::hand_to_vlc_user(vlc_home);
        testing::PlayerProcess vlc(testing::vlc_window_command(vlc_home / "Trip" / "movie.mkv", 83),
            { "HOME=" + vlc_home.string(), "XDG_CONFIG_HOME=" + (vlc_home / "config").string(),
                "DISPLAY=" + desk.server.name() });
        ASSERT_TRUE(vlc.started());
        ASSERT_TRUE(testing::wait_for_port(port, 30s)) << "VLC did not open the HTTP interface the set-up enabled";
        EXPECT_TRUE(poll([&] { return status_of(program, "vlc") == "ok"; }, 10s)) << status_of(program, "vlc");

        // Paused where it is, VLC's own word for its position names the capture.
        auto http = platform::make_linux_http_client();
        auto auth = vlc_authorization(password);
        auto status = fmt::format("http://127.0.0.1:{}/requests/status.xml", port);
        ASSERT_TRUE(poll([&] { return vlc_time_secs(player_page(*http, status, 500ms, auth).value_or("")).value_or(0) >= 83; }, 20s));
        ASSERT_TRUE(player_page(*http, status + "?command=pl_forcepause", 500ms, auth));
        std::optional<std::string> page;
        ASSERT_TRUE(poll([&] {
            page = player_page(*http, status, 500ms, auth);
            return page && page->find("<state>paused</state>") != std::string::npos;
        }, 10s));
        auto seconds = vlc_time_secs(*page);
        ASSERT_TRUE(seconds);
        auto diagnosis = program.call("smart_rename_diagnose", "{}");
        EXPECT_NE(diagnosis.find(fmt::format(R"("vlc":"OK: time={}s")", *seconds)), std::string::npos) << diagnosis;

        EXPECT_EQ(capture_in_front(program, desk, "movie.mkv - VLC media player"),
            std::optional<std::string>(fmt::format("movie_{}.png", library::media_position_text(*seconds))))
            << program.errors();
        EXPECT_EQ(program.quit(30s), 0) << program.errors();
    }

}
}
