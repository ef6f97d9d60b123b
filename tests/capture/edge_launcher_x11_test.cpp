// The edge launcher in the real program under a window manager, on a desk
// of two monitors: its handle waits at the top centre of the primary one,
// above the other windows and off the taskbar; the pointer reaching its
// spot opens the fan, of which only the disc shows; its "Full screen"
// action takes the same capture as the tray's item; and no capture taken
// while it is shown has a pixel of it.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/shown_windows.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/fakes.h"
#include "platform/image_codec.h"
#include "pictures.h"

#include <nlohmann/json.hpp>

#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    constexpr std::uint32_t k_root = 0x336699;

    using testing::Box;
    using testing::poll;
    using Launcher = testing::ShownWindow;

    struct EdgeDesk {
        // Two monitors side by side; the left one is the primary.
        testing::XServer server { 2304, 720, { { "left", 0, 0, 1280, 720 }, { "right", 1280, 0, 1024, 720 } }, true };
        testing::ScratchFolder home;
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();

        fs::path data() const { return home.path() / "data" / "com.quenlow.orvane"; }
        fs::path shots() const { return home.path() / "shots"; }
        // The program's diagnostic log: the launcher's steps, for a failure's message.
        std::string diagnostics() const
        {
            std::ifstream in(home.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-geom.log");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        std::optional<Launcher> shown(const std::string& title) { return testing::shown_window(server.name(), title); }
        std::optional<Launcher> launcher() { return shown("Capture Launcher"); }
        // Through XTest, as a mouse moves it: a warp (xdotool's mousemove)
        // makes no raw motion, so the program's pointer watch would not see it.
        void pointer(int px, int py)
        {
            XTestFakeMotionEvent(server.display(), -1, px, py, CurrentTime);
            XSync(server.display(), False);
        }
        void click()
        {
            XTestFakeButtonEvent(server.display(), 1, True, CurrentTime);
            XTestFakeButtonEvent(server.display(), 1, False, CurrentTime);
            XSync(server.display(), False);
        }
        std::vector<fs::path> captures() const
        {
            std::vector<fs::path> out;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(shots(), error))
                if (entry.is_regular_file() && entry.path().extension() == ".png")
                    out.push_back(entry.path());
            return out;
        }
        // The capture's pixels that are not the desktop's colour: how many,
        // and where they lie (for a failure's message).
        struct Foreign {
            std::size_t count = 0;
            std::string where = "none";
        };
        Foreign foreign_pixels(const fs::path& file)
        {
            auto image = orvane::testing::decode_picture(file);
            if (!image)
                return { std::size_t(-1), "undecodable" };
            Foreign foreign;
            int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
            std::uint32_t sample = 0;
            for (std::size_t p = 0; p < image->pixels.size(); p += 4) {
                std::uint32_t rgb = (std::uint32_t(image->pixels[p]) << 16) | (std::uint32_t(image->pixels[p + 1]) << 8) | image->pixels[p + 2];
                if (rgb == k_root)
                    continue;
                ++foreign.count;
                int x = int(p / 4 % image->width), y = int(p / 4 / image->width);
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
                sample = rgb;
            }
            if (foreign.count > 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d), one of them 0x%06x", left, top, right, bottom, unsigned(sample));
                foreign.where = text;
            }
            return foreign;
        }
    };

    // The handle: 52 × 4 at the top centre of the primary monitor; the fan,
    // 720 × 360 about the edge's centre.
    const Box k_handle { 640 - 26, 0, 52, 4 };
    const Box k_fan { 640 - 360, 0, 720, 360 };

    // The program started on the desk with the launcher on, the main window
    // out of the way (so that only the launcher may cover the desktop), and
    // the handle shown once its page mounted. Fails the test when it is not.
    void start_with_launcher(EdgeDesk& desk, std::optional<testing::Program>& program)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "xrandr" })
            ASSERT_TRUE(testing::tool_available(tool));
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(k_root);
        fs::create_directories(desk.data());
        fs::create_directories(desk.shots());
        nlohmann::json record = { { "edge_launcher_enabled", true }, { "edge_launcher_position", "top-center" },
            { "save_dir", desk.shots().string() }, { "image_format", "png" }, { "feedback_sound", false },
            { "feedback_thumbnail", false }, { "auto_clipboard", false } };
        std::ofstream(desk.data() / "settings.json") << record.dump();
        desk.pointer(900, 500);

        program.emplace(desk.server.name(), desk.home.path());
        ASSERT_TRUE(program->ok());
        ASSERT_TRUE(program->transport(30s)) << program->errors();
        // The start shows the main window, its page's load again, so it is
        // hidden until it stayed hidden for 2 s.
        ASSERT_TRUE(poll([&] { return desk.shown("Orvane").has_value(); }, 30s)) << program->errors();
        auto quiet_since = std::chrono::steady_clock::now();
        ASSERT_TRUE(poll(
            [&] {
                if (desk.shown("Orvane")) {
                    EXPECT_EQ(program->call("hide_main_to_tray", "{}"), "200 null");
                    quiet_since = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - quiet_since > 2s;
            },
            30s))
            << program->errors();
        // A trigger before the page listens is lost: its first show (once it
        // mounted) comes first.
        ASSERT_TRUE(poll([&] { return desk.diagnostics().contains("[edge-wake] first-show wake"); }, 30s))
            << desk.diagnostics() << program->errors();
        ASSERT_TRUE(poll([&] { return desk.launcher() && desk.launcher()->box == k_handle; }, 30s))
            << desk.launcher().value_or(Launcher {}).box << program->errors();
        // The other helpers' warm-ups stand on the screen for a moment each,
        // which a capture would rightly hold: the cases capture after them.
        ASSERT_TRUE(testing::warmed_up(*program, 30s));
    }

    // The pointer in the zone beside the handle (|x − 640| ≤ 40, y ≤ 3)
    // opens the fan. The pointer then rests on the fan's core, off the
    // handle's place: left over a sector of the second ring, it would open
    // that sector's third ring too whenever the page came to hear it.
    bool open_fan(EdgeDesk& desk)
    {
        // The watch reads the pointer once per batch of motion: the pause
        // lets it see the pointer leave before it comes back.
        desk.pointer(900, 500);
        std::this_thread::sleep_for(300ms);
        desk.pointer(675, 1);
        if (!poll([&] { return desk.launcher() && desk.launcher()->box == k_fan; }, 15s))
            return false;
        desk.pointer(652, 12);
        return true;
    }

    // Each case on a desk of its own, the launcher shown.
    class EdgeLauncherX11 : public ::testing::Test {
    protected:
        void SetUp() override { start_with_launcher(desk, started); }

        EdgeDesk desk;
        std::optional<testing::Program> started;
    };

    TEST_F(EdgeLauncherX11, OpensAtItsSpotRunsTheTraysCaptureAndStaysOutOfEveryPicture)
    {
        auto& program = *started;

        // Kept above, off the taskbar, without the focus.
        // The window manager writes each state a moment after the window
        // maps, one request at a time.
        const Box handle = k_handle;
        EXPECT_TRUE(poll([&] { return desk.launcher() && desk.launcher()->above && desk.launcher()->skip_taskbar; }, 10s))
            << "above " << desk.launcher().value_or(Launcher {}).above << ", off the taskbar "
            << desk.launcher().value_or(Launcher {}).skip_taskbar;
        EXPECT_FALSE(desk.launcher().value_or(Launcher {}).focused);

        const Box fan = k_fan;
        auto open_fan = [&] { return orvane::capture::open_fan(desk); };
        ASSERT_TRUE(open_fan()) << desk.launcher().value_or(Launcher {}).box << desk.diagnostics() << program.errors();
        EXPECT_FALSE(desk.launcher()->focused);
        // Only the disc is the window's: its square's far corner shows the
        // desktop, the second ring does not.
        EXPECT_TRUE(poll([&] { return desk.server.pixel_at(640, 50) != k_root; }, 10s)) << "the fan was not drawn";
        EXPECT_EQ(desk.server.pixel_at(fan.x + 5, fan.height - 5), k_root) << "the window is not cut to its fan";
        // Nothing composites here: beside the rings, inside the disc, the
        // desk shows too, where it showed black.
        EXPECT_TRUE(poll([&] { return desk.server.pixel_at(540, 100) == k_root; }, 10s))
            << "beside the fan shows " << std::hex << desk.server.pixel_at(540, 100);

        // A capture while it is open: no pixel of it.
        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return desk.captures().size() == 1; }, 15s)) << program.errors();
        auto first = desk.captures().front();
        EXPECT_TRUE(poll([&] { return orvane::testing::decode_picture(first).has_value(); }, 5s));
        auto in_first = desk.foreign_pixels(first);
        EXPECT_EQ(in_first.count, 0u) << "the launcher shows in " << first << " at " << in_first.where;
        // It comes back at its place afterwards.
        EXPECT_TRUE(poll([&] { return desk.launcher() && desk.launcher()->box == handle; }, 15s))
            << desk.launcher().value_or(Launcher {}).box << program.errors();

        // Captures while its page asks for the fan again and again, as it
        // does after a click on the fan: nothing shows it until the grab is
        // done. A few, since the asks and a grab meet by chance.
        std::atomic<bool> asking = true;
        std::thread page([&] {
            while (asking)
                (void)program.call("edge_set_expanded", R"({"expanded":true})");
        });
        constexpr std::size_t asked_captures = 4;
        for (std::size_t taken = 1; taken <= asked_captures; ++taken) {
            EXPECT_TRUE(poll([&] { return desk.launcher() && desk.launcher()->box == fan; }, 10s));
            EXPECT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
            if (!poll([&] { return desk.captures().size() == 1 + taken; }, 15s))
                break;
        }
        asking = false;
        page.join();
        ASSERT_EQ(desk.captures().size(), 1 + asked_captures) << program.errors();
        for (const auto& file : desk.captures()) {
            EXPECT_TRUE(poll([&] { return orvane::testing::decode_picture(file).has_value(); }, 5s));
            auto foreign = desk.foreign_pixels(file);
            EXPECT_EQ(foreign.count, 0u) << "the launcher shows in " << file << " at " << foreign.where << desk.diagnostics();
        }
        // The last ask may have left the fan open, or opening: it closes
        // once the pointer is away (elsewhere than where the next opening
        // starts, which must be a move), and the handle then stays.
        desk.pointer(900, 400);
        auto handle_since = std::chrono::steady_clock::now();
        EXPECT_TRUE(poll([&] {
            if (!desk.launcher() || desk.launcher()->box != handle)
                handle_since = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - handle_since > 3s;
        }, 20s)) << desk.launcher().value_or(Launcher {}).box << program.errors();

        // Through the fan: "Screenshot" on the second ring opens its third
        // ring, whose "Full screen" takes the tray's full-screen capture.
        ASSERT_TRUE(open_fan()) << desk.launcher().value_or(Launcher {}).box << desk.diagnostics() << program.errors();
        desk.pointer(677, 37);
        std::this_thread::sleep_for(300ms);
        desk.pointer(744, 43);
        std::this_thread::sleep_for(300ms);
        desk.click();
        ASSERT_TRUE(poll([&] { return desk.captures().size() == 2 + asked_captures; }, 15s)) << program.errors();
        for (const auto& file : desk.captures()) {
            EXPECT_TRUE(poll([&] { return orvane::testing::decode_picture(file).has_value(); }, 5s));
            auto image = orvane::testing::decode_picture(file);
            ASSERT_TRUE(image);
            EXPECT_EQ(std::pair(image->width, image->height), std::pair(1280u, 720u)) << "the monitor under the pointer";
            auto foreign = desk.foreign_pixels(file);
            EXPECT_EQ(foreign.count, 0u) << "the launcher shows in " << file << " at " << foreign.where << desk.diagnostics();
        }
        EXPECT_EQ(program.quit(10s), 0) << program.errors() << desk.diagnostics();
    }

    // The launcher's X window, found by its title; 0 when none is mapped.
    Window launcher_window(EdgeDesk& desk)
    {
        return testing::find_mapped<Window>(desk.server.display(), DefaultRootWindow(desk.server.display()),
            "Capture Launcher", [](Window window, const XWindowAttributes&, Window) { return window; })
            .value_or(0);
    }

    // A launcher that stopped painting reads black on the glass: the test
    // paints its window black from a connection of its own, as nothing of
    // the page would. The canary's regular look finds it, the hard heal
    // makes the window again, and the new launcher is shown at its spot
    // and opens as before.
    TEST_F(EdgeLauncherX11, AHandleThatReadsBlackIsRebuiltByTheCanaryAndOpensAgain)
    {
        auto& program = *started;
        auto count = [&](std::string_view part) {
            auto text = desk.diagnostics();
            std::size_t n = 0;
            for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
                ++n;
            return n;
        };
        // The display watch runs the canary's regular looks; a launcher that
        // paints reads as nothing wrong.
        ASSERT_TRUE(poll([&] { return count("[display-watch] baseline") > 0; }, 40s)) << desk.diagnostics();
        EXPECT_EQ(count("BLACK"), 0u) << desk.diagnostics();

        Window old_window = launcher_window(desk);
        ASSERT_NE(old_window, 0u);
        Display* x = desk.server.display();
        GC gc = XCreateGC(x, old_window, 0, nullptr);
        XSetForeground(x, gc, 0xff000000);
        // Black until the canary has looked: a page that still paints (its
        // first-show wake, say, which a loaded machine runs late) would
        // cover a single fill before the next look. The rebuild can destroy
        // the window between a look at the log and the next fill, which the
        // server then refuses: no error of it ends the test.
        auto quiet = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        bool seen_black = poll([&] {
            XFillRectangle(x, old_window, gc, 0, 0, unsigned(k_handle.width), unsigned(k_handle.height));
            XSync(x, False);
            return count("BLACK") > 0;
        }, 60s);
        XFreeGC(x, gc);
        XSync(x, False);
        XSetErrorHandler(quiet);
        ASSERT_TRUE(seen_black) << desk.diagnostics() << program.errors();

        // The pass's last line, written after the window's own.
        ASSERT_TRUE(poll([&] { return count("[hard-heal] attempt=0 DONE") > 0; }, 60s)) << desk.diagnostics() << program.errors();
        auto log = desk.diagnostics();
        auto black = log.find("] BLACK 100% at (614,0) (fails=1) 'edge' -> rebuild");
        auto targets = log.find("[hard-heal] attempt=0 targets=deferred [\"edge\"]", black);
        auto rebuilt = log.find("[hard-heal] rebuilt 'edge'");
        EXPECT_NE(black, std::string::npos) << log;
        EXPECT_NE(targets, std::string::npos) << log;
        EXPECT_LT(targets, rebuilt) << log;
        EXPECT_NE(log.find("[hard-heal] attempt=0 DONE: rebuilt 1 [edge]", rebuilt), std::string::npos) << log;

        // A new window at the handle's place, painting again: the canary
        // says so once, and never asks for a second rebuild.
        ASSERT_TRUE(poll([&] {
            auto now = launcher_window(desk);
            return now != 0 && now != old_window && desk.launcher() && desk.launcher()->box == k_handle;
        }, 30s)) << desk.launcher().value_or(Launcher {}).box << desk.diagnostics();
        EXPECT_TRUE(poll([&] { return count("RECOVERED") > 0; }, 40s)) << desk.diagnostics();
        EXPECT_EQ(count("BLACK"), 1u) << desk.diagnostics();
        EXPECT_TRUE(poll([&] { return desk.launcher() && desk.launcher()->above; }, 10s));
        ASSERT_TRUE(open_fan(desk)) << desk.launcher().value_or(Launcher {}).box << desk.diagnostics() << program.errors();
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

}
}
