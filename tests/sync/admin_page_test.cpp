// The real program with the real sync engine, in the test program's own
// network namespace, on an X server of the case's own: the settings pane's
// "Open admin UI" opens the engine's own page in a window of the program,
// whose requests reach the engine's private socket through the forwarder
// (one line a request in the diagnostic log, without the key). The window
// is photographed into build/test-output/.

// The engine's support first: the X headers' macros would break the HTTP
// library's names.
#include "sync/sync_support.h"

#include "app/process_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "paths.h"
#include "screenshots.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <regex>

namespace orvane::sync {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    constexpr char const* k_window_title = "Sync engine - Orvane";

    // The key the engine was started with, from its configuration.
    std::string engine_key(const fs::path& home)
    {
        std::error_code error;
        for (auto const& entry : fs::recursive_directory_iterator(home, error)) {
            if (entry.path().filename() != "config.xml")
                continue;
            std::smatch found;
            auto const text = app::file_text(entry.path());
            static const std::regex apikey("<apikey>([^<]+)</apikey>");
            if (std::regex_search(text, found, apikey))
                return found[1];
        }
        return {};
    }

    TEST(SyncAdminPage, OpenAdminUiShowsTheEnginesOwnPageThroughItsPrivateSocket)
    {
        ASSERT_TRUE(testing::tool_available("syncthing"));
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("openbox"));
        ASSERT_TRUE(testing::tool_available("curl"));
        ASSERT_TRUE(testing::tool_available("xdotool"));
        ASSERT_TRUE(testing::in_private_network()) << "a real engine runs only where it can reach nothing";
        orvane::testing::XServer server { 1280, 800, { { "only", 0, 0, 1280, 800 } }, true };
        ASSERT_TRUE(server.ok()) << server.error();
        ::setenv("DISPLAY", server.name().c_str(), 1);
        app::Home home;
        fs::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json")
            << nlohmann::json { { "save_dir", (home.path() / "saves").string() }, { "language", "en" },
                   { "feedback_sound", false }, { "sync_enabled", true } }
                   .dump();
        app::Started program(home, {}, { "ORVANE_TEST_TRANSPORT=1" });
        app::ProgramTransport transport(program);
        ASSERT_TRUE(transport.ok()) << program.error_output();

        ASSERT_TRUE(app::wait_until(
            [&] { return transport.call("sync_status").find("\"running\":true") != std::string::npos; }, 60s))
            << transport.call("sync_status") << "\n"
            << program.error_output();
        EXPECT_EQ(transport.call("sync_open_ui"), "200 null");
        // Openbox frames each window, so it is searched by its name.
        auto const shown = [&] {
            return std::atoi(app::command_output("xdotool search --all --onlyvisible --pid " + std::to_string(program.pid())
                + " --name '^" + k_window_title + "$' 2>/dev/null | wc -l")
                    .c_str());
        };
        ASSERT_TRUE(app::wait_until([&] { return shown() == 1; }, 30s))
            << app::command_output("for w in $(xdotool search --onlyvisible --pid " + std::to_string(program.pid())
                   + " --name .); do xdotool getwindowname $w; done")
            << app::file_text(home.geometry_log());

        // The engine's page loaded through the forwarder and asks the
        // engine's REST interface, which answers it.
        static const std::regex page_loaded(R"(\[sync-admin\] GET / 200)");
        static const std::regex rest_answered(R"(\[sync-admin\] GET /rest/system/status 200)");
        ASSERT_TRUE(app::wait_until(
            [&] {
                auto const log = app::file_text(home.geometry_log());
                return std::regex_search(log, page_loaded) && std::regex_search(log, rest_answered);
            },
            45s))
            << app::file_text(home.geometry_log());
        auto const key = engine_key(home.path());
        ASSERT_FALSE(key.empty());
        EXPECT_EQ(app::file_text(home.geometry_log()).find(key), std::string::npos);
        EXPECT_EQ(program.error_output().find(key), std::string::npos);

        // A second press raises the same window.
        EXPECT_EQ(transport.call("sync_open_ui"), "200 null");
        EXPECT_EQ(shown(), 1);

        auto const shot = fs::path(orvane::testing::binary_dir()) / "test-output" / "sync-admin-window.png";
        fs::create_directories(shot.parent_path());
        auto const picture = orvane::testing::settled_picture({ 0, 0, 1280, 800 }, 20s);
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(orvane::testing::write_png(picture, shot));
    }

}
}
