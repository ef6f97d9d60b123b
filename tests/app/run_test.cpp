#include "app/run.h"

#include "app/build_stamp.h"
#include "app/log_support.h"
#include "app/process_support.h"
#include "needs.h"
#include "settings/settings_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    // The command name as a URL path segment.
    std::string percent_encoded(std::string_view name)
    {
        std::string encoded;
        for (char ch : name) {
            if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-')
                encoded.push_back(ch);
            else
                encoded += fmt::format("%{:02X}", static_cast<unsigned char>(ch));
        }
        return encoded;
    }

    TEST(BuildInfo, CarriesTheRealBuildTime)
    {
        auto info = app_build_info();
        EXPECT_EQ(info.build_unix, k_build_unix);
        EXPECT_GT(info.build_unix, 1'700'000'000u); // a real time, not a placeholder
    }

    TEST(Run, ServicesAreSetUpInTheirFixedOrder)
    {
        std::vector<std::string_view> expected { "single-instance", "dialog", "notification", "opener", "drag",
            "updater", "process", "autostart", "global-shortcut" };
        EXPECT_EQ(service_order(), expected);
    }

    TEST(Run, ThrowingContextEndsWith101WithItsLineAndPanicEntry)
    {
        // The process's logs are resolved once, by whichever test writes first:
        // this one takes them over rather than counting on the temporary folder.
        testing::ScratchLogs logs(testing::ScratchLogs::Stderr::written);
        RunHooks hooks;
        hooks.context = []() -> ApplicationContext { throw std::runtime_error("broken build"); };
        char name[] = "orvane";
        char* argv[] = { name, nullptr };
        // The start's own line is all of stderr: the details go to the panic log.
        EXPECT_EXIT(std::exit(run(1, argv, hooks)), ::testing::ExitedWithCode(101),
            "^orvane: the application context panicked during its creation\n$");
        EXPECT_TRUE(std::regex_search(logs.read(base::panic_log_file),
            std::regex(R"(PANIC v)" ORVANE_VERSION R"( thread=ov-context at \S+: broken build\n)")))
            << logs.read(base::panic_log_file);
    }

    // Starts the whole application in this process with a setup hook that fails.
    [[noreturn]] void run_with_failing_setup()
    {
        Home home;
        for (const auto& value : home.environment())
            ::putenv(::strdup(value.c_str()));
        RunHooks hooks;
        hooks.setup = [](App&) -> std::expected<void, std::string> {
            return std::unexpected("tray icon could not be created");
        };
        char name[] = "orvane";
        char* argv[] = { name, nullptr };
        std::exit(run(1, argv, hooks));
    }

    TEST(Run, FailingSetupHookEndsTheStart)
    {
        ASSERT_TRUE(testing::display_available());
        GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts GTK and WebKit
        EXPECT_DEATH(run_with_failing_setup(), "Failed to setup app: tray icon could not be created");
    }

    TEST(Run, QuitWithNoInstanceEndsWithZeroBeforeAnyWindow)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        Started quitting(home, { "--quit" });
        EXPECT_EQ(quitting.wait(20s), 0) << quitting.error_output();
        // No window and no page ever existed: the web view kept no data.
        EXPECT_FALSE(std::filesystem::exists(home.path() / "data/com.quenlow.orvane/webview"));
        EXPECT_EQ(quitting.error_output(), "");
    }

    TEST(Run, HelpPrintsTheOptionsAndEndsWithZeroWithoutStartingOrReachingAnInstance)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        for (const char* asked : { "--help", "-h" }) {
            SCOPED_TRACE(asked);
            Started help(home, { asked });
            EXPECT_EQ(help.wait(20s), 0) << help.error_output();
            for (const char* option : { "--autostart", "--quit", "--help", "FILE" })
                EXPECT_NE(help.output().find(option), std::string::npos) << option << " missing in\n" << help.output();
            EXPECT_FALSE(std::filesystem::exists(home.path() / "data/com.quenlow.orvane/webview"));
            EXPECT_FALSE(std::filesystem::exists(home.path() / "run/com.quenlow.orvane.sock"))
                << "the help started an instance";
        }
    }

    // The single-instance socket of a program started in `home`.
    sockaddr_un instance_socket(const Home& home)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (home.path() / "run/com.quenlow.orvane.sock").c_str());
        return address;
    }

    TEST(Run, SecondStartHandsItsArgumentsToTheFirstAndEndsWithZero)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        Started first(home, {});
        ASSERT_TRUE(wait_until([&] { return !window_of(first.pid(), "Orvane").empty(); }, 20s))
            << first.error_output();

        // A plain second start ends at once and leaves the first running.
        Started second(home, { "--some-switch", "two words" });
        EXPECT_EQ(second.wait(10s), 0) << second.error_output();
        EXPECT_FALSE(first.wait(500ms)) << "the first instance ended";
        EXPECT_EQ(window_of(second.pid(), "Orvane"), "");

        // Connections held open on the first's socket and saying nothing,
        // more than it reads at once, slow no later start.
        sockaddr_un address = instance_socket(home);
        std::vector<int> silent;
        for (int i = 0; i < 20; ++i) {
            int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
            silent.push_back(raw);
        }
        // The first acts on what a later start handed over: "--quit" ends it.
        Started quitting(home, { "--autostart", "--quit" });
        EXPECT_EQ(quitting.wait(10s), 0) << quitting.error_output();
        EXPECT_EQ(first.wait(10s), 0) << first.error_output();
        for (int raw : silent)
            ::close(raw);
    }

    // An instance holds the lock and takes connections but never answers:
    // the start ends with its reason instead of a second primary or a crash.
    TEST(Run, SecondStartBesideAnInstanceThatNeverAnswersEndsWithItsReason)
    {
        Home home;
        int lock = ::open((home.path() / "run/com.quenlow.orvane.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = instance_socket(home);
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listening, 8), 0);

        Started second(home, {});
        EXPECT_EQ(second.wait(20s), 1) << second.error_output();
        EXPECT_EQ(second.error_output(), "orvane: not started: the running instance did not acknowledge the start\n");
        ::close(listening);
        ::close(lock);
    }

    TEST(Run, PageCallsOfTheRealProgramReachTheDispatcherAndTheServices)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        Started app(home, {}, { "ORVANE_TEST_TRANSPORT=1" });
        std::string port;
        std::string token;
        ASSERT_TRUE(wait_until(
            [&] {
                std::istringstream first_line(app.output());
                return static_cast<bool>(first_line >> port >> token);
            },
            20s))
            << app.error_output();

        auto call = [&](const std::string& command, const std::string& payload) {
            auto answer = command_output("curl -s -o - -w ' %{http_code}' -X POST -H 'Authorization: Bearer " + token
                + "' -H 'X-Orvane-Label: main' --data '" + payload + "' 'http://127.0.0.1:" + port + "/invoke/"
                + percent_encoded(command) + "'");
            auto space = answer.rfind(' ');
            return space == std::string::npos ? answer : answer.substr(space + 1) + " " + answer.substr(0, space);
        };
        // The settings are managed once the setup hook has loaded them.
        ASSERT_TRUE(wait_until([&] { return call("app_theme", "{}").starts_with("200 "); }, 20s))
            << call("app_theme", "{}");

        struct Case {
            std::string command;
            std::string payload;
            std::string expected; // the HTTP status, a space and the body
        };
        const std::vector<Case> cases = {
            { "app_build_info", "{}",
                R"(200 {"version":")" ORVANE_VERSION R"(","build_unix":)" + std::to_string(k_build_unix)
                    + R"(,"demo":false,"beta":false})" },
            { "no_such_command", "{}", "400 Command no_such_command not found" },
            // Service calls still go to the service router, not the dispatcher.
            { "plugin:event|listen", "{}", "200 null" },
            // The settings family, in order: a save, then what it changed.
            { "save_settings", R"({"settings":{"theme":"dark"}})", "200 null" },
            { "app_theme", "{}", R"(200 "dark")" },
            { "default_hotkeys", "{}", "200 " + settings::hotkeys_to_json(settings::hotkeys_default()) },
        };
        for (const auto& c : cases)
            EXPECT_EQ(call(c.command, c.payload), c.expected) << c.command;
        auto written = settings::testing::read_file(home.path() / "data/com.quenlow.orvane/settings.json");
        EXPECT_NE(written.find(R"("theme": "dark")"), std::string::npos) << written;
        // A first run from the build tree writes no entry that would start the build at login.
        EXPECT_FALSE(std::filesystem::exists(home.path() / "config/autostart"));
        EXPECT_FALSE(std::filesystem::exists(home.path() / "config/systemd"));
        EXPECT_EQ(app.wait(0ms), std::nullopt);
    }

    TEST(Run, TheStartLogNamesThePrimaryMonitorsGrabAsItIsOnThisSystem)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        Started app(home, {});
        EXPECT_TRUE(wait_until(
            [&] { return app.error_output().find("[startup] primary monitor grab session ready (") != std::string::npos; },
            30s))
            << app.error_output();
        EXPECT_EQ(app.error_output().find("DXGI"), std::string::npos) << app.error_output();
    }

    TEST(Run, MainWindowHasItsConfiguredGeometryAndNoFrame)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        Started app(home, {});
        std::string window;
        ASSERT_TRUE(wait_until(
            [&] {
                window = window_of(app.pid(), "Orvane");
                return !window.empty();
            },
            20s))
            << app.error_output();
        auto info = command_output("xwininfo -id " + window);
        EXPECT_NE(info.find("Width: 980"), std::string::npos) << info;
        EXPECT_NE(info.find("Height: 680"), std::string::npos) << info;
        EXPECT_NE(info.find("Depth: 24"), std::string::npos) << info; // an opaque window (no RGBA visual)
        auto hints = command_output("xprop -id " + window + " WM_NORMAL_HINTS _MOTIF_WM_HINTS");
        EXPECT_NE(hints.find("program specified minimum size: 640 by 480"), std::string::npos) << hints;
        // Motif hints with decorations off: flags 0x2, decorations 0.
        EXPECT_TRUE(std::regex_search(hints, std::regex(R"(_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x[0-9a-f]+, 0x0)")))
            << hints;
        EXPECT_EQ(app.wait(0ms), std::nullopt);
    }

    // A restart replaces the process image, which runs no destructor: what
    // the states still hold must be written before, as at an exit. Here a
    // clipboard history change whose save failed, with the way cleared just
    // before the restart (no timed retry came in between).
    TEST(Run, ARestartWritesTheClipboardHistoryChangesNotSavedYet)
    {
        ASSERT_TRUE(testing::display_available());
        Home home;
        const auto file = home.local_data() / "clipboard_history.json";
        std::filesystem::create_directories(home.local_data());
        const std::string id = "19b1bebd900-e71fa2190541574b";
        std::ofstream(file) << R"([{"id":")" << id
                            << R"(","text":"abc","created_ms":1765700000000,"pinned":false,"kind":"text","image_path":null}])";
        Started app(home, {}, { "ORVANE_TEST_TRANSPORT=1" });
        ProgramTransport transport(app);
        ASSERT_TRUE(transport.ok()) << app.error_output();
        ASSERT_TRUE(wait_until([&] { return transport.call("clipboard_history_preview").find("\"abc\"") != std::string::npos; }, 30s))
            << transport.call("clipboard_history_preview") << app.error_output();

        // A folder where the file goes: the save's rename fails.
        std::filesystem::remove(file);
        std::filesystem::create_directories(file / "in the way");
        ASSERT_EQ(transport.call("clipboard_toggle_pin", R"({"id":")" + id + R"("})"), "200 null");
        ASSERT_TRUE(wait_until(
            [&] { return file_text(home.geometry_log()).find("[clipboard] history not saved") != std::string::npos; }, 10s))
            << file_text(home.geometry_log());
        EXPECT_NE(transport.call("clipboard_history_preview").find("\"pinned\":true"), std::string::npos);

        std::filesystem::remove_all(file);
        // The answer may not get out before the process goes.
        transport.call("plugin:process%7Crestart");
        EXPECT_TRUE(wait_until([&] { return file_text(file).find("\"pinned\":true") != std::string::npos; }, 20s))
            << "the pin was lost with the restart: " << file_text(file);
        EXPECT_EQ(app.wait(0ms), std::nullopt) << "the restart ended the process";
    }

}
}
