// Text recognition and translation in the real program, driven as a person
// would on an X server of the case's own under openbox, with LibreTranslate
// pointed at a loopback stand-in: the main window's Translate view sends a
// typed text and shows the stand-in's answer; the overlay's OCR mode over a
// rendered line of text and over a settings list of mixed English and
// Japanese shows what it read in its result view, and its translate mode
// shows the stand-in's translation of it. What a view shows
// is read back as a person would take it: its text selected and copied, or
// its own Copy button pressed, and the clipboard read.

// gtest and the HTTP server first: Xlib's macros (None, Status, Success)
// would break their headers.
#include <gtest/gtest.h>
#include "ocr/translate_support.h"

#include "app/process_support.h"
#include "app/views_support.h"
#include "capture/x_server.h"
#include "capture/xtest_pointer.h"
#include "needs.h"
#include "paths.h"
#include "ocr/screen_corpus.h"
#include "ocr/text_fixtures.h"
#include "screenshots.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    constexpr int k_screen_w = 1600, k_screen_h = 1000;
    // The sidebar's Translate entry and the view's two text fields, in the
    // main window's page at its first size (980 × 680, which the window
    // manager centres on the screen).
    constexpr int k_translate_nav_x = 90, k_translate_nav_y = k_title_bar_height + 317;
    constexpr int k_input_x = 420, k_input_y = k_title_bar_height + 300;
    constexpr int k_output_x = 800, k_output_y = k_title_bar_height + 300;
    // Where the line of text the overlay reads is shown, below the main window.
    constexpr int k_text_x = 1000, k_text_y = 880;
    // And the mixed settings list, above it.
    constexpr int k_mixed_y = 640;
    constexpr int k_table_y = 420;

    constexpr const char* k_line = "Quarterly report ready";
    constexpr const char* k_typed = "Good morning";
    constexpr const char* k_translated = "Bonjour tout le monde";

    // The clipboard's text, empty when it holds none.
    std::string clipboard_text() { return command_output("timeout 5 xclip -o -selection clipboard 2>/dev/null"); }

    // Puts `text` on the clipboard from another program, as a person's copy elsewhere does.
    void put_on_clipboard(std::string const& text)
    {
        // xclip reads it all, then serves it from the background until another owner comes.
        if (FILE* pipe = ::popen("xclip -i -selection clipboard >/dev/null 2>&1", "w")) {
            std::fputs(text.c_str(), pipe);
            ::pclose(pipe);
        }
    }

    // `image` shown as a window's background at (x, y): the server paints it
    // on every expose without a client drawing loop.
    Window show_picture(Display* display, pixels::RgbaImage const& image, int x, int y)
    {
        int const screen = DefaultScreen(display);
        Window const window = XCreateSimpleWindow(
            display, DefaultRootWindow(display), x, y, image.width, image.height, 0, 0, WhitePixel(display, screen));
        Pixmap const pixmap = XCreatePixmap(display, window, image.width, image.height, DefaultDepth(display, screen));
        XImage* picture = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
            0, nullptr, image.width, image.height, 32, 0);
        picture->data = static_cast<char*>(std::malloc(std::size_t(picture->bytes_per_line) * image.height));
        for (unsigned row = 0; row < image.height; ++row)
            for (unsigned column = 0; column < image.width; ++column) {
                auto const* p = reinterpret_cast<unsigned char const*>(image.pixels.data()) + (std::size_t(row) * image.width + column) * 4;
                XPutPixel(picture, int(column), int(row), static_cast<unsigned long>(p[0]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[2]);
            }
        GC const gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, picture, 0, 0, 0, 0, image.width, image.height);
        XFreeGC(display, gc);
        XDestroyImage(picture);
        XSetWindowBackgroundPixmap(display, window, pixmap);
        XFreePixmap(display, pixmap);
        // A window the window manager keeps below the overlay, placed where asked.
        XSizeHints hints {};
        hints.flags = USPosition | PPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints(display, window, &hints);
        XMapRaised(display, window);
        XSync(display, False);
        return window;
    }

    // Where `window`'s top left corner is on the screen.
    std::pair<int, int> screen_place(Display* display, Window window)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return { x, y };
    }

    // The centre of the largest run of the overlay's sky-blue button colour
    // (#38bdf8) on the screen: the result view's Copy button.
    std::optional<std::pair<int, int>> copy_button_centre()
    {
        auto const picture = testing::grab_picture({ 0, 0, k_screen_w, k_screen_h });
        if (picture.empty())
            return std::nullopt;
        int left = k_screen_w, right = -1, top = k_screen_h, bottom = -1, count = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                auto const rgb = picture.pixels[std::size_t(y) * picture.width + x];
                if (rgb != 0x38bdf8)
                    continue;
                ++count;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        // A button is a filled area, not the panel's thin border.
        if (count < 400)
            return std::nullopt;
        return std::pair { (left + right) / 2, (top + bottom) / 2 };
    }

    // The main window's X window under the window manager, which frames it;
    // empty when none showed within 30 s.
    std::string main_window()
    {
        std::string window;
        wait_until(
            [&] {
                window = managed_window_of(0, "Orvane");
                return !window.empty();
            },
            30s);
        return window;
    }

    struct Desk {
        testing::XServer server { k_screen_w, k_screen_h, { { "only", 0, 0, k_screen_w, k_screen_h } }, true };
        Home home;
        ocr::testing::StandInService service;
        std::optional<Started> program;
        std::optional<ProgramTransport> transport;
        Window text_window = 0;

        Display* display() const { return server.display(); }
        void move(int x, int y) { testing::xtest_move(display(), x, y); }
        void button(bool down) { testing::xtest_button(display(), down); }
        void click(int x, int y)
        {
            move(x, y);
            std::this_thread::sleep_for(100ms);
            button(true);
            button(false);
        }
        std::string report() const
        {
            return file_text(home.geometry_log()) + (program ? program->error_output() : std::string());
        }
    };

    // Waits for the picture window just shown to be on the screen, its
    // white corner first: a loaded machine maps it late. Otherwise says what
    // covers the corner and keeps the screen for a look.
    ::testing::AssertionResult picture_shown(Desk& desk)
    {
        std::uint32_t seen = 0;
        if (desk.server.wait_for(
                [&] {
                    auto const [x, y] = screen_place(desk.display(), desk.text_window);
                    seen = desk.server.pixel_at(x + 2, y + 2);
                    return seen == 0xffffff;
                },
                15000))
            return ::testing::AssertionSuccess();
        auto const shots = fs::path(orvane::testing::binary_dir()) / "test-output";
        fs::create_directories(shots);
        (void)testing::write_png(testing::settled_picture({ 0, 0, k_screen_w, k_screen_h }), shots / "picture-not-shown.png");
        char corner[16];
        std::snprintf(corner, sizeof corner, "%06x", seen);
        return ::testing::AssertionFailure() << "the picture's corner reads " << corner << "; the screen is in "
                                             << (shots / "picture-not-shown.png").string() << "\n" << desk.report();
    }

    void set_up(Desk& desk)
    {
        for (const char* tool : { "Xvfb", "openbox", "xclip", "xdotool", "xprop" })
            ASSERT_TRUE(testing::tool_available(tool));
        ASSERT_TRUE(testing::session_bus_available());
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        ::setenv("DISPLAY", desk.server.name().c_str(), 1);
        desk.service.answer(200, nlohmann::json { { "translatedText", k_translated }, { "detectedLanguage", { { "language", "en" } } } }.dump());
        fs::create_directories(desk.home.local_data());
        nlohmann::json settings = { { "save_dir", (desk.home.path() / "saves").string() }, { "language", "en" },
            { "theme", "dark" }, { "translate_engine", "libre" }, { "libre_url", desk.service.base() },
            { "translate_target_lang", "FR" } };
        std::ofstream(desk.home.local_data() / "settings.json") << settings.dump();
        desk.program.emplace(desk.home, std::vector<std::string> {},
            std::vector<std::string> { "ORVANE_TEST_TRANSPORT=1", "LANG=en_US.UTF-8", "LANGUAGE=en" });
        desk.transport.emplace(*desk.program);
        ASSERT_TRUE(desk.transport->ok()) << desk.program->error_output();
        ASSERT_TRUE(wait_until([&] { return desk.transport->call("app_theme").starts_with("200 "); }, 20s))
            << desk.program->error_output();
        ASSERT_FALSE(main_window().empty()) << "the main window never showed\n" << desk.report();
        // The start-up warms the feedback windows and the overlay, mapping
        // them in turn; a session started before that is done loses its
        // press to a window being warmed.
        ASSERT_TRUE(warmed_up(desk.home, *desk.program, 30s))
            << "the start-up warming never finished\n" << desk.report();
    }

    // Starts a session in a text mode and drags over the shown line, from a
    // little outside it to a little past its end. The clipboard holds a
    // marker until the back end puts the session's text there.
    void drag_over_text(Desk& desk, std::string const& start, pixels::RgbaImage const& text)
    {
        auto const [text_x, text_y] = screen_place(desk.display(), desk.text_window);
        put_on_clipboard("before the session");
        ASSERT_TRUE(wait_until([] { return clipboard_text() == "before the session"; }, 10s));
        desk.move(text_x - 200, text_y - 200);
        // Until the page has painted the frozen screen, a press lands on a page that is not ready.
        int const painted_before = times_logged(desk.home, "overlay-js first-paint");
        ASSERT_EQ(desk.transport->call(start), "200 null");
        ASSERT_TRUE(wait_until([&] { return times_logged(desk.home, "overlay-js first-paint") > painted_before; }, 45s))
            << desk.report();
        // Inside the window's own pixels, clear of its frame.
        int const x0 = text_x + 2, y0 = text_y + 2;
        int const x1 = text_x + int(text.width) - 2, y1 = text_y + int(text.height) - 2;
        testing::xtest_drag(desk.display(), x0, y0, x1, y1);
        desk.button(false);
    }

    // Once the back end has put the session's text on the clipboard and the
    // result view shows, overwrites the clipboard, presses the view's Copy
    // button and answers what it put there.
    std::string copied_from_result_view(Desk& desk)
    {
        EXPECT_TRUE(wait_until([] { return clipboard_text() != "before the session"; }, 60s))
            << "the back end put nothing on the clipboard\n" << desk.report();
        std::optional<std::pair<int, int>> button;
        EXPECT_TRUE(wait_until([&] { return (button = copy_button_centre()).has_value(); }, 30s))
            << "the result view never showed its Copy button\n" << desk.report();
        if (!button)
            return {};
        put_on_clipboard("placeholder");
        EXPECT_TRUE(wait_until([] { return clipboard_text() == "placeholder"; }, 10s));
        // A click the page took while it still laid the view out is lost; a person clicks again.
        std::string copied;
        for (int attempt = 0; attempt < 4 && copied.empty(); ++attempt) {
            if (auto again = copy_button_centre())
                button = again;
            desk.click(button->first, button->second);
            wait_until([&] { return clipboard_text() != "placeholder"; }, 4s);
            if (auto now = clipboard_text(); now != "placeholder")
                copied = now;
        }
        return copied;
    }

    void end_session(Desk& desk)
    {
        XTestFakeKeyEvent(desk.display(), XKeysymToKeycode(desk.display(), XK_Escape), True, CurrentTime);
        XTestFakeKeyEvent(desk.display(), XKeysymToKeycode(desk.display(), XK_Escape), False, CurrentTime);
        XSync(desk.display(), False);
        EXPECT_TRUE(wait_until([&] { return desk.transport->call("get_frozen_image") == "400 No frozen image"; }, 10s))
            << desk.report();
    }

    TEST(TranslateViews, TheTranslateViewAndTheOverlaysTextModesShowWhatTheBackEndAnswers)
    {
        Desk desk;
        set_up(desk);
        if (::testing::Test::HasFatalFailure())
            return;

        // The Translate view: the typed text goes to the stand-in, its answer shows on the right.
        auto const window = main_window();
        auto const at = [&](int x, int y) { return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y); };
        xdotool(at(k_translate_nav_x, k_translate_nav_y) + " click 1");
        // The view loads on its first opening; typing before it shows is lost, and typed again.
        for (int attempt = 0; attempt < 4 && desk.service.seen().empty(); ++attempt) {
            xdotool(at(k_input_x, k_input_y) + " click 1 key ctrl+a");
            xdotool(std::string("type --delay 20 '") + k_typed + "'");
            xdotool("key ctrl+Return");
            wait_until([&] { return !desk.service.seen().empty(); }, 5s);
        }
        ASSERT_FALSE(desk.service.seen().empty()) << "the view sent nothing to the service\n" << desk.report();
        auto const request = nlohmann::json::parse(desk.service.seen().at(0).body, nullptr, false);
        EXPECT_EQ(request.value("q", ""), k_typed);
        EXPECT_EQ(request.value("target", ""), "fr") << "the view starts at the settings' target language";
        put_on_clipboard("placeholder");
        ASSERT_TRUE(wait_until([] { return clipboard_text() == "placeholder"; }, 10s));
        std::string shown;
        EXPECT_TRUE(wait_until(
            [&] {
                xdotool(at(k_output_x, k_output_y) + " click 1 key ctrl+a ctrl+c");
                return (shown = clipboard_text()) == k_translated;
            },
            20s))
            << "the output field shows \"" << shown << "\"\n" << desk.report();

        // The overlay's OCR mode over the line of text.
        auto const text = ocr::testing::render_text_fixture({ .name = "line", .text = k_line, .font = "DejaVu Sans", .pixel_size = 28 });
        desk.text_window = show_picture(desk.display(), text, k_text_x, k_text_y);
        ASSERT_TRUE(picture_shown(desk));
        drag_over_text(desk, "start_ocr_region_capture_from_app", text);
        if (::testing::Test::HasFatalFailure())
            return;
        auto const read = copied_from_result_view(desk);
        EXPECT_NE(read.find(k_line), std::string::npos) << "the result view holds \"" << read << "\"\n" << desk.report();
        end_session(desk);

        // Over a settings list whose rows mix English and Japanese: each
        // row comes back in both scripts.
        auto const& light = ocr::testing::palettes()[0];
        auto const mixed = ocr::testing::sample_of("mixed", ocr::testing::Script::mixed, light, 12,
            [&](ocr::testing::Canvas* c, int x, int y) {
                return ocr::testing::widgets::settings(
                    c, x, y, ocr::testing::content::mixed_settings(), { "Lato, IPAGothic", 14, true }, light);
            });
        auto const line_window = desk.text_window;
        desk.text_window = show_picture(desk.display(), mixed.image, k_text_x, k_mixed_y);
        ASSERT_TRUE(picture_shown(desk));
        drag_over_text(desk, "start_ocr_region_capture_from_app", mixed.image);
        if (::testing::Test::HasFatalFailure())
            return;
        auto read_mixed = copied_from_result_view(desk);
        auto const shots = fs::path(orvane::testing::binary_dir()) / "test-output";
        fs::create_directories(shots);
        EXPECT_TRUE(testing::write_png(testing::settled_picture({ 0, 0, k_screen_w, k_screen_h }), shots / "ocr-result-mixed.png"));
        std::erase(read_mixed, ' ');
        for (auto const* row : { "Bluetoothをオフにする", "Wi-Fiネットワークに自動で接続", "VPN接続を使用する" })
            EXPECT_NE(read_mixed.find(row), std::string::npos) << row << " is not in \"" << read_mixed << "\"\n" << desk.report();
        end_session(desk);

        // Over a small table of both scripts: its cells, read between the
        // rules, keep their decimal points.
        auto const table = ocr::testing::sample_of("table", ocr::testing::Script::mixed, light, 12,
            [&](ocr::testing::Canvas* c, int x, int y) {
                return ocr::testing::widgets::table(
                    c, x, y, ocr::testing::content::mixed_table(), { "Nimbus Sans, IPAGothic", 11, true }, light);
            });
        desk.text_window = show_picture(desk.display(), table.image, k_text_x, k_table_y);
        ASSERT_TRUE(picture_shown(desk));
        drag_over_text(desk, "start_ocr_region_capture_from_app", table.image);
        if (::testing::Test::HasFatalFailure())
            return;
        auto read_table = copied_from_result_view(desk);
        EXPECT_TRUE(testing::write_png(testing::settled_picture({ 0, 0, k_screen_w, k_screen_h }), shots / "ocr-result-table.png"));
        std::erase(read_table, ' ');
        for (auto const* cells : { "2.4MB2024/03/15", "830KB2024/02/28", "96KB2024/01/09" })
            EXPECT_NE(read_table.find(cells), std::string::npos) << cells << " is not in \"" << read_table << "\"\n" << desk.report();
        end_session(desk);
        desk.text_window = line_window;

        // Its translate mode: the text it read goes to the stand-in, whose answer the view shows.
        auto const before = desk.service.seen().size();
        drag_over_text(desk, "start_translate_region_capture_from_app", text);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(wait_until([&] { return desk.service.seen().size() > before; }, 30s))
            << "the region's text was never sent\n" << desk.report();
        auto const region_request = nlohmann::json::parse(desk.service.seen().at(before).body, nullptr, false);
        EXPECT_NE(region_request.value("q", "").find(k_line), std::string::npos) << desk.service.seen().at(before).body;
        EXPECT_EQ(region_request.value("target", ""), "fr");
        EXPECT_EQ(copied_from_result_view(desk), k_translated) << desk.report();
        end_session(desk);
    }

}
}
