// The region overlay in the real program, driven as a person would: on a
// private X server with a painted pattern, a session started by command, a
// rectangle dragged with real pointer events, and the saved PNG found in the
// save folder holding exactly the dragged pixels. A second session ends on
// Esc and its overlay window goes away. Mid-drag, the overlay is photographed
// in both languages, dark and light, into build/test-output/, and the
// page's drawing (dimmed surroundings, the selection's border, its size
// label) must show over the frozen screen. Around a session: the main window
// comes back after a save, Enter confirms a scroll region, and a full-screen
// capture lands on the clipboard and in its history.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>
#include "paths.h"

#include "app/process_support.h"
#include "app/views_support.h"
#include "capture/x_server.h"
#include "capture/xtest_pointer.h"
#include "needs.h"
#include "screenshots.h"
#include "platform/image_codec.h"
#include "pictures.h"
#include "program_windows.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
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

    std::vector<std::uint32_t> rgb_of(const pixels::RgbaImage& image)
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
            XWindowAttributes attrs {};
            if (testing::window_title(display, w) == title && XGetWindowAttributes(display, w, &attrs) && attrs.map_state == IsViewable)
                shown = true;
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

    constexpr int x0 = 150, y0 = 110, x1 = 250, y1 = 190;
    // The area around the rectangle, inside the pattern (its title bar
    // changes with the focus).
    constexpr int rx = x0 - 20, ry = y0 - 4, rw = x1 - x0 + 40, rh = y1 - y0 + 24;

    // A private X server under openbox with a four-colour pattern on top,
    // and the program started on it with `settings` (plus the save folder).
    struct Desk {
        explicit Desk(std::vector<testing::MonitorSpec> monitors = { { "only", 0, 0, 640, 400 } })
            : server(640, 400, monitors, true)
        {
        }
        testing::XServer server;
        Window pattern = 0;
        Home home;
        fs::path saves = home.path() / "saves";
        std::optional<Started> program;
        std::optional<ProgramTransport> transport;
        // The screen around the rectangle once the pattern is on top.
        std::vector<std::uint32_t> around;

        Display* display() const { return server.display(); }
        std::uint32_t was(int x, int y) const { return around[std::size_t((y - ry) * rw + (x - rx))]; }
        void move(int x, int y) { testing::xtest_move(display(), x, y); }
        void button(bool down) { testing::xtest_button(display(), down); }
        void key(KeySym symbol)
        {
            KeyCode code = XKeysymToKeycode(display(), symbol);
            XTestFakeKeyEvent(display(), code, True, CurrentTime);
            XTestFakeKeyEvent(display(), code, False, CurrentTime);
            XSync(display(), False);
        }
    };

    void set_up(Desk& desk, nlohmann::json settings)
    {
        for (const char* tool : { "Xvfb", "xrandr", "openbox", "curl" })
            ASSERT_TRUE(testing::tool_available(tool));
        ASSERT_TRUE(testing::session_bus_available());
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(0x204060);
        // Four colours meeting at (200, 150): a crop one pixel off shows.
        // It names its program, as real windows do: this test process,
        // which the accessibility bus does not list. A window naming none
        // has the element lookup ask every program on the bus, here the one
        // bus of all the tests running at once, whose programs of ours each
        // answer only from a main thread that may be asking them back.
        desk.pattern
            = desk.server.open_window(100, 80, 200, 140, 0, true, false, { 0xff0000, 0x00ff00, 0x0000ff, 0xffff00 });
        Display* display = desk.display();

        fs::create_directories(desk.saves);
        fs::create_directories(desk.home.local_data());
        settings["save_dir"] = desk.saves.string();
        settings["image_format"] = "png";
        std::ofstream(desk.home.local_data() / "settings.json") << settings.dump();
        ::setenv("DISPLAY", desk.server.name().c_str(), 1);
        desk.program.emplace(desk.home, std::vector<std::string> {}, std::vector<std::string> { "ORVANE_TEST_TRANSPORT=1" });
        desk.transport.emplace(*desk.program);
        ASSERT_TRUE(desk.transport->ok()) << desk.program->error_output();
        ASSERT_TRUE(wait_until([&] { return desk.transport->call("app_theme").starts_with("200 "); }, 20s))
            << desk.program->error_output();

        // The program's main window opens over the whole screen some time
        // after start (later still on a loaded machine); once it is up, the
        // pattern is raised above it (the overlay is kept above both). The
        // window manager restacks in its own time: the screen counts once two
        // looks agree and show all four colours.
        ASSERT_TRUE(desk.server.wait_for([&] { return window_shown(display, "Orvane"); }, 30000))
            << "the main window never showed";
        // After start the program warms its feedback windows and the overlay,
        // placing and mapping them in turn; on a loaded machine that runs
        // well past the main window's showing, and a window warmed over a
        // live session takes the drag's press. A person's session starts
        // seconds later; the test's waits for the program to say it is done.
        ASSERT_TRUE(warmed_up(desk.home, *desk.program, 30s))
            << "the start-up warming never finished\n" << file_text(desk.home.geometry_log()) << desk.program->error_output();
        ASSERT_TRUE(wait_until(
            [&] {
                XRaiseWindow(display, desk.pattern);
                XSync(display, False);
                auto first = screen_pixels(display, rx, ry, rw, rh);
                std::this_thread::sleep_for(300ms);
                desk.around = screen_pixels(display, rx, ry, rw, rh);
                auto inner = screen_pixels(display, x0, y0, x1 - x0, y1 - y0);
                std::set<std::uint32_t> colours(inner.begin(), inner.end());
                return first == desk.around && colours.size() == 4;
            },
            10s))
            << "the pattern is not on top of the screen";
    }

    // Starts a session and waits until the overlay shows the frozen screen:
    // until the page has painted it, at the right scale, a press would land
    // on a page that is not ready.
    // Asks for a session with `command` and waits until its overlay shows
    // and its page has looked at the screen 300 ms later.
    void open_overlay(Desk& desk, const std::string& command)
    {
        // The pointer waits where the page's cursor lines, labels and loupe
        // stay clear of the rectangle.
        desk.move(600, 20);
        int ready_before = times_logged(desk.home, "overlay-js late(300ms)");
        ASSERT_EQ(desk.transport->call(command), "200 null");
        ASSERT_TRUE(wait_until([&] { return times_logged(desk.home, "overlay-js late(300ms)") > ready_before; }, 45s))
            << file_text(desk.home.geometry_log()) << desk.program->error_output();
        ASSERT_TRUE(desk.server.wait_for([&] { return window_shown(desk.display(), "Region Capture"); }, 10000));
    }

    void start_session(Desk& desk)
    {
        open_overlay(desk, "start_region_capture_from_app");
        if (::testing::Test::HasFatalFailure())
            return;
        auto now_around = [&] { return screen_pixels(desk.display(), rx, ry, rw, rh); };
        ASSERT_TRUE(wait_until([&] { return now_around() == desk.around; }, 20s))
            << "the overlay never showed the frozen screen: " << [&] {
                   auto pixels = now_around();
                   std::ostringstream out;
                   std::size_t differ = 0;
                   for (std::size_t i = 0; i < pixels.size(); ++i)
                       if (pixels[i] != desk.around[i] && differ++ < 5)
                           out << std::hex << "(" << std::dec << int(i) % rw + rx << "," << int(i) / rw + ry << std::hex
                               << ") 0x" << pixels[i] << " for 0x" << desk.around[i] << " ";
                   return std::to_string(differ) + " pixels differ: " + out.str();
               }() << "\n" << testing::viewable_stacking(desk.display()) << "\n" << file_text(desk.home.geometry_log());
    }

    // Presses at the rectangle's corner and drags `steps` tenths of the way
    // to the opposite one, at the pace of a hand (not a wait for anything).
    void drag(Desk& desk, int steps)
    {
        desk.move(x0, y0);
        std::this_thread::sleep_for(200ms);
        desk.button(true);
        for (int step = 1; step <= steps; ++step) {
            std::this_thread::sleep_for(30ms);
            desk.move(x0 + (x1 - x0) * step / 10, y0 + (y1 - y0) * step / 10);
        }
        std::this_thread::sleep_for(200ms);
    }

    // Whether each channel of `a` lies within `slack` of `b`.
    bool near(std::uint32_t a, std::uint32_t b, int slack)
    {
        for (int shift : { 0, 8, 16 })
            if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > slack)
                return false;
        return true;
    }

    // `rgb` under the page's 45 % black veil.
    std::uint32_t dimmed(std::uint32_t rgb)
    {
        std::uint32_t out = 0;
        for (int shift : { 0, 8, 16 })
            out |= std::uint32_t(std::lround((rgb >> shift & 0xff) * 0.55)) << shift;
        return out;
    }

    // `rgb` under one dash of the drag's guide lines: the accent at 70 %.
    std::uint32_t lined(std::uint32_t rgb)
    {
        std::uint32_t out = 0;
        for (int shift : { 0, 8, 16 }) {
            double accent = 0x38bdf8 >> shift & 0xff;
            out |= std::uint32_t(std::lround(accent * 0.7 + (rgb >> shift & 0xff) * 0.3)) << shift;
        }
        return out;
    }

    TEST(RegionDrag, ADraggedRectangleIsSavedWithExactlyItsPixelsAndEscEndsTheNextSession)
    {
        Desk desk;
        set_up(desk, nlohmann::json::object());
        if (::testing::Test::HasFatalFailure())
            return;
        std::vector<std::uint32_t> expected;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                expected.push_back(desk.was(x, y));

        start_session(desk);
        if (::testing::Test::HasFatalFailure())
            return;
        drag(desk, 10);
        desk.button(false);

        std::vector<fs::path> saved;
        ASSERT_TRUE(wait_until(
            [&] {
                saved = pngs_in(desk.saves);
                return !saved.empty();
            },
            15s))
            << testing::viewable_stacking(desk.display()) << "\n" << file_text(desk.home.geometry_log()) << desk.program->error_output();
        ASSERT_EQ(saved.size(), 1u);
        // The file may still be in its rename; decoding waits for a whole one.
        auto codec = platform::make_linux_image_codec();
        std::expected<pixels::RgbaImage, std::string> image;
        wait_until([&] { return (image = orvane::testing::decode_picture(saved[0])).has_value(); }, 5s);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, unsigned(x1 - x0));
        EXPECT_EQ(image->height, unsigned(y1 - y0));
        auto got = rgb_of(*image);
        auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differ.first == got.end() && differ.second == expected.end())
            << "the saved pixels differ from the dragged screen area first at pixel " << (differ.first - got.begin())
            << std::hex << ": 0x" << (differ.first != got.end() ? *differ.first : 0) << " for 0x"
            << (differ.second != expected.end() ? *differ.second : 0) << "\n"
            << file_text(desk.home.geometry_log());
        EXPECT_TRUE(desk.server.wait_for([&] { return !window_shown(desk.display(), "Region Capture"); }, 5000));

        // The second session ends on Esc, with nothing saved. Its page
        // reports the session's first frame, which makes the overlay whole:
        // a page still in the saved session never did, and the overlay came
        // only at the bound of its first frame's wait.
        const int reported_before = times_logged(desk.home, "overlay-js first-paint");
        start_session(desk);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_TRUE(wait_until([&] { return times_logged(desk.home, "overlay-js first-paint") > reported_before; }, 10s))
            << "the second session's page never reported its first frame\n" << file_text(desk.home.geometry_log());
        desk.key(XK_Escape);
        EXPECT_TRUE(desk.server.wait_for([&] { return !window_shown(desk.display(), "Region Capture"); }, 10000)) << file_text(desk.home.geometry_log());
        EXPECT_EQ(desk.transport->call("get_frozen_image"), "400 No frozen image");
        EXPECT_EQ(pngs_in(desk.saves).size(), 1u);
    }


    // The main window the session was started from leaves the screen for the
    // session and comes back once the dragged rectangle is saved.
    TEST(RegionDrag, TheMainWindowHiddenForTheSessionComesBackOnceTheRegionIsSaved)
    {
        Desk desk;
        set_up(desk, nlohmann::json::object());
        if (::testing::Test::HasFatalFailure())
            return;
        start_session(desk);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_FALSE(window_shown(desk.display(), "Orvane")) << "the main window stayed in the frozen picture";
        drag(desk, 10);
        desk.button(false);
        ASSERT_TRUE(wait_until([&] { return !pngs_in(desk.saves).empty(); }, 15s))
            << file_text(desk.home.geometry_log()) << desk.program->error_output();
        EXPECT_TRUE(desk.server.wait_for([&] { return window_shown(desk.display(), "Orvane"); }, 10000))
            << "the main window never came back\n" << testing::viewable_stacking(desk.display()) << "\n"
            << file_text(desk.home.geometry_log());
    }

    // In scroll mode the drag leaves the region with its width editor, whose
    // hint says Enter confirms it: Enter starts the scrolling capture,
    // although the overlay never took the keyboard focus.
    TEST(RegionDrag, EnterConfirmsTheScrollRegionWithoutAClickOnTheOverlay)
    {
        Desk desk;
        set_up(desk, nlohmann::json::object());
        if (::testing::Test::HasFatalFailure())
            return;
        open_overlay(desk, "start_scroll_region_capture_from_app");
        if (::testing::Test::HasFatalFailure())
            return;
        drag(desk, 10);
        ScreenWatch screen({ 0, 0, 640, 400 });
        screen.mark();
        desk.button(false);
        ASSERT_TRUE(screen.change(10s)) << "the width editor never showed\n" << file_text(desk.home.geometry_log());
        desk.key(XK_Return);
        EXPECT_TRUE(logged(desk.home, "[scroll] pill corner=", 20s))
            << "Enter did not start the scrolling capture\n" << file_text(desk.home.geometry_log())
            << desk.program->error_output();
        desk.key(XK_Escape);
    }

    // With the default settings a full-screen capture is on the clipboard as
    // the saved picture; the history, which the library already is for
    // captures, leaves the program's own copy out.
    TEST(RegionDrag, AFullScreenCaptureIsOnTheClipboardAndLeftOutOfTheHistory)
    {
        ASSERT_TRUE(testing::tool_available("xclip"));
        Desk desk;
        set_up(desk, nlohmann::json::object());
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(desk.transport->call("capture_full_screen_from_app"), "200 null");
        std::vector<fs::path> saved;
        ASSERT_TRUE(wait_until([&] { return !(saved = pngs_in(desk.saves)).empty(); }, 15s))
            << desk.program->error_output();
        std::expected<pixels::RgbaImage, std::string> file = std::unexpected(std::string("not read"));
        ASSERT_TRUE(wait_until([&] { return (file = orvane::testing::decode_picture(saved[0])).has_value(); }, 5s))
            << file.error();
        std::expected<pixels::RgbaImage, std::string> copied = std::unexpected(std::string("nothing on the clipboard"));
        EXPECT_TRUE(wait_until(
            [&] {
                copied = orvane::testing::decode_picture_bytes(
                    command_output("xclip -selection clipboard -t image/png -o 2>/dev/null"));
                return copied && copied->width == file->width && copied->height == file->height
                    && copied->pixels == file->pixels;
            },
            10s))
            << (copied ? "the clipboard holds another picture" : copied.error()) << "\n" << desk.program->error_output();
        // The monitor passes the program's own copy over: a copy another
        // program makes after it enters the history alone, so the monitor
        // has looked at the clipboard since the capture's copy.
        ASSERT_EQ(std::system("printf 'copied after the capture' | xclip -selection clipboard -i"), 0);
        std::string history;
        EXPECT_TRUE(wait_until(
            [&] {
                history = desk.transport->call("clipboard_history");
                return history.find("copied after the capture") != std::string::npos;
            },
            10s))
            << history;
        EXPECT_EQ(history.find(R"("kind":"image")"), std::string::npos) << history;
    }


    // With `seam_stick_enabled`, a session holds a hand's push at the seam
    // between two monitors, and its end takes the hold away again.
    TEST(RegionDrag, TheSeamStickHoldsThePointerAtTheSeamOnlyWhileASessionRuns)
    {
        Desk desk({ { "left", 0, 0, 320, 400 }, { "right", 320, 0, 320, 400 } });
        set_up(desk, { { "seam_stick_enabled", true } });
        if (::testing::Test::HasFatalFailure())
            return;
        auto push_from = [&](int x, int dx) {
            XWarpPointer(desk.display(), None, DefaultRootWindow(desk.display()), 0, 0, 0, 0, x, 300);
            XTestFakeRelativeMotionEvent(desk.display(), dx, 0, CurrentTime);
            XSync(desk.display(), False);
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            XQueryPointer(desk.display(), DefaultRootWindow(desk.display()), &root, &child, &rx, &ry, &wx, &wy, &mask);
            return rx;
        };
        EXPECT_EQ(push_from(315, 10), 325) << "held before any session";

        // The overlay dims the monitor the pointer is not on, so this waits
        // for the page, not for the frozen pixels.
        desk.move(600, 20);
        int ready_before = times_logged(desk.home, "overlay-js late(300ms)");
        ASSERT_EQ(desk.transport->call("start_region_capture_from_app"), "200 null");
        ASSERT_TRUE(wait_until([&] { return times_logged(desk.home, "overlay-js late(300ms)") > ready_before; }, 45s))
            << file_text(desk.home.geometry_log()) << desk.program->error_output();
        ASSERT_TRUE(desk.server.wait_for([&] { return window_shown(desk.display(), "Region Capture"); }, 10000));
        ASSERT_TRUE(wait_until([&] {
            return times_logged(desk.home, "seam-start rects=[[0, 0, 320, 400], [320, 0, 320, 400]] vseams=[(320, 0, 400)] hseams=[]") > 0;
        }, 10s)) << file_text(desk.home.geometry_log()) << desk.program->error_output();
        EXPECT_EQ(push_from(315, 10), 319) << "the session's seam did not hold the pointer";

        desk.key(XK_Escape);
        ASSERT_TRUE(desk.server.wait_for([&] { return !window_shown(desk.display(), "Region Capture"); }, 10000));
        EXPECT_TRUE(wait_until([&] { return times_logged(desk.home, "seam-stop: blocked=") > 0; }, 5s))
            << file_text(desk.home.geometry_log());
        EXPECT_EQ(push_from(315, 10), 325) << "a barrier outlived the session";
    }

    struct Look {
        const char* name;
        const char* theme;
        const char* language;
    };

    void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

    class RegionOverlayLooks : public ::testing::TestWithParam<Look> { };

    TEST_P(RegionOverlayLooks, MidDragTheDrawingShowsOverTheFrozenScreen)
    {
        const Look look = GetParam();
        ASSERT_TRUE(testing::tool_available("import"));
        Desk desk;
        set_up(desk, { { "theme", look.theme }, { "language", look.language } });
        if (HasFatalFailure())
            return;
        start_session(desk);
        if (HasFatalFailure())
            return;
        drag(desk, 7);
        const int ex = x0 + (x1 - x0) * 7 / 10, ey = y0 + (y1 - y0) * 7 / 10;

        auto const out_dir = fs::path(orvane::testing::binary_dir()) / "test-output";
        fs::create_directories(out_dir);
        auto const shot = out_dir / (std::string("region-overlay-") + look.name + ".png");
        // Points clear of the pointer's own lines through (ex, ey).
        const int outside_x = x1 + 10, outside_y = y0 + 10, border_x = x0, border_y = y0 + 12;
        const int inside_x = x0 + 12, inside_y = y0 + 12;
        std::vector<std::uint32_t> pixels;
        auto at = [&](int x, int y) { return pixels[std::size_t((y - ry) * rw + (x - rx))]; };
        // The size label beside the drag's end: light text on a dark halo,
        // colours the frozen pattern (and its dimmed self) never shows.
        std::set<std::uint32_t> frozen;
        for (auto c : desk.around) {
            frozen.insert(c);
            frozen.insert(dimmed(c));
        }
        auto foreign = [&] {
            std::size_t count = 0;
            for (int y = ry; y < ry + rh; ++y)
                for (int x = rx; x < rx + rw; ++x)
                    if (std::abs(x - ex) > 2 && std::abs(y - ey) > 2 && !(x >= x0 && x <= ex && y >= y0 && y <= ey)
                        && !std::ranges::any_of(frozen, [&](std::uint32_t c) { return near(at(x, y), c, 3); })
                        && !near(at(x, y), 0x38bdf8, 8))
                        ++count;
            return count;
        };
        auto veiled = [&] {
            return near(at(outside_x, outside_y), dimmed(desk.was(outside_x, outside_y)), 3)
                && near(at(border_x, border_y), 0x38bdf8, 8) && at(inside_x, inside_y) == desk.was(inside_x, inside_y);
        };
        // The guide lines through the drag's end, past the box: one pixel
        // wide, dashed 6 on and 4 off from the page's edge, over the veil.
        struct Guide {
            int x, y;
            bool dash;
        };
        const Guide guides[] = {
            { ex, 182, true }, { ex, 188, false }, { ex + 1, 182, false }, // the vertical line below the box
            { 242, ey, true }, { 247, ey, false }, { 242, ey + 1, false }, // the horizontal line right of it
        };
        auto guided = [&] {
            return std::ranges::all_of(guides, [&](const Guide& g) {
                auto under = dimmed(desk.was(g.x, g.y));
                return near(at(g.x, g.y), g.dash ? lined(under) : under, 4);
            });
        };
        // A loaded machine can show a frame with the veil and the border
        // before the one with the label: wait for the whole drawing.
        wait_until(
            [&] {
                pixels = screen_pixels(desk.display(), rx, ry, rw, rh);
                return veiled() && guided() && foreign() > 30;
            },
            10s);
        EXPECT_GT(testing::grab_screen_area("640x400+0+0", shot), 16) << shot;
        EXPECT_TRUE(veiled()) << std::hex << "outside 0x" << at(outside_x, outside_y) << " (frozen 0x"
                              << desk.was(outside_x, outside_y) << "), border 0x" << at(border_x, border_y)
                              << ", inside 0x" << at(inside_x, inside_y) << " (frozen 0x"
                              << desk.was(inside_x, inside_y) << ")\n" << testing::viewable_stacking(desk.display()) << "\n"
                              << file_text(desk.home.geometry_log()) << desk.program->error_output();
        for (const Guide& g : guides)
            EXPECT_TRUE(near(at(g.x, g.y), g.dash ? lined(dimmed(desk.was(g.x, g.y))) : dimmed(desk.was(g.x, g.y)), 4))
                << std::hex << "guide line at " << std::dec << g.x << "," << g.y << (g.dash ? " (dash)" : " (gap)")
                << std::hex << ": 0x" << at(g.x, g.y) << ", frozen 0x" << desk.was(g.x, g.y);
        EXPECT_GT(foreign(), 30u) << "no size label or loupe drawn near the drag";

        desk.button(false);
        desk.key(XK_Escape);
    }

    INSTANTIATE_TEST_SUITE_P(DarkAndLightInBothLanguages, RegionOverlayLooks,
        ::testing::Values(Look { "en-dark", "dark", "en" }, Look { "ja-dark", "dark", "ja" },
            Look { "en-light", "light", "en" }, Look { "ja-light", "light", "ja" }),
        [](const ::testing::TestParamInfo<Look>& info) {
            std::string name = info.param.name;
            std::ranges::replace(name, '-', '_');
            return name;
        });

}
}
