// The Combine and Batch views in the real program on an X server of its own:
// two fixture captures are combined and saved into the save folder, a batch
// resize runs over five fixtures while its progress bar counts to the end,
// and each view is photographed in both languages, dark and light, into
// build/test-output/.

#include "app/views_support.h"
#include "platform/image_codec.h"
#include "pictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // The main window's first size, at the top left of the screen.
    constexpr int k_window_width = k_main_window_area.width, k_window_height = k_main_window_area.height;
    // The sidebar's image tools button; its menu lists the tools in the views'
    // order (workspace, rename, batch, combine) and takes the arrow keys.
    constexpr int k_workspace_entry = 0, k_batch_entry = 2, k_combine_entry = 3;
    // The workspace header's "Batch processing" mode button (English labels).
    constexpr int k_workspace_batch_x = 399, k_workspace_batch_y = 56;
    // A blank spot near the bottom of the batch view's side panel (300 px wide
    // at the window's right edge, its controls at the top): a click there
    // starts the keyboard's focus walk at the panel, whose first two controls
    // are the crop and the resize switches. Measured from the bottom right,
    // so nothing drawn above the view moves it, and above the corner where a
    // notice banner stands on a desktop without a notification server.
    constexpr int k_side_blank_x = k_window_width - 150, k_side_blank_y = k_window_height - 94;
    // The batch view's Run button, which stays at the right end of its bar
    // however much the bar holds.
    constexpr int k_run_x = k_window_width - 40, k_run_y = k_title_bar_height + 40;

    // `count` gradients of different hues, "capture N.png", 120 × 80 each.
    void write_captures(const fs::path& folder, int count)
    {
        fs::create_directories(folder);
        auto const codec = platform::make_linux_image_codec();
        for (int i = 1; i <= count; ++i) {
            pixels::RgbaImage image;
            image.width = 120;
            image.height = 80;
            image.pixels.resize(std::size_t(image.width) * image.height * 4);
            for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
                auto const x = p / 4 % image.width, y = p / 4 / image.width;
                image.pixels[p] = char(i * 50);
                image.pixels[p + 1] = char(x * 2);
                image.pixels[p + 2] = char(y * 3);
                image.pixels[p + 3] = char(255);
            }
            std::ofstream(folder / ("capture " + std::to_string(i) + ".png"), std::ios::binary) << *codec->encode_png(image);
        }
    }

    std::vector<fs::path> files_in(const fs::path& folder)
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file())
                found.push_back(entry.path());
        return found;
    }

    struct Program {
        Home& home;
        Started app;
        std::string window;
        ScreenWatch screen;
        // The window is up and the library has listed the save folder's `count` captures.
        bool ready = false;

        // The settings are written before the program starts, so it opens in that language and theme.
        Program(Home& h, const fs::path& save_dir, const std::string& language, const std::string& theme, int count)
            : home((write_view_settings(h, save_dir, language, theme), h))
            , app(h, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" })
        {
            // Keys and clicks wait for the start-up's warm-ups too
            // (tests/warm_ups.h).
            ready = !(window = main_window_of(app)).empty()
                && logged(home, "[library] loaded count=" + std::to_string(count), 30s) && warmed_up(home, app, 30s);
        }

        std::string report() const { return app.error_output() + file_text(home.geometry_log()); }

        std::string click_at(int x, int y) const
        {
            return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1";
        }

        // A screenshot of the window once it holds still.
        bool photograph(const std::string& name) { return screen.settle() && screen.write(name); }

        // Picks an entry of the image tools' menu by its place there: the
        // menu shows, the arrows walk to the entry and Return picks it,
        // which changes the view.
        void pick_tool(int entry)
        {
            screen.settle();
            screen.press(click_at(k_tools_x, k_tools_y));
            // The menu holds the focus from its first paint, which the click
            // waited for; it marks the entry the arrows reach only faintly.
            for (int i = 0; i < entry; ++i)
                xdotool("key Down");
            screen.settle();
            screen.press("key Return");
        }

        // Opens a view from the image tools' menu; true once it has listed
        // the save folder's `count` images.
        bool open_tool(int entry, const std::string& view, int count)
        {
            auto const line = "[" + view + "] loaded count=" + std::to_string(count);
            int const before = times_logged(home, line);
            pick_tool(entry);
            if (logged(home, line, 20s, before + 1))
                return true;
            // A loaded machine can drop a key sent while the menu was still
            // mapping; the menu is picked once more from the start.
            xdotool("key Escape");
            pick_tool(entry);
            return logged(home, line, 20s, before + 1);
        }

        // In the batch view: switches resize on (its default: the long edge
        // to 1920 px; the view remembers it).
        void switch_resize_on()
        {
            // The click and the focus steps may show nothing; the switch does.
            screen.settle();
            xdotool(click_at(k_side_blank_x, k_side_blank_y));
            screen.settle();
            xdotool("key Tab Tab");
            screen.settle();
            screen.press("key space");
        }
    };

    // What the back end received shows in what it wrote: `count` copies, 16
    // times the 120 × 80 originals, in the save folder's output folder.
    void expect_resized_copies(const fs::path& save_dir, std::size_t count)
    {
        auto const written = files_in(save_dir / "processed");
        EXPECT_EQ(written.size(), count);
        auto const codec = platform::make_linux_image_codec();
        for (auto const& file : written) {
            auto const size = orvane::testing::picture_size(file);
            ASSERT_TRUE(size.has_value()) << file;
            EXPECT_EQ(size->width, 1920u) << file;
            EXPECT_EQ(size->height, 1280u) << file;
        }
    }

    fs::path save_folder(const Home& home) { return home.path() / "home" / "Pictures" / "Orvane"; }

    TEST(ImageToolsViews, CombineTwoCapturesAndSaveInTheRealProgram)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));
        Home home;
        auto const save_dir = save_folder(home);
        write_captures(save_dir, 2);
        Program program(home, save_dir, "en", "dark", 2);
        ASSERT_TRUE(program.ready) << program.report();
        ASSERT_TRUE(program.open_tool(k_combine_entry, "combine", 2)) << program.report();
        // Select both in strip order, let the live preview render, then save.
        program.screen.settle();
        EXPECT_TRUE(program.screen.press("key ctrl+a") && program.screen.write("combine-preview-en-dark"));
        xdotool("key ctrl+s");
        // The name is claimed empty before the picture is renamed onto it: wait for a readable picture.
        auto const codec = platform::make_linux_image_codec();
        EXPECT_TRUE(wait_until([&] { return orvane::testing::picture_size(save_dir / "combined.png").has_value(); }, 20s))
            << program.report();
        // The sources stay; the saved file is one picture of both side by side.
        EXPECT_TRUE(fs::exists(save_dir / "capture 1.png"));
        EXPECT_TRUE(fs::exists(save_dir / "capture 2.png"));
        auto const size = orvane::testing::picture_size(save_dir / "combined.png");
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, 240u);
        EXPECT_EQ(size->height, 80u);
        EXPECT_TRUE(program.photograph("combine-saved-en-dark"));
    }

    TEST(ImageToolsViews, BatchResizeOverFiveCapturesRunsItsProgressToTheEnd)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));
        Home home;
        write_captures(save_folder(home), 5);
        Program program(home, save_folder(home), "en", "dark", 5);
        ASSERT_TRUE(program.ready) << program.report();
        // All five are selected on the first load.
        ASSERT_TRUE(program.open_tool(k_batch_entry, "batch", 5)) << program.report();
        EXPECT_TRUE(program.photograph("batch-idle-en-dark"));
        // Resize gives the run something to do.
        program.switch_resize_on();
        EXPECT_TRUE(program.photograph("batch-preview-en-dark"));
        // Run is in reach at the window's first and smallest size.
        xdotool(program.click_at(k_run_x, k_run_y));
        // The page logs the bar's last count when the run answers: it reached five of five.
        EXPECT_TRUE(logged(home, "[batch] run done ok=5 failed=0 bar=5/5", 60s)) << program.report();
        expect_resized_copies(save_folder(home), 5);
        EXPECT_TRUE(program.photograph("batch-done-en-dark"));
    }

    TEST(ImageToolsViews, BatchModeOfTheWorkspaceResizesTheBoardsImages)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));
        Home home;
        // The board holds three images from outside the save folder; the library has one capture.
        auto const elsewhere = home.path() / "elsewhere";
        write_captures(elsewhere, 3);
        write_captures(save_folder(home), 1);
        std::vector<std::string> board;
        for (int i = 1; i <= 3; ++i)
            board.push_back((elsewhere / ("capture " + std::to_string(i) + ".png")).string());
        fs::create_directories(home.local_data());
        std::ofstream(home.local_data() / "workspace-board.json") << nlohmann::json(board).dump();
        Program program(home, save_folder(home), "en", "dark", 1);
        ASSERT_TRUE(program.ready) << program.report();
        // Resize is switched on in the main batch view, whose settings the embedded one shares.
        ASSERT_TRUE(program.open_tool(k_batch_entry, "batch", 1)) << program.report();
        program.switch_resize_on();
        program.pick_tool(k_workspace_entry);
        program.screen.press(program.click_at(k_workspace_batch_x, k_workspace_batch_y));
        // The embedded view lists the board, not the save folder.
        ASSERT_TRUE(logged(home, "[batch] board count=3", 20s)) << program.report();
        EXPECT_TRUE(program.photograph("workspace-batch-en-dark"));
        xdotool("key ctrl+s");
        EXPECT_TRUE(logged(home, "[batch] run done ok=3 failed=0 bar=3/3", 60s)) << program.report();
        // The board's images are written into the save folder's output folder; the originals stay.
        expect_resized_copies(save_folder(home), 3);
        for (auto const& path : board)
            EXPECT_TRUE(fs::exists(path)) << path;
    }

    class ImageToolsViewsLook : public ::testing::TestWithParam<Look> { };

    // Each look in a program of its own, on a display of its own, so the
    // looks are drawn side by side.
    TEST_P(ImageToolsViewsLook, BothViewsAreDrawn)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));
        auto const look = GetParam().name();
        Home home;
        auto const save_dir = save_folder(home);
        write_captures(save_dir, 5);
        std::vector<std::string> failures;
        Program program(home, save_dir, GetParam().language, GetParam().theme, 5);
        ASSERT_TRUE(program.ready) << look << program.report();
        EXPECT_TRUE(program.open_tool(k_batch_entry, "batch", 5)) << look;
        if (!program.photograph("views-batch-" + look))
            failures.push_back("batch " + look);
        EXPECT_TRUE(program.open_tool(k_combine_entry, "combine", 5)) << look;
        if (!program.photograph("views-combine-" + look))
            failures.push_back("combine " + look);
        EXPECT_TRUE(failures.empty()) << failures.front();
    }

    INSTANTIATE_TEST_SUITE_P(, ImageToolsViewsLook, ::testing::ValuesIn(every_look()), look_case_name);

}
}
