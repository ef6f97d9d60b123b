// The library, rename and workspace views in the real program on the test X
// server, driven with keys and clicks: a save folder of 30 generated images
// is listed, a search narrows it, a bulk rename shows its preview and renames
// the files on disk, a delete sends a file to the trash and undo brings it
// back. Each view is photographed in both languages, dark and light, into
// build/test-output/.

#include "app/process_support.h"
#include "paths.h"
#include "needs.h"
#include "platform/image_codec.h"
#include "screenshots.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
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
    // card's delete button (shown on hover), the image tools' menu button and
    // its rename and workspace entries, and the rename view's mode chip for
    // prefix / suffix and its "Before" field.
    constexpr int k_search_x = 560, k_search_y = k_title_bar_height + 28;
    constexpr int k_first_card_x = 300, k_first_card_y = k_title_bar_height + 140;
    constexpr int k_first_card_delete_x = 431, k_first_card_delete_y = k_title_bar_height + 89;
    constexpr int k_tools_x = 90, k_tools_y = k_title_bar_height + 197;
    constexpr int k_tools_entry_x = 280, k_tools_workspace_y = k_title_bar_height + 196, k_tools_rename_y = k_title_bar_height + 232;
    constexpr int k_affix_chip_x = 445, k_affix_chip_y = k_title_bar_height + 66;
    constexpr int k_prefix_field_x = 340, k_prefix_field_y = k_title_bar_height + 164;
    constexpr const char* k_window_area = "980x680+0+0";

    void xdotool(const std::string& arguments) { (void)std::system(("xdotool " + arguments).c_str()); }
    void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

    void click(const std::string& window, int x, int y)
    {
        xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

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

    void write_settings(const Home& home, const fs::path& save_dir, const std::string& language, const std::string& theme)
    {
        fs::create_directories(home.local_data());
        nlohmann::json record = { { "save_dir", save_dir.string() }, { "language", language }, { "theme", theme } };
        std::ofstream(home.local_data() / "settings.json") << record.dump();
    }

    // Whether the diagnostic log holds a line containing `text`, waiting at most `bound`.
    bool logged(const Home& home, const std::string& text, std::chrono::milliseconds bound = 15s)
    {
        return wait_until([&] { return file_text(home.geometry_log()).find(text) != std::string::npos; }, bound);
    }

    std::vector<fs::path> trashed_files(const Home& home)
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(home.path() / "data" / "Trash" / "files", error))
            found.push_back(entry.path());
        return found;
    }

    struct Shots {
        fs::path folder;
        std::vector<std::string> failures;

        // A page that has not painted yet on a busy machine (a view switch
        // under a loaded two-core runner can take seconds) gets more chances.
        void take(const std::string& name)
        {
            int colours = -1;
            for (int attempt = 0; attempt < 8 && colours < 16; ++attempt) {
                pause(1200ms);
                colours = testing::grab_screen_area(k_window_area, folder / (name + ".png"));
            }
            if (colours < 16)
                failures.push_back(name + ": " + (colours < 0 ? "no screenshot" : "blank screenshot"));
        }
    };

    std::string start_window(const Started& app)
    {
        std::string window;
        wait_until([&] { return !(window = window_of(app.pid(), "Orvane")).empty(); }, 30s);
        return window;
    }

    void open_tool(const std::string& window, int entry_y)
    {
        click(window, k_tools_x, k_tools_y);
        pause(600ms);
        xdotool("mousemove --window " + window + " " + std::to_string(k_tools_entry_x) + " " + std::to_string(entry_y));
        pause(300ms);
        xdotool("click 1");
        pause(1500ms);
    }

    TEST(LibraryViews, ListSearchRenameDeleteAndUndoInTheRealProgram)
    {
        ASSERT_TRUE(testing::display_available());
        ASSERT_TRUE(testing::session_bus_available());
        for (const char* tool : { "xdotool", "import", "xwininfo" })
            ASSERT_TRUE(testing::tool_available(tool));

        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        auto const names = write_fixture_images(save_dir);
        Shots shots { fs::path(orvane::testing::binary_dir()) / "test-output", {} };
        fs::create_directories(shots.folder);
        write_settings(home, save_dir, "en", "dark");

        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        std::string const window = start_window(app);
        ASSERT_FALSE(window.empty()) << app.error_output();

        // The library is the first view: it lists every image of the folder.
        ASSERT_TRUE(logged(home, "[library] loaded count=30 query=", 30s)) << file_text(home.geometry_log());
        // The first paint of the cards and their thumbnails follows the listing.
        pause(4s);
        shots.take("library-en-dark");

        // A search narrows the grid to the five receipts.
        click(window, k_search_x, k_search_y);
        xdotool("type --delay 40 receipt");
        EXPECT_TRUE(logged(home, "[library] loaded count=5 query=receipt")) << file_text(home.geometry_log());
        shots.take("library-search-en-dark");
        xdotool("key ctrl+a BackSpace");
        EXPECT_TRUE(logged(home, "[library] loaded count=30 query=\n"));

        // Delete from the first card's button; the file goes to the trash.
        // The button shows on hover; on a loaded machine the page may take
        // the click before it has seen the pointer arrive, so the press is
        // tried again (a press on the card itself only selects it).
        click(window, k_first_card_x, k_first_card_y);
        pause(300ms);
        std::vector<fs::path> trashed;
        bool deleted = false;
        for (int attempt = 0; attempt < 5 && !deleted; ++attempt) {
            xdotool("mousemove --window " + window + " " + std::to_string(k_first_card_delete_x) + " "
                + std::to_string(k_first_card_delete_y));
            pause(400ms);
            xdotool("click 1");
            deleted = wait_until([&] { return !(trashed = trashed_files(home)).empty(); }, 3s);
            if (!deleted)
                xdotool("mousemove --window " + window + " " + std::to_string(k_first_card_x) + " "
                    + std::to_string(k_first_card_y));
        }
        ASSERT_TRUE(deleted) << file_text(home.geometry_log());
        auto const deleted_name = trashed.front().filename().string();
        EXPECT_FALSE(fs::exists(save_dir / deleted_name));
        shots.take("library-deleted-en-dark");

        // Ctrl+Z restores it into the save folder.
        xdotool("key ctrl+z");
        EXPECT_TRUE(wait_until([&] { return fs::exists(save_dir / deleted_name); }, 10s)) << deleted_name;
        EXPECT_TRUE(wait_until([&] { return trashed_files(home).empty(); }, 5s));

        // The rename view: prefix every name with "trip_", see it in the preview, apply.
        open_tool(window, k_tools_rename_y);
        shots.take("rename-en-dark");
        click(window, k_affix_chip_x, k_affix_chip_y);
        pause(500ms);
        click(window, k_prefix_field_x, k_prefix_field_y);
        xdotool("type --delay 40 trip_");
        shots.take("rename-preview-en-dark");
        xdotool("key ctrl+s");
        // The renamer moves every file through a temporary name first: wait for the last one.
        EXPECT_TRUE(wait_until([&] { return fs::exists(save_dir / ("trip_" + names.back())) && fs::exists(save_dir / ("trip_" + names.front())); }, 10s));
        pause(1s);
        for (auto const& name : names) {
            EXPECT_TRUE(fs::exists(save_dir / ("trip_" + name))) << name;
            EXPECT_FALSE(fs::exists(save_dir / name)) << name;
        }

        open_tool(window, k_tools_workspace_y);
        shots.take("workspace-en-dark");

        EXPECT_TRUE(shots.failures.empty()) << shots.failures.front();
    }

    TEST(LibraryViews, EveryViewIsDrawnInBothLanguagesAndThemes)
    {
        ASSERT_TRUE(testing::display_available());
        ASSERT_TRUE(testing::session_bus_available());
        for (const char* tool : { "xdotool", "import", "xwininfo" })
            ASSERT_TRUE(testing::tool_available(tool));

        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        write_fixture_images(save_dir);
        Shots shots { fs::path(orvane::testing::binary_dir()) / "test-output", {} };
        fs::create_directories(shots.folder);

        for (auto const& [language, theme] : std::vector<std::pair<std::string, std::string>> {
                 { "en", "dark" }, { "en", "light" }, { "ja", "dark" }, { "ja", "light" } }) {
            write_settings(home, save_dir, language, theme);
            fs::remove(home.geometry_log());
            Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
            std::string const window = start_window(app);
            ASSERT_FALSE(window.empty()) << app.error_output();
            ASSERT_TRUE(logged(home, "[library] loaded count=30", 30s)) << language << " " << theme;
            pause(4s);
            auto const look = language + "-" + theme;
            shots.take("views-library-" + look);
            open_tool(window, k_tools_rename_y);
            shots.take("views-rename-" + look);
            open_tool(window, k_tools_workspace_y);
            shots.take("views-workspace-" + look);
        }
        EXPECT_TRUE(shots.failures.empty()) << shots.failures.front();
    }

}
}
