// The region overlay in the real program, driven as a person would: on a
// private X server with a painted pattern, a session started by command, a
// rectangle dragged with real pointer events, and the saved PNG found in the
// save folder holding exactly the dragged pixels. A second session ends on
// Esc and its overlay window goes away.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "app/process_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/image_codec.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <set>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    // The program's loopback test transport, read from what it printed.
    class Transport {
    public:
        explicit Transport(const Started& program)
        {
            wait_until(
                [&] {
                    std::istringstream in(program.output());
                    return static_cast<bool>(in >> m_port >> m_token);
                },
                20s);
        }
        bool ok() const { return !m_token.empty(); }
        // The HTTP status, a space and the body.
        std::string call(const std::string& command, const std::string& payload = "{}") const
        {
            auto answer = command_output("curl -s -o - -w ' %{http_code}' -X POST -H 'Authorization: Bearer " + m_token
                + "' -H 'X-Orvane-Label: main' --data '" + payload + "' 'http://127.0.0.1:" + m_port + "/invoke/"
                + command + "'");
            auto space = answer.rfind(' ');
            return space == std::string::npos ? answer : answer.substr(space + 1) + " " + answer.substr(0, space);
        }

    private:
        std::string m_port, m_token;
    };

    // The screen's pixels in `x, y, width × height` as 0xRRGGBB, rows top to bottom.
    std::vector<std::uint32_t> screen_pixels(Display* display, int x, int y, unsigned width, unsigned height)
    {
        std::vector<std::uint32_t> out;
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (unsigned row = 0; row < height; ++row)
            for (unsigned column = 0; column < width; ++column)
                out.push_back(static_cast<std::uint32_t>(XGetPixel(image, int(column), int(row))) & 0xffffff);
        XDestroyImage(image);
        return out;
    }

    std::vector<std::uint32_t> rgb_of(const platform::RgbaImage& image)
    {
        std::vector<std::uint32_t> out;
        for (std::size_t p = 0; p + 3 < image.pixels.size(); p += 4) {
            auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(image.pixels[p + i])); };
            out.push_back(byte(0) << 16 | byte(1) << 8 | byte(2));
        }
        return out;
    }

    std::vector<fs::path> pngs_in(const fs::path& folder)
    {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(folder, error))
            if (entry.path().extension() == ".png")
                found.push_back(entry.path());
        return found;
    }

    bool logged(const Home& home, const std::string& text, std::chrono::milliseconds bound = 20s)
    {
        return wait_until([&] { return file_text(home.geometry_log()).find(text) != std::string::npos; }, bound);
    }

    std::size_t times_logged(const Home& home, const std::string& text)
    {
        auto log = file_text(home.geometry_log());
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    // The program's windows come and go while the test looks at them; a
    // request about a vanished one must not end the test process.
    class QuietXErrors {
    public:
        QuietXErrors()
            : m_previous(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }))
        {
        }
        ~QuietXErrors() { XSetErrorHandler(m_previous); }

    private:
        XErrorHandler m_previous;
    };

    // Whether a viewable window is titled `title` (the overlay is "Region Capture").
    bool window_shown(Display* display, const std::string& title)
    {
        QuietXErrors quiet;
        XSync(display, False);
        bool shown = false;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n);
        auto check = [&](Window w) {
            char* name = nullptr;
            XWindowAttributes attrs {};
            if (XFetchName(display, w, &name) && name) {
                if (name == title && XGetWindowAttributes(display, w, &attrs)
                    && attrs.map_state == IsViewable)
                    shown = true;
                XFree(name);
            }
        };
        for (unsigned i = 0; i < n; ++i) {
            check(children[i]);
            // Under the window manager the page's window sits in a frame.
            Window r, p, *inner = nullptr;
            unsigned m = 0;
            if (XQueryTree(display, children[i], &r, &p, &inner, &m)) {
                for (unsigned j = 0; j < m; ++j)
                    check(inner[j]);
                if (inner)
                    XFree(inner);
            }
        }
        if (children)
            XFree(children);
        XSync(display, False);
        return shown;
    }

    TEST(RegionDrag, ADraggedRectangleIsSavedWithExactlyItsPixelsAndEscEndsTheNextSession)
    {
        for (const char* tool : { "Xvfb", "xrandr", "openbox", "curl" })
            ASSERT_TRUE(testing::tool_available(tool));
        ASSERT_TRUE(testing::session_bus_available());
        testing::XServer server(640, 400, { { "only", 0, 0, 640, 400 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        server.set_root_colour(0x204060);
        // Four colours meeting at (200, 150): a crop one pixel off shows.
        Window pattern = server.open_window(100, 80, 200, 140, 0, false, false, { 0xff0000, 0x00ff00, 0x0000ff, 0xffff00 });
        Display* display = server.display();

        Home home;
        fs::path saves = home.path() / "saves";
        fs::create_directories(saves);
        fs::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json")
            << nlohmann::json { { "save_dir", saves.string() }, { "image_format", "png" } }.dump();
        ::setenv("DISPLAY", server.name().c_str(), 1);
        Started program(home, {}, { "ORVANE_TEST_TRANSPORT=1" });
        Transport transport(program);
        ASSERT_TRUE(transport.ok()) << program.error_output();
        ASSERT_TRUE(wait_until([&] { return transport.call("app_theme").starts_with("200 "); }, 20s))
            << program.error_output();

        constexpr int x0 = 150, y0 = 110, x1 = 250, y1 = 190;
        // The program's main window opens over the whole screen some time
        // after start (later still on a loaded machine); once it is up, the
        // pattern is raised above it (the overlay is kept above both). The
        // window manager restacks in its own time: the screen counts once two
        // looks agree and show all four colours.
        ASSERT_TRUE(server.wait_for([&] { return window_shown(display, "Orvane"); }, 30000))
            << "the main window never showed";
        // The area around the rectangle as the screen shows it, inside the
        // pattern (its title bar changes with the focus); the rectangle's own
        // pixels are what the saved file must hold.
        constexpr int rx = x0 - 20, ry = y0 - 4, rw = x1 - x0 + 40, rh = y1 - y0 + 24;
        std::vector<std::uint32_t> around;
        ASSERT_TRUE(wait_until(
            [&] {
                XRaiseWindow(display, pattern);
                XSync(display, False);
                auto first = screen_pixels(display, rx, ry, rw, rh);
                std::this_thread::sleep_for(300ms);
                around = screen_pixels(display, rx, ry, rw, rh);
                auto inner = screen_pixels(display, x0, y0, x1 - x0, y1 - y0);
                std::set<std::uint32_t> colours(inner.begin(), inner.end());
                return first == around && colours.size() == 4;
            },
            10s))
            << "the pattern is not on top of the screen";
        auto was = [&](int x, int y) { return around[std::size_t((y - ry) * rw + (x - rx))]; };
        std::vector<std::uint32_t> expected;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                expected.push_back(was(x, y));

        auto move = [&](int x, int y) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XSync(display, False);
        };
        // The pointer waits where the page's cursor lines, labels and loupe
        // stay clear of the rectangle.
        move(600, 20);
        ASSERT_EQ(transport.call("start_region_capture_from_app"), "200 null");
        ASSERT_TRUE(logged(home, "overlay-js late(300ms)", 45s)) << file_text(home.geometry_log()) << program.error_output();
        ASSERT_TRUE(server.wait_for([&] { return window_shown(display, "Region Capture"); }, 10000));

        // Each step waits for what the page shows. It paints the frozen screen
        // itself: until it has, at the right scale, a press would land on a
        // page that is not ready.
        auto now_around = [&] { return screen_pixels(display, rx, ry, rw, rh); };
        ASSERT_TRUE(wait_until([&] { return now_around() == around; }, 20s))
            << "the overlay never showed the frozen screen: " << [&] {
                   auto pixels = now_around();
                   std::ostringstream out;
                   std::size_t differ = 0;
                   for (std::size_t i = 0; i < pixels.size(); ++i)
                       if (pixels[i] != around[i] && differ++ < 5)
                           out << std::hex << "(" << std::dec << int(i) % rw + rx << "," << int(i) / rw + ry << std::hex
                               << ") 0x" << pixels[i] << " for 0x" << around[i] << " ";
                   return std::to_string(differ) + " pixels differ: " + out.str();
               }() << "\n" << file_text(home.geometry_log());
        // The pace of a hand's press and drag, not a wait for anything.
        move(x0, y0);
        std::this_thread::sleep_for(200ms);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        for (int step = 1; step <= 10; ++step) {
            std::this_thread::sleep_for(30ms);
            move(x0 + (x1 - x0) * step / 10, y0 + (y1 - y0) * step / 10);
        }
        std::this_thread::sleep_for(200ms);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);

        std::vector<fs::path> saved;
        ASSERT_TRUE(wait_until(
            [&] {
                saved = pngs_in(saves);
                return !saved.empty();
            },
            15s))
            << file_text(home.geometry_log()) << program.error_output();
        ASSERT_EQ(saved.size(), 1u);
        // The file may still be in its rename; decoding waits for a whole one.
        auto codec = platform::make_linux_image_codec();
        std::expected<platform::RgbaImage, std::string> image;
        wait_until([&] { return (image = codec->decode_file(saved[0])).has_value(); }, 5s);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, unsigned(x1 - x0));
        EXPECT_EQ(image->height, unsigned(y1 - y0));
        auto got = rgb_of(*image);
        auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differ.first == got.end() && differ.second == expected.end())
            << "the saved pixels differ from the dragged screen area first at pixel " << (differ.first - got.begin())
            << std::hex << ": 0x" << (differ.first != got.end() ? *differ.first : 0) << " for 0x"
            << (differ.second != expected.end() ? *differ.second : 0) << "\n"
            << file_text(home.geometry_log());
        EXPECT_TRUE(server.wait_for([&] { return !window_shown(display, "Region Capture"); }, 5000));

        // The second session ends on Esc, with nothing saved.
        std::size_t ready_before = times_logged(home, "overlay-js late(300ms)");
        ASSERT_EQ(transport.call("start_region_capture_from_app"), "200 null");
        ASSERT_TRUE(wait_until([&] { return times_logged(home, "overlay-js late(300ms)") > ready_before; }, 45s))
            << file_text(home.geometry_log());
        ASSERT_TRUE(server.wait_for([&] { return window_shown(display, "Region Capture"); }, 10000));
        KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XSync(display, False);
        EXPECT_TRUE(server.wait_for([&] { return !window_shown(display, "Region Capture"); }, 10000)) << file_text(home.geometry_log());
        EXPECT_EQ(transport.call("get_frozen_image"), "400 No frozen image");
        EXPECT_EQ(pngs_in(saves).size(), 1u);
    }

}
}
