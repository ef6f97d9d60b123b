// The image editor in the real program on an X server of its own: a capture
// opened from its library card's edit button is healed with the brush where a
// red square was, saved over its file with Ctrl+S, and the library lists the
// saved file while the editor kept the picture as it was first opened. The
// editor is photographed before and after the heal into build/test-output/.

#include "app/views_support.h"
#include "pictures.h"
#include "platform/image_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // Where the page puts its parts at the window's first size (980 × 680 at
    // the top left of the screen): the first library card's edit button
    // (shown on hover), the editor's heal tool, and the middle of the
    // editor's view, where a picture smaller than the view sits at 100 %.
    constexpr int k_first_card_edit_x = 345, k_first_card_edit_y = k_title_bar_height + 88;
    constexpr int k_heal_tool_x = 378, k_heal_tool_y = k_title_bar_height + 21;
    constexpr int k_view_centre_x = 448, k_view_centre_y = 384;
    constexpr int k_picture_width = 300, k_picture_height = 200;

    // A blue picture with a red square in its middle.
    pixels::RgbaImage marked_picture()
    {
        pixels::RgbaImage image;
        image.width = k_picture_width;
        image.height = k_picture_height;
        image.pixels.resize(std::size_t(image.width) * image.height * 4);
        for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
            int const x = int(p / 4 % image.width), y = int(p / 4 / image.width);
            bool const red = std::abs(x - k_picture_width / 2) < 12 && std::abs(y - k_picture_height / 2) < 12;
            image.pixels[p] = char(red ? 230 : 40);
            image.pixels[p + 1] = char(red ? 20 : 90 + y / 4);
            image.pixels[p + 2] = char(red ? 20 : 200);
            image.pixels[p + 3] = char(255);
        }
        return image;
    }

    // The red of the middle pixel of the picture in `file`; -1 when it cannot be read.
    int middle_red(const fs::path& file)
    {
        auto const picture = orvane::testing::decode_picture(file);
        if (!picture || picture->width != unsigned(k_picture_width) || picture->height != unsigned(k_picture_height))
            return -1;
        std::size_t const at = (std::size_t(k_picture_height / 2) * picture->width + k_picture_width / 2) * 4;
        return std::uint8_t(picture->pixels[at]);
    }

    std::vector<fs::path> originals_in(const fs::path& folder)
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(folder, error))
            if (entry.path().string().ends_with(".orig.png"))
                found.push_back(entry.path());
        return found;
    }

    TEST(ImageEditorViews, ALibraryCaptureHealedAndSavedOverItsFile)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo" }));
        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        fs::create_directories(save_dir);
        auto const codec = platform::make_linux_image_codec();
        auto const capture = save_dir / "capture 1.png";
        std::ofstream(capture, std::ios::binary) << *codec->encode_png(marked_picture());
        ASSERT_GT(middle_red(capture), 200);

        write_view_settings(home, save_dir, "en", "dark");
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        auto const window = main_window_of(app);
        ASSERT_FALSE(window.empty()) << app.error_output();
        ASSERT_TRUE(logged(home, "[library] loaded count=1", 30s) && warmed_up(home, app, 30s))
            << file_text(home.geometry_log());
        ScreenWatch screen;
        Shots shots { screen };
        screen.settle();

        // The card's edit button shows on hover; a loaded machine may take the
        // click before the page saw the pointer arrive, so it is tried again.
        bool opened = false;
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
            xdotool(move_to(window, k_first_card_x, k_first_card_y));
            screen.settle();
            xdotool(move_to(window, k_first_card_edit_x, k_first_card_edit_y) + " click 1");
            opened = logged(home, "[editor] opened 300x200", 5s);
        }
        ASSERT_TRUE(opened) << file_text(home.geometry_log());
        shots.take("editor-opened-en-dark");

        // A stroke across the red square with the heal brush.
        screen.press(move_to(window, k_heal_tool_x, k_heal_tool_y) + " click 1");
        xdotool(move_to(window, k_view_centre_x - 8, k_view_centre_y) + " mousedown 1");
        for (int dx = -6; dx <= 8; dx += 2)
            xdotool(move_to(window, k_view_centre_x + dx, k_view_centre_y));
        xdotool("mouseup 1");
        ASSERT_TRUE(logged(home, "[editor] heal applied", 30s)) << app.error_output() << file_text(home.geometry_log());
        shots.take("editor-healed-en-dark");

        int const listings = times_logged(home, "[library] loaded count=1");
        xdotool("key ctrl+s");
        ASSERT_TRUE(logged(home, "[editor] saved kind=primary", 20s)) << file_text(home.geometry_log());
        // Saved over the file: the square is gone, the size is kept.
        int const red = middle_red(capture);
        EXPECT_GE(red, 0);
        EXPECT_LT(red, 150);
        // The picture as first opened is kept for going back to it.
        auto const originals = originals_in(home.local_data() / "edits");
        ASSERT_EQ(originals.size(), 1u);
        EXPECT_GT(middle_red(originals.front()), 200);
        // Back in the library, which lists the saved file again.
        EXPECT_TRUE(logged(home, "[library] loaded count=1", 15s, listings + 1)) << file_text(home.geometry_log());
        shots.take("editor-saved-library-en-dark");
        EXPECT_TRUE(shots.failures.empty()) << shots.report();
    }

}
}
