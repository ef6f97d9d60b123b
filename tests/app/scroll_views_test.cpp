// Scrolling capture in the real program, driven as a person would on an X
// server of the case's own under openbox: the app window's scrolling
// capture starts a region session in scroll mode, a drag over a long page in
// Chromium starts the capture, the status window shows beside the region
// while it scrolls, and the page comes out as one tall picture in the save
// folder; Esc during a second capture, under a compositor, ends it and
// keeps nothing.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/process_support.h"
#include "app/views_support.h"
#include "capture/x_server.h"
#include "capture/xtest_pointer.h"
#include "needs.h"
#include "paths.h"
#include "pictures.h"
#include "scroll/fixture_programs.h"
#include "screenshots.h"

#include <X11/extensions/XTest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    constexpr int k_screen_w = 1280, k_screen_h = 800;
    constexpr int k_page_w = 800, k_page_h = 500;
    // The page: numbered lines of one height on alternating backgrounds.
    constexpr int k_lines = 90, k_line_h = 40;
    // A region as the overlay page sends it.
    const std::string k_region = R"({"x":10,"y":20,"width":800,"height":500,"corner":"br"})";

    std::string long_page()
    {
        std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
                           "html{scrollbar-width:none}body{margin:0;font:22px sans-serif}"
                           "div{height:40px;line-height:40px;padding-left:12px;overflow:hidden}"
                           "div:nth-child(odd){background:#ffeecc}div:nth-child(even){background:#d8ecff}"
                           "</style></head><body>";
        for (int line = 1; line <= k_lines; ++line)
            html += "<div>Line " + std::to_string(line) + ": " + std::string(std::size_t(line % 7 + 2) * 4, 'x') + "</div>";
        return html + "</body></html>";
    }

    // The saved pictures of the save folder, in any of the formats a save can take.
    std::vector<fs::path> pictures_in(const fs::path& folder)
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            if (auto type = it->path().extension(); type == ".png" || type == ".jpg" || type == ".webp")
                found.push_back(it->path());
        return found;
    }

    bool window_shown(const std::string& title)
    {
        return !command_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
    }

    // The centre of the overlay's sky-blue (#38bdf8) button: the width
    // editor's Confirm.
    std::optional<std::pair<int, int>> confirm_button(const testing::Picture& picture)
    {
        int left = picture.width, right = -1, top = picture.height, bottom = -1, count = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.pixels[std::size_t(y) * picture.width + x] == 0x38bdf8) {
                    ++count;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (count < 400)
            return std::nullopt;
        return std::pair { (left + right) / 2, (top + bottom) / 2 };
    }

    struct Desk {
        testing::XServer server { k_screen_w, k_screen_h, { { "only", 0, 0, k_screen_w, k_screen_h } }, true };
        testing::ScratchFolder folder;
        std::optional<testing::DisplayServices> services;
        std::optional<testing::Chromium> browser;
        std::optional<platform::ScreenEdges> page;

        Display* display() const { return server.display(); }
        void move(int x, int y) { testing::xtest_move(display(), x, y); }
        void button(bool down) { testing::xtest_button(display(), down); }
    };

    struct Program {
        Home home;
        fs::path saves = home.path() / "saves";
        std::optional<Started> started;
        std::optional<ProgramTransport> transport;

        std::string report() const
        {
            return file_text(home.geometry_log()) + (started ? started->error_output() : std::string());
        }
        // How often the standard error stream holds `text` so far.
        int times_said(const std::string& text) const
        {
            auto said = started ? started->error_output() : std::string();
            int count = 0;
            for (auto at = said.find(text); at != std::string::npos; at = said.find(text, at + text.size()))
                ++count;
            return count;
        }
        bool said(const std::string& text, std::chrono::milliseconds bound) const
        {
            return wait_until([&] { return times_said(text) > 0; }, bound);
        }

        std::string look;

        void start(const std::string& language, const std::string& theme)
        {
            look = language + "-" + theme;
            write_view_settings(home, saves, language, theme);
            started.emplace(home, std::vector<std::string> {},
                std::vector<std::string> { "ORVANE_TEST_TRANSPORT=1", "LANG=en_US.UTF-8", "LANGUAGE=en" });
            transport.emplace(*started);
            ASSERT_TRUE(transport->ok()) << started->error_output();
            ASSERT_TRUE(wait_until([&] { return transport->call("app_theme").starts_with("200 "); }, 20s))
                << started->error_output();
            // Under openbox the window manager's frame holds the main window.
            ASSERT_TRUE(wait_until([] { return window_shown("Orvane"); }, 30s)) << "the main window never showed\n"
                                                                                 << report();
            ASSERT_TRUE(warmed_up(home, *started, 30s)) << "the start-up warming never finished\n" << report();
        }

        // A scroll-mode session from the app window, and a drag over the
        // page just inside its edges, released near its lower right corner.
        void drag_over_page(Desk& desk)
        {
            const auto& page = *desk.page;
            desk.move(page.right + 100, page.top);
            // The page's look 300 ms after it showed: by then the window
            // manager has let the overlay cover the screen.
            int looked_before = times_logged(home, "overlay-js late(300ms)");
            ASSERT_EQ(transport->call("start_scroll_region_capture_from_app"), "200 null");
            ASSERT_TRUE(wait_until([&] { return times_logged(home, "overlay-js late(300ms)") > looked_before; }, 45s))
                << report();
            int x0 = page.left + 2, y0 = page.top + 2, x1 = page.right - 3, y1 = page.bottom - 3;
            testing::xtest_drag(desk.display(), x0, y0, x1, y1);
            ScreenWatch screen({ 0, 0, k_screen_w, k_screen_h });
            screen.mark();
            desk.button(false);
            // The drag leaves the region with its width editor; Enter starts the capture.
            ASSERT_TRUE(screen.change(10s)) << "the width editor never showed\n" << report();
            screen.write("scroll-region-" + look);
            auto confirm = confirm_button(screen.picture());
            ASSERT_TRUE(confirm) << "no Confirm button on the width editor";
            desk.move(confirm->first, confirm->second);
            std::this_thread::sleep_for(100ms);
            desk.button(true);
            desk.button(false);
        }

        // Once the status window shows, a screenshot of the screen around
        // the page and of the window.
        void shoot_status(const std::string& name, const platform::ScreenEdges& page)
        {
            ASSERT_TRUE(wait_until([] { return window_shown("Scroll Capture"); }, 20s))
                << "the status window never showed\n" << report();
            // The card paints at the first progress event, below the page,
            // where the desktop shows one colour before it.
            testing::ScreenArea below { page.left, page.bottom + 4, page.width(), 150 };
            ASSERT_TRUE(wait_until([&] { return testing::grab_picture(below).distinct_colours() > 12; }, 10s))
                << "the status card never showed\n" << report();
            testing::write_png(testing::grab_picture({ 0, 0, k_screen_w, k_screen_h }),
                fs::path(orvane::testing::binary_dir()) / "test-output" / (name + ".png"));
        }
    };

    TEST(ScrollViews, TheOverlaysScrollModeOverALongPageSavesOnePictureAndEscKeepsNothing)
    {
        for (const char* tool : { "Xvfb", "openbox", "xdotool", "chromium" })
            ASSERT_TRUE(testing::tool_available(tool)) << tool;
        ASSERT_TRUE(testing::session_bus_available());
        Desk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        // A desktop of one colour, against which the status window's
        // transparent surround shows.
        desk.server.set_root_colour(0x3a6ea5);
        ::setenv("DISPLAY", desk.server.name().c_str(), 1);
        fs::create_directories(fs::path(orvane::testing::binary_dir()) / "test-output");
        desk.services.emplace(desk.server.name());
        std::ofstream(desk.folder.path() / "long.html") << long_page();
        desk.browser.emplace(desk.server.name(), desk.folder.path() / "profile");
        // The first line's background at the top left corner: the page has painted.
        desk.page = desk.browser->open_until(desk.folder.path() / "long.html", *desk.services, k_page_w, k_page_h,
            [](const pixels::RgbaImage& shown) {
                const std::uint8_t* p = shown.pixels.data();
                return p[0] == 0xff && p[1] == 0xee && p[2] == 0xcc;
            });
        ASSERT_TRUE(desk.page) << "the page did not show";

        {
            Program program;
            ASSERT_NO_FATAL_FAILURE(program.start("en", "dark"));
            // Without a region session the request comes too late, and a
            // stop asked while nothing runs does not stop the next capture.
            EXPECT_EQ(program.transport->call("scroll_capture", k_region), "200 null");
            EXPECT_TRUE(logged(program.home, "[stale-confirm] scroll_capture arrived after the region session ended: ignored", 5s));
            EXPECT_EQ(program.transport->call("scroll_abort"), "200 null");
            ASSERT_NO_FATAL_FAILURE(program.drag_over_page(desk));
            ASSERT_NO_FATAL_FAILURE(program.shoot_status("scroll-status-en-dark", *desk.page));
            // A second capture while this one runs is refused, and this one goes on.
            EXPECT_THAT(program.transport->call("scroll_capture", k_region),
                ::testing::HasSubstr("A scrolling capture is already running"));
            ASSERT_TRUE(program.said("[save] scroll saved in", 60s)) << program.report();
            auto saved = pictures_in(program.saves);
            ASSERT_EQ(saved.size(), 1u) << command_output("find " + program.saves.string()) << program.started->output();
            auto picture = testing::decode_picture(saved[0]);
            ASSERT_TRUE(picture) << picture.error();
            // The whole page, one line's worth either way: the region is the
            // dragged one, or the page's area it was snapped to.
            EXPECT_GE(picture->width, std::uint32_t(desk.page->width() - 5));
            EXPECT_LE(picture->width, std::uint32_t(desk.page->width()));
            EXPECT_NEAR(double(picture->height), double(k_lines * k_line_h), double(k_line_h)) << program.report();
            EXPECT_TRUE(wait_until([] { return !window_shown("Scroll Capture"); }, 10s))
                << "the status window stayed after the capture";
            // The overlay page left the scrolled session: the next session's
            // page reports its first frame, which makes its overlay whole.
            int reported_before = times_logged(program.home, "overlay-js first-paint");
            ASSERT_EQ(program.transport->call("start_region_capture_from_app"), "200 null");
            EXPECT_TRUE(wait_until([&] { return times_logged(program.home, "overlay-js first-paint") > reported_before; }, 10s))
                << "the session after the scroll never reported its first frame\n" << program.report();
            command_output("xdotool key Escape");
            fs::copy_file(saved[0], fs::path(orvane::testing::binary_dir()) / "test-output" / "scroll-result.png",
                fs::copy_options::overwrite_existing);
        }
        {
            // The second capture runs under a compositor.
            ASSERT_EQ(desk.server.start_compositor(), "");
            Program program;
            ASSERT_NO_FATAL_FAILURE(program.start("ja", "light"));
            ASSERT_NO_FATAL_FAILURE(program.drag_over_page(desk));
            ASSERT_NO_FATAL_FAILURE(program.shoot_status("scroll-status-ja-light", *desk.page));
            EXPECT_THAT(program.transport->call("scroll_capture", k_region), ::testing::HasSubstr("スクロールキャプチャは既に実行中です"));
            command_output("xdotool key Escape");
            ASSERT_TRUE(program.said("[scroll] aborted by user", 20s)) << program.report();
            // The status window goes once the capture has cleaned up.
            ASSERT_TRUE(wait_until([] { return !window_shown("Scroll Capture"); }, 10s)) << program.report();
            EXPECT_TRUE(pictures_in(program.saves).empty()) << program.report();
            EXPECT_EQ(program.times_said("[save] scroll saved in"), 0);
        }
    }

}
}
