// The settings view in the real program on an X server of its own, driven with
// keys and clicks as a person would: it is opened from the sidebar, a theme
// and a save-folder slot are chosen (the slot through the desktop's folder
// dialog), and both are found in settings.json after the automatic save.
// Every tab is photographed in both languages, dark and light; the
// screenshots land in build/test-output/ and are checked to be more than a
// blank.

#include "app/process_support.h"
#include "app/views_support.h"
#include "players/player_support.h"
#include "platform/credential_store.h"
#include "platform/secret_service.h"
#include "settings/secret_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    using nlohmann::json;

    // Where the main page puts the sidebar's Settings entry at the window's
    // first size (980 × 680 at the top left of the screen, with nothing to
    // place it). Everything inside the settings view is reached by keys.
    constexpr int k_settings_entry_x = 79, k_settings_entry_y = k_title_bar_height + 397;
    // The folder dialog opens wherever the desktop puts it.
    constexpr testing::ScreenArea k_whole_screen { 0, 0, 1920, 1080 };

    json settings_file(const Home& home)
    {
        return json::parse(file_text(home.local_data() / "settings.json"), nullptr, false);
    }

    // Ctrl+F focuses and selects the search field. Keys typed before the
    // field shows its focus would be lost; when it had the focus already,
    // nothing changes and the short bound passes.
    void focus_search(ScreenWatch& screen) { screen.press("key ctrl+f", 3s); }

    // Filters the view to what `query` finds (Ctrl+F focuses and selects the
    // search field), then walks `tabs` focus steps from the field and presses
    // the button reached. The filter leaves only the matching rows, so the
    // steps count controls of those rows alone: the clear button first. The
    // search and its clearing change the view; a focus step or a press on
    // a control already chosen may show nothing.
    void press_found(ScreenWatch& screen, const std::string& window, const std::string& query, int tabs)
    {
        xdotool("windowfocus --sync " + window);
        focus_search(screen);
        screen.press("type --delay 30 '" + query + "'");
        for (int i = 0; i < tabs; ++i)
            xdotool("key Tab");
        screen.settle();
        xdotool("key space");
        screen.settle();
        screen.press("key ctrl+f Escape");
    }

    // Focuses and selects the first tab: the search field comes right after
    // the tab bar, so Shift+Tab from it reaches the last tab, and Right from
    // the last tab wraps round to the first.
    void select_first_tab(ScreenWatch& screen, const std::string& window)
    {
        xdotool("windowfocus --sync " + window);
        xdotool("key ctrl+f");
        screen.settle();
        xdotool("key shift+Tab");
        screen.settle();
        xdotool("key Right");
        screen.settle();
    }

    // Presses the found control until `done` holds. Keys typed while a
    // loaded page is busy can be lost, as they can for a person, who would
    // then press again; what the press does is what must change.
    bool press_until(ScreenWatch& screen, const std::string& window, const std::string& query, int tabs,
        const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            press_found(screen, window, query, tabs);
            if (wait_until(done, 5s))
                return true;
        }
        return false;
    }

    // Presses the found control until the saved record shows `key` = `value`.
    bool choose_until_saved(ScreenWatch& screen, const Home& home, const std::string& window, const std::string& query,
        int tabs, const std::string& key, const std::string& value)
    {
        return press_until(screen, window, query, tabs, [&] {
            auto record = settings_file(home);
            return record.is_object() && record.value(key, "") == value;
        });
    }

    // The theme card's buttons (Auto 0, Light 1, Soft 2, Dim 3, Dark 4), after the search's clear button.
    struct Theme {
        int position;
        const char* key;
    };
    constexpr Theme k_light { 1, "light" }, k_dark { 4, "dark" };
    bool choose_theme(ScreenWatch& screen, const Home& home, const std::string& window, Theme theme)
    {
        return choose_until_saved(screen, home, window, "Midnight", 2 + theme.position, "theme", theme.key);
    }

    // The language chips: 日本語, then English (their labels never change).
    bool choose_language(ScreenWatch& screen, const Home& home, const std::string& window, bool english)
    {
        return choose_until_saved(screen, home, window, "English", english ? 3 : 2, "language", english ? "en" : "ja");
    }

    // The program at its first run, its settings view open; empty when the
    // window never came (the test's own assertions say so).
    std::string open_settings_view(ScreenWatch& screen, const Home& home, const Started& app)
    {
        std::string const window = main_window_of(app);
        if (window.empty())
            return window;
        // The page's start-up calls land and the first run writes its record;
        // the start-up's warm-ups are over before the first key
        // (tests/warm_ups.h).
        EXPECT_TRUE(wait_until([&] { return settings_file(home).is_object(); }, 30s));
        EXPECT_TRUE(warmed_up(home, app, 30s)) << file_text(home.geometry_log()) << app.error_output();
        screen.settle(30s);
        screen.press("mousemove --window " + window + " " + std::to_string(k_settings_entry_x) + " "
            + std::to_string(k_settings_entry_y) + " click 1");
        return window;
    }

    TEST(SettingsView, ThemeAndFolderSlotChosenThroughTheViewReachTheFile)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo", "xprop" }));

        Home home;
        auto const slot_folder = home.path() / "home" / "Second shots";
        std::filesystem::create_directories(slot_folder);

        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        ScreenWatch screen;
        std::string const window = open_settings_view(screen, home, app);
        ASSERT_FALSE(window.empty()) << app.error_output();

        // Dark, through the theme card.
        ASSERT_TRUE(choose_theme(screen, home, window, k_dark)) << file_text(home.local_data() / "settings.json");

        // Folder 2, through the folder dialog: the row's Choose folder button
        // comes after the search's clear button and the row's path field.
        xdotool("windowfocus --sync " + window);
        focus_search(screen);
        screen.press("type --delay 30 'Folder 2'");
        ScreenWatch desktop(k_whole_screen);
        desktop.mark();
        xdotool("key Tab Tab Tab space");
        std::string dialog;
        ASSERT_TRUE(wait_until(
            [&] {
                auto found = command_output("xdotool search --onlyvisible --pid " + std::to_string(app.pid())
                    + " --name . | while read w; do [ \"$(xdotool getwindowname $w)\" != Orvane ] && echo $w; done"
                      " | tail -n 1 | tr -d '\\n'");
                dialog = found;
                return !dialog.empty();
            },
            10s))
            << "no folder dialog opened";
        // The dialog has painted its folder before it takes keys.
        desktop.change();
        xdotool("windowfocus --sync " + dialog);
        desktop.press("key ctrl+l");
        desktop.press("type --delay 20 '" + slot_folder.string() + "'");
        // Enter opens the typed folder; Open chooses the folder that is open.
        desktop.press("key Return");
        desktop.press("key alt+o");
        xdotool("key ctrl+f Escape");

        json record;
        EXPECT_TRUE(wait_until(
            [&] {
                record = settings_file(home);
                return record.is_object() && record.value("theme", "") == "dark"
                    && record["save_dir_2"] == json(slot_folder.string());
            },
            10s))
            << record.dump(2);
    }

    // The media-player rename card's buttons, pressed as a person would with
    // no player running: the two set-ups write mpv.conf and vlcrc (VLC's
    // password into the desktop's secret store, its port into the record),
    // and the diagnosis is drawn below the buttons. The card is photographed.
    TEST(SettingsView, TheRenameCardSetsUpMpvAndVlcAndDiagnoses)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo", "xprop", "gnome-keyring-daemon" }));
        testing::PrivateSecretService secrets;
        ASSERT_TRUE(secrets.ok()) << "dbus-daemon and gnome-keyring-daemon are needed";

        Home home;
        std::filesystem::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json")
            << json { { "language", "en" }, { "smart_rename_enabled", true }, { "vlc_http_port", 9090 } }.dump();
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        ScreenWatch screen;
        std::string const window = open_settings_view(screen, home, app);
        ASSERT_FALSE(window.empty()) << app.error_output();

        // The search leaves the players' row: MPV's button, then VLC's, after the clear button.
        auto const config = home.path() / "config";
        EXPECT_TRUE(press_until(screen, window, "Configure automatically", 2, [&] {
            return file_text(config / "mpv" / "mpv.conf").find("input-ipc-server=") != std::string::npos;
        })) << app.error_output();
        EXPECT_TRUE(press_until(screen, window, "Configure automatically", 3, [&] {
            return file_text(config / "vlc" / "vlcrc").find("\nhttp-password=ov") != std::string::npos;
        })) << app.error_output();
        json record;
        EXPECT_TRUE(wait_until(
            [&] {
                record = settings_file(home);
                return record.is_object() && record.value("vlc_http_port", 0) == 8080;
            },
            10s))
            << record.dump(2);
        EXPECT_EQ(record.value("vlc_http_password", "?"), "");

        // The buttons row: Test, then Detailed diagnostics. Then, each found
        // by the search and photographed: the players' statuses, the set-up's
        // answer beside the buttons, and the diagnosis (its lines alone hold "MPC:").
        press_found(screen, window, "recheck", 3);
        for (auto [query, name] : { std::pair { "Configure automatically", "statuses" }, std::pair { "recheck", "answer" },
                 std::pair { "MPC:", "diagnosis" } }) {
            xdotool("windowfocus --sync " + window);
            focus_search(screen);
            screen.press(std::string("type --delay 30 '") + query + "'");
            EXPECT_TRUE(screen.write(std::string("settings-rename-card-") + name));
            xdotool("key ctrl+f Escape");
        }
    }

    // A VLC password typed into the rename card lives in the desktop's
    // secret store alone, as does one an older settings.json held, which the
    // start moves there. Real VLC, set up with the typed password, then
    // answers the program's status probe.
    TEST(SettingsView, ATypedVlcPasswordLivesInTheSecretStoreAndVlcAnswersTheProbeWithIt)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo", "xprop", "gnome-keyring-daemon", "cvlc", "ffmpeg", "curl" }));
        testing::PrivateSecretService secrets;
        ASSERT_TRUE(secrets.ok()) << "dbus-daemon and gnome-keyring-daemon are needed";
        auto store = platform::make_linux_credential_store();
        auto stored = [&]() -> std::string {
            auto read = store->read(settings::secret_service, "vlc_http_password");
            return read && *read ? **read : std::string("<none>");
        };
        const std::string typed = "typed-vlc-pw-41";
        const int port = orvane::testing::free_loopback_port();

        // VLC set up by hand for the password the user is about to type.
        testing::ScratchFolder vlc_root;
        auto const vlc_home = vlc_root.path() / "vlc-home";
        auto const clip = vlc_home / "movie.mkv";
        ASSERT_TRUE(orvane::testing::make_clip(clip));
        std::filesystem::create_directories(vlc_home / ".config" / "vlc");
        std::ofstream(vlc_home / ".config" / "vlc" / "vlcrc") << "[core]\nextraintf=http\nhttp-host=127.0.0.1\nhttp-port="
                                                            << port << "\n\n[lua]\nhttp-password=" << typed << "\n";
        orvane::testing::hand_to_vlc_user(vlc_home);
        orvane::testing::PlayerProcess vlc(orvane::testing::vlc_command(clip, 83, {}),
            { "HOME=" + vlc_home.string(), "XDG_CONFIG_HOME=" + (vlc_home / ".config").string() });
        ASSERT_TRUE(vlc.started());
        ASSERT_TRUE(orvane::testing::wait_for_port(port, 15s));

        Home home;
        std::filesystem::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json")
            << json { { "language", "en" }, { "smart_rename_enabled", true }, { "vlc_http_port", port },
                   { "vlc_http_password", "from-an-older-file" } }
                   .dump();
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_TEST_TRANSPORT=1" });
        ProgramTransport transport(app);
        ASSERT_TRUE(transport.ok()) << app.error_output();
        auto vlc_status = [&] {
            auto answer = json::parse(transport.call("smart_rename_status").substr(4), nullptr, false);
            return answer.is_object() ? answer.value("vlc", "?") : std::string("?");
        };

        // The start moved the older password: the store has it, the file not.
        EXPECT_TRUE(wait_until([&] { return stored() == "from-an-older-file"; }, 20s)) << stored() << app.error_output();
        EXPECT_TRUE(wait_until([&] { return settings_file(home).value("vlc_http_password", "?") == ""; }, 10s))
            << file_text(home.local_data() / "settings.json");
        EXPECT_EQ(vlc_status(), "unreachable") << "VLC took a password it was not given";

        ScreenWatch screen;
        std::string const window = open_settings_view(screen, home, app);
        ASSERT_FALSE(window.empty()) << app.error_output();
        // The search leaves the manual block: its summary after the clear
        // button opens it, and its password field comes next.
        EXPECT_TRUE(wait_until(
            [&] {
                if (stored() == typed)
                    return true;
                xdotool("windowfocus --sync " + window);
                focus_search(screen);
                screen.press("type --delay 30 'Enter the VLC password manually'");
                xdotool("key Tab Tab");
                screen.settle();
                xdotool("key space");
                screen.settle();
                xdotool("key Tab");
                screen.press("type --delay 30 '" + typed + "'");
                screen.press("key Return");
                xdotool("key ctrl+f Escape");
                return wait_until([&] { return stored() == typed; }, 5s);
            },
            40s))
            << stored() << app.error_output();

        EXPECT_TRUE(wait_until([&] { return vlc_status() == "ok"; }, 15s)) << vlc_status() << app.error_output();
        auto const text = file_text(home.local_data() / "settings.json");
        EXPECT_EQ(text.find(typed), std::string::npos) << text;
        EXPECT_EQ(text.find("from-an-older-file"), std::string::npos) << text;
        EXPECT_EQ(settings_file(home).value("vlc_http_port", 0), port);
    }

    class SettingsViewLook : public ::testing::TestWithParam<Look> { };

    // Each look is chosen in the view of a program of its own, on a display
    // of its own, so the looks are drawn side by side: the theme through
    // its card, then the language through its chips (English by way of
    // Japanese, so that each press changes the record), and every tab is
    // photographed.
    TEST_P(SettingsViewLook, ThemeAndLanguageReachTheFileAndEveryTabIsDrawn)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo", "xprop" }));
        auto const look = GetParam();

        Home home;
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        ScreenWatch screen;
        std::string const window = open_settings_view(screen, home, app);
        ASSERT_FALSE(window.empty()) << app.error_output();

        ASSERT_TRUE(choose_theme(screen, home, window, look.theme == "dark" ? k_dark : k_light))
            << file_text(home.local_data() / "settings.json");
        EXPECT_TRUE(choose_language(screen, home, window, false));
        if (look.language == "en") {
            EXPECT_TRUE(choose_language(screen, home, window, true));
        }

        // Every tab: the first tab, then Right to the next.
        std::vector<std::string> failures;
        select_first_tab(screen, window);
        bool first = true;
        for (const char* tab : { "general", "capture", "video", "clipboard", "tools" }) {
            auto const name = "settings-view-" + look.name() + "-" + tab;
            if (!first) {
                screen.mark();
                xdotool("key Right");
            }
            // A key that went astray leaves the tab before on screen.
            if (!(first ? screen.settle() : screen.change()))
                failures.push_back(name + (first ? ": blank screenshot" : ": the same picture as the tab before, or blank"));
            else if (!screen.write(name))
                failures.push_back(name + ": no screenshot");
            first = false;
        }

        json record;
        EXPECT_TRUE(wait_until(
            [&] {
                record = settings_file(home);
                return record.is_object() && record.value("theme", "") == look.theme
                    && record.value("language", "") == look.language;
            },
            10s))
            << record.dump(2);
        EXPECT_TRUE(failures.empty()) << [&] {
            std::string all;
            for (const auto& f : failures)
                all += f + "\n";
            return all;
        }();
    }

    INSTANTIATE_TEST_SUITE_P(, SettingsViewLook, ::testing::ValuesIn(every_look()), look_case_name);

}
}
