// A capture dragged from the library's card in the real program into
// another program's window: the press, the moves and the release come from
// xdotool as a hand would give them, and the drop target, a window of this
// test process, must receive the file's URI.

#include "app/views_support.h"
#include "gtk_drops.h"
#include "platform/image_codec.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    constexpr int k_card_x = 300, k_card_y = k_title_bar_height + 140;
    constexpr int k_target_x = 1300, k_target_y = 300, k_target_size = 300;

    // A 96 × 64 PNG of one colour.
    void write_png(const fs::path& path)
    {
        pixels::RgbaImage image;
        image.width = 96;
        image.height = 64;
        image.pixels.assign(std::size_t(image.width) * image.height * 4, char(200));
        std::ofstream(path, std::ios::binary) << *platform::make_linux_image_codec()->encode_png(image);
    }

    TEST(LibraryDragOut, ACardDraggedOntoAnotherProgramDeliversItsFile)
    {
        ASSERT_TRUE(own_desk({ "xdotool" }));
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        fs::create_directories(save_dir);
        auto const shot = save_dir / "shot 1.png";
        write_png(shot);
        write_view_settings(home, save_dir, "en", "dark");
        testing::DropTarget target(k_target_x, k_target_y, k_target_size);

        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en" });
        std::string const window = main_window_of(app);
        ASSERT_FALSE(window.empty()) << app.error_output();
        ASSERT_TRUE(logged(home, "[library] loaded count=1 query=", 30s)) << file_text(home.geometry_log());
        testing::pump(1500ms); // the card's thumbnail is drawn

        gchar* uri = g_filename_to_uri(shot.c_str(), nullptr, nullptr);
        const std::string expected = uri;
        g_free(uri);
        // A page that is still busy may miss the first gesture: tried again.
        for (int attempt = 0; attempt < 3 && target.received.empty(); ++attempt) {
            xdotool("mousemove --window " + window + " " + std::to_string(k_card_x) + " " + std::to_string(k_card_y));
            testing::pump(200ms);
            xdotool("mousedown 1");
            testing::pump(200ms);
            constexpr int steps = 24;
            for (int i = 1; i <= steps; ++i) {
                const int x = k_card_x + (k_target_x + 150 - k_card_x) * i / steps;
                const int y = k_card_y + (k_target_y + 150 - k_card_y) * i / steps;
                xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
                testing::pump(60ms);
            }
            testing::pump(400ms);
            xdotool("mouseup 1");
            testing::pump(5s, [&] { return !target.received.empty(); });
        }
        EXPECT_EQ(target.received, std::vector<std::string> { expected }) << file_text(home.geometry_log());
    }

}
}
