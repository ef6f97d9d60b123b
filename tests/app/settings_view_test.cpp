// The settings view in the real program on the test X server, driven with
// keys and clicks as a person would: it is opened from the sidebar, a theme
// and a save-folder slot are chosen (the slot through the desktop's folder
// dialog), and both are found in settings.json after the automatic save.
// Every tab is photographed in both languages, dark and light; the
// screenshots land in build/test-output/ and are checked to be more than a
// blank.

#include "app/process_support.h"
#include "paths.h"
#include "needs.h"
#include "screenshots.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    using nlohmann::json;

    // Where the main page puts the sidebar's Settings entry at the window's
    // first size (980 × 680 at the top left of the screen, with nothing to
    // place it). Everything inside the settings view is reached by keys.
    constexpr int k_settings_entry_x = 79, k_settings_entry_y = k_title_bar_height + 397;
    constexpr const char* k_window_area = "980x680+0+0";

    void xdotool(const std::string& arguments)
    {
        // A failed step shows in what the page does next, which the test checks.
        (void)std::system(("xdotool " + arguments).c_str());
    }

    void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

    json settings_file(const Home& home)
    {
        return json::parse(file_text(home.local_data() / "settings.json"), nullptr, false);
    }

    // Filters the view to what `query` finds (Ctrl+F focuses and selects the
    // search field), then walks `tabs` focus steps from the field and presses
    // the button reached. The filter leaves only the matching rows, so the
    // steps count controls of those rows alone: the clear button first.
    void press_found(const std::string& window, const std::string& query, int tabs)
    {
        xdotool("windowfocus --sync " + window);
        xdotool("key ctrl+f");
        pause(300ms);
        xdotool("type --delay 30 '" + query + "'");
        pause(600ms);
        for (int i = 0; i < tabs; ++i)
            xdotool("key Tab");
        pause(200ms);
        xdotool("key space");
        pause(800ms);
        xdotool("key ctrl+f Escape");
        pause(500ms);
    }

    // Focuses and selects the first tab: the search field comes right after
    // the tab bar, so Shift+Tab from it reaches the last tab, and Right from
    // the last tab wraps round to the first.
    void select_first_tab(const std::string& window)
    {
        xdotool("windowfocus --sync " + window);
        xdotool("key ctrl+f");
        pause(300ms);
        xdotool("key shift+Tab");
        pause(200ms);
        xdotool("key Right");
        pause(800ms);
    }

    // Presses the found control until the saved record shows `key` = `value`.
    // Keys typed while a loaded page is busy can be lost, as they can for a
    // person, who would then press again; the record is what must change.
    bool choose_until_saved(const Home& home, const std::string& window, const std::string& query, int tabs,
        const std::string& key, const std::string& value)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            press_found(window, query, tabs);
            if (wait_until(
                    [&] {
                        auto record = settings_file(home);
                        return record.is_object() && record.value(key, "") == value;
                    },
                    5s))
                return true;
        }
        return false;
    }

    // The theme card's buttons (Auto 0, Light 1, Soft 2, Dim 3, Dark 4), after the search's clear button.
    struct Theme {
        int position;
        const char* key;
    };
    constexpr Theme k_light { 1, "light" }, k_dark { 4, "dark" };
    bool choose_theme(const Home& home, const std::string& window, Theme theme)
    {
        return choose_until_saved(home, window, "Midnight", 2 + theme.position, "theme", theme.key);
    }

    // The language chips: 日本語, then English (their labels never change).
    bool choose_language(const Home& home, const std::string& window, bool english)
    {
        return choose_until_saved(home, window, "English", english ? 3 : 2, "language", english ? "en" : "ja");
    }

    TEST(SettingsView, ThemeAndFolderSlotReachTheFileAndEveryTabIsDrawnInBothLanguagesAndThemes)
    {
        ASSERT_TRUE(testing::display_available());
        ASSERT_TRUE(testing::session_bus_available());
        for (const char* tool : { "xdotool", "import", "xwininfo", "xprop" })
            ASSERT_TRUE(testing::tool_available(tool));

        Home home;
        auto const slot_folder = home.path() / "home" / "Second shots";
        std::filesystem::create_directories(slot_folder);
        auto const out_dir = std::filesystem::path(orvane::testing::binary_dir()) / "test-output";
        std::filesystem::create_directories(out_dir);

        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        std::string window;
        ASSERT_TRUE(wait_until([&] { return !(window = window_of(app.pid(), "Orvane")).empty(); }, 30s))
            << app.error_output();
        // The page's start-up calls land and the first run writes its record.
        ASSERT_TRUE(wait_until([&] { return settings_file(home).is_object(); }, 30s));
        pause(4s);

        xdotool("mousemove --window " + window + " " + std::to_string(k_settings_entry_x) + " "
            + std::to_string(k_settings_entry_y) + " click 1");
        pause(5s);

        // Dark, through the theme card.
        ASSERT_TRUE(choose_theme(home, window, k_dark)) << file_text(home.local_data() / "settings.json");

        // Folder 2, through the folder dialog: the row's Choose folder button
        // comes after the search's clear button and the row's path field.
        xdotool("windowfocus --sync " + window);
        xdotool("key ctrl+f");
        pause(300ms);
        xdotool("type --delay 30 'Folder 2'");
        pause(600ms);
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
        pause(1s);
        xdotool("windowfocus --sync " + dialog);
        xdotool("key ctrl+l");
        pause(300ms);
        xdotool("type --delay 20 '" + slot_folder.string() + "'");
        pause(500ms);
        // Enter opens the typed folder; Open chooses the folder that is open.
        xdotool("key Return");
        pause(1s);
        xdotool("key alt+o");
        pause(500ms);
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

        // Every tab of each look: the first tab, then Right to the next.
        std::vector<std::string> failures;
        auto photograph = [&](const std::string& look) {
            select_first_tab(window);
            std::string previous;
            for (const char* tab : { "general", "capture", "video", "clipboard", "tools" }) {
                auto const name = "settings-view-" + look + "-" + tab;
                auto const png = out_dir / (name + ".png");
                int const colours = testing::grab_screen_area(k_window_area, png);
                if (colours < 16)
                    failures.push_back(name + ": " + (colours < 0 ? "no screenshot" : "blank screenshot"));
                // A key that went astray leaves the tab before on screen.
                auto picture = file_text(png);
                if (colours >= 0 && picture == previous)
                    failures.push_back(name + ": the same picture as the tab before");
                previous = std::move(picture);
                xdotool("key Right");
                pause(800ms);
            }
        };
        photograph("en-dark");
        EXPECT_TRUE(choose_language(home, window, false));
        photograph("ja-dark");
        EXPECT_TRUE(choose_language(home, window, true));
        EXPECT_TRUE(choose_theme(home, window, k_light));
        photograph("en-light");
        EXPECT_TRUE(choose_language(home, window, false));
        photograph("ja-light");

        EXPECT_TRUE(wait_until(
            [&] {
                record = settings_file(home);
                return record.is_object() && record.value("theme", "") == "light" && record.value("language", "") == "ja";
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

}
}
