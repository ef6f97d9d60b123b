// The library, rename and workspace views in the real program on an X server
// of its own, driven with keys and clicks: a save folder of 30 generated images
// is listed, a search narrows it, a bulk rename shows its preview and renames
// the files on disk, a delete sends a file to the trash and undo brings it
// back, and the grid is driven by keys alone. Each view is photographed in both languages, dark and light, into
// build/test-output/.

#include "app/views_support.h"
#include "platform/image_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // Where the main window's page puts its parts at the window's first size
    // (980 × 680 at the top left of the screen): the search field, the first
    // card's delete button (shown on hover; the card itself is in
    // views_support.h), the image tools' menu button and
    // its rename and workspace entries, and the rename view's mode chip for
    // prefix / suffix and its "Before" field.
    constexpr int k_search_x = 560, k_search_y = k_title_bar_height + 28;
    constexpr int k_first_card_delete_x = 431, k_first_card_delete_y = k_title_bar_height + 89;
    constexpr int k_tools_entry_x = 280, k_tools_workspace_y = k_title_bar_height + 196, k_tools_rename_y = k_title_bar_height + 232;
    constexpr int k_affix_chip_x = 445, k_affix_chip_y = k_title_bar_height + 66;
    constexpr int k_prefix_field_x = 340, k_prefix_field_y = k_title_bar_height + 164;
    constexpr const char* k_listed_all = "[library] loaded count=30 query=\n";

    std::string click_at(const std::string& window, int x, int y) { return move_to(window, x, y) + " click 1"; }

    // Thirty small images of different colours: 25 named "shot NN.png" and 5 "receipt NN.png".
    std::vector<std::string> write_fixture_images(const fs::path& folder)
    {
        fs::create_directories(folder);
        auto const codec = platform::make_linux_image_codec();
        std::vector<std::string> names;
        for (int i = 1; i <= 30; ++i) {
            pixels::RgbaImage image;
            image.width = 96;
            image.height = 64;
            image.pixels.resize(std::size_t(image.width) * image.height * 4);
            for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
                image.pixels[p] = char(40 + i * 7);
                image.pixels[p + 1] = char(200 - i * 5);
                image.pixels[p + 2] = char((p / 4 % image.width) * 2);
                image.pixels[p + 3] = char(255);
            }
            char name[32];
            std::snprintf(name, sizeof name, i <= 25 ? "shot %02d.png" : "receipt %02d.png", i <= 25 ? i : i - 25);
            std::ofstream(folder / name, std::ios::binary) << *codec->encode_png(image);
            names.push_back(name);
        }
        return names;
    }

    std::vector<fs::path> trashed_files(const Home& home)
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(home.path() / "data" / "Trash" / "files", error))
            found.push_back(entry.path());
        return found;
    }

    // Opens a view from the image tools' menu: the menu shows, the pointer
    // rests on the entry, and a click there changes the view.
    void open_tool(ScreenWatch& screen, const std::string& window, int entry_y)
    {
        screen.settle();
        screen.press(click_at(window, k_tools_x, k_tools_y));
        xdotool(move_to(window, k_tools_entry_x, entry_y));
        screen.settle();
        screen.press("click 1");
    }

    TEST(LibraryViews, ListSearchRenameDeleteAndUndoInTheRealProgram)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));

        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        auto const names = write_fixture_images(save_dir);
        ScreenWatch screen;
        Shots shots { screen, {} };
        write_view_settings(home, save_dir, "en", "dark");

        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        std::string const window = main_window_of(app);
        ASSERT_FALSE(window.empty()) << app.error_output();

        // The library is the first view: it lists every image of the folder.
        ASSERT_TRUE(logged(home, "[library] loaded count=30 query=", 30s)) << file_text(home.geometry_log());
        // The cards and their thumbnails are painted after the listing.
        shots.take("library-en-dark");

        // A search narrows the grid to the five receipts. Keys typed before
        // the field shows its focus would be lost; on a loaded machine the
        // first letter was lost too while the start-up's warm-ups still ran.
        ASSERT_TRUE(warmed_up(home, app, 30s)) << file_text(home.geometry_log()) << app.error_output();
        screen.press(click_at(window, k_search_x, k_search_y));
        xdotool("type --delay 40 receipt");
        EXPECT_TRUE(logged(home, "[library] loaded count=5 query=receipt", 15s)) << file_text(home.geometry_log());
        shots.take_change("library-search-en-dark");
        xdotool("key ctrl+a BackSpace");
        EXPECT_TRUE(logged(home, k_listed_all, 15s));
        screen.settle();

        // Delete from the first card's button; the file goes to the trash.
        // The button shows on hover; on a loaded machine the page may take
        // the click before it has seen the pointer arrive, so the press is
        // tried again (a press on the card itself only selects it).
        screen.press(click_at(window, k_first_card_x, k_first_card_y));
        std::vector<fs::path> trashed;
        bool deleted = false;
        for (int attempt = 0; attempt < 5 && !deleted; ++attempt) {
            xdotool(move_to(window, k_first_card_delete_x, k_first_card_delete_y));
            screen.settle();
            screen.mark();
            xdotool("click 1");
            // A press the page took can take seconds to reach the trash on a
            // loaded machine; pressed again meanwhile, the button deletes the
            // card that moved up in its place as well.
            deleted = wait_until([&] { return !(trashed = trashed_files(home)).empty(); }, 10s);
            if (!deleted)
                xdotool(move_to(window, k_first_card_x, k_first_card_y));
        }
        ASSERT_TRUE(deleted) << file_text(home.geometry_log());
        auto const deleted_name = trashed.front().filename().string();
        EXPECT_FALSE(fs::exists(save_dir / deleted_name));
        shots.take_change("library-deleted-en-dark");

        // Ctrl+Z restores it into the save folder, and the grid lists it again.
        int const listings = times_logged(home, k_listed_all);
        xdotool("key ctrl+z");
        EXPECT_TRUE(wait_until([&] { return fs::exists(save_dir / deleted_name); }, 10s)) << deleted_name;
        EXPECT_TRUE(wait_until([&] { return trashed_files(home).empty(); }, 5s));
        EXPECT_TRUE(logged(home, k_listed_all, 15s, listings + 1)) << file_text(home.geometry_log());

        // The rename view: prefix every name with "trip_", see it in the preview, apply.
        open_tool(screen, window, k_tools_rename_y);
        shots.take("rename-en-dark");
        screen.press(click_at(window, k_affix_chip_x, k_affix_chip_y));
        screen.press(click_at(window, k_prefix_field_x, k_prefix_field_y));
        xdotool("type --delay 40 trip_");
        shots.take_change("rename-preview-en-dark");
        xdotool("key ctrl+s");
        // The renamer moves every file through a temporary name first: wait for all of them.
        EXPECT_TRUE(wait_until(
            [&] {
                for (auto const& name : names)
                    if (!fs::exists(save_dir / ("trip_" + name)) || fs::exists(save_dir / name))
                        return false;
                return true;
            },
            10s));
        for (auto const& name : names) {
            EXPECT_TRUE(fs::exists(save_dir / ("trip_" + name))) << name;
            EXPECT_FALSE(fs::exists(save_dir / name)) << name;
        }

        open_tool(screen, window, k_tools_workspace_y);
        shots.take("workspace-en-dark");

        EXPECT_TRUE(shots.failures.empty()) << shots.report();
    }

    // The grid without the mouse but for the first click: arrows move the
    // focus, whose ring shows; Shift+F10 opens that card's menu, End walks
    // to its last item, Delete, and Return picks it: that one card goes to
    // the trash.
    TEST(LibraryViews, TheGridIsDrivenByKeys)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));
        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        write_fixture_images(save_dir);
        ScreenWatch screen;
        Shots shots { screen, {} };
        write_view_settings(home, save_dir, "en", "light");
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        std::string const window = main_window_of(app);
        ASSERT_FALSE(window.empty()) << app.error_output();
        ASSERT_TRUE(logged(home, k_listed_all, 30s)) << file_text(home.geometry_log());
        ASSERT_TRUE(warmed_up(home, app, 30s)) << file_text(home.geometry_log()) << app.error_output();

        screen.settle();
        screen.press(click_at(window, k_first_card_x, k_first_card_y));
        screen.settle();
        screen.press("key Right");
        screen.press("key Right");
        shots.take("library-keys-focus-en-light");
        screen.press("key shift+F10");
        shots.take("library-keys-menu-en-light");
        screen.press("key End");
        shots.take("library-keys-menu-delete-en-light");
        xdotool("key Return");
        std::vector<fs::path> trashed;
        EXPECT_TRUE(wait_until([&] { return !(trashed = trashed_files(home)).empty(); }, 10s)) << file_text(home.geometry_log());
        EXPECT_EQ(trashed.size(), 1u);
        EXPECT_TRUE(shots.failures.empty()) << shots.report();
    }

    // The first Tab in the opened main window lands on the page's first
    // control, the Screenshot button, which Return presses: a capture
    // begins and the window is not minimised (the title bar's window
    // controls, first in the page, took that Tab).
    TEST(LibraryViews, TheFirstTabLandsOnTheScreenshotButtonNotOnTheWindowControls)
    {
        SavesDesk desk(980, 680, true);
        ASSERT_TRUE(desk.start({ "openbox", "xdotool", "xprop" }));
        // openbox puts the window in a frame, out of the root's children.
        std::string window;
        ASSERT_TRUE(wait_until([&] {
            window = managed_window_of(desk.program->pid(), "Orvane");
            return !window.empty();
        }, 30s)) << desk.program->error_output();
        ASSERT_TRUE(warmed_up(desk.home, *desk.program, 30s)) << file_text(desk.home.geometry_log());

        xdotool("windowactivate --sync " + window);
        xdotool("key Tab");
        std::this_thread::sleep_for(300ms);
        xdotool("key Return");
        auto const state = [&] { return command_output("xprop -id " + window + " WM_STATE"); };
        EXPECT_TRUE(logged(desk.home, "[trigger] app-ui mode=Image", 10s)) << state();
        EXPECT_EQ(state().find("Iconic"), std::string::npos) << "Tab, Return minimised the main window";
    }

    class LibraryViewsLook : public ::testing::TestWithParam<Look> { };

    // Each look in a program of its own, on a display of its own, so the
    // looks are drawn side by side.
    TEST_P(LibraryViewsLook, EveryViewIsDrawn)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));
        auto const look = GetParam();

        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        write_fixture_images(save_dir);
        ScreenWatch screen;
        Shots shots { screen, {} };

        write_view_settings(home, save_dir, look.language, look.theme);
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        std::string const window = main_window_of(app);
        ASSERT_FALSE(window.empty()) << app.error_output();
        ASSERT_TRUE(logged(home, "[library] loaded count=30", 30s)) << look.name();
        ASSERT_TRUE(warmed_up(home, app, 30s)) << file_text(home.geometry_log()) << app.error_output();
        shots.take("views-library-" + look.name());
        open_tool(screen, window, k_tools_rename_y);
        shots.take("views-rename-" + look.name());
        open_tool(screen, window, k_tools_workspace_y);
        shots.take("views-workspace-" + look.name());
        EXPECT_TRUE(shots.failures.empty()) << shots.report();
    }

    INSTANTIATE_TEST_SUITE_P(, LibraryViewsLook, ::testing::ValuesIn(every_look()), look_case_name);

}
}
