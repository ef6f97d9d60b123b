// The capture feedback of the real program under a window manager on two
// monitors: the flash over the pointer's monitor, the shutter sound into a
// null sink, the shot toast in the configured corner of that monitor, and
// the timed capture's dial followed by the region session.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/pulse_support.h"
#include "capture/shown_windows.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/fakes.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    using testing::Box;

    std::optional<Box> find_shown(Display* x, Window parent, const std::string& title)
    {
        return testing::find_mapped<Box>(x, parent, title, [x](Window window, const XWindowAttributes& attributes, Window root) {
            // Reported as the window tools report it: the window's own
            // offset carried to the root, so a framed window's place
            // matches what a user's tools would say.
            int rx = 0, ry = 0;
            Window child = 0;
            XTranslateCoordinates(x, window, root, attributes.x, attributes.y, &rx, &ry, &child);
            return Box { rx, ry, attributes.width, attributes.height };
        });
    }

    // Where the shown window titled `title` is on the desktop; none while no
    // such window is mapped. Looked up in-process: the flash is up for a
    // quarter of a second, shorter than one look that forks a tool takes on
    // a loaded machine.
    std::optional<Box> shown_window(const std::string& display, const std::string& title)
    {
        return testing::look_at_display(display, [&](Display* x) { return find_shown(x, DefaultRootWindow(x), title); });
    }

    bool poll(const std::function<bool()>& test, std::chrono::milliseconds bound)
    {
        auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            if (test())
                return true;
            std::this_thread::sleep_for(15ms);
        }
        return test();
    }

    struct FeedbackDesk {
        // Two monitors side by side; the pointer rests on the right one.
        testing::XServer server { 800, 600, { { "left", 0, 0, 400, 600 }, { "right", 400, 0, 400, 600 } }, true };
        testing::ScratchFolder home;

        void write_settings(nlohmann::json record)
        {
            record["save_dir"] = (home.path() / "shots").string();
            auto folder = home.path() / "data" / "com.quenlow.orvane";
            fs::create_directories(folder);
            std::ofstream(folder / "settings.json") << record.dump();
        }
        void pointer_to(int x, int y)
        {
            XWarpPointer(server.display(), 0, DefaultRootWindow(server.display()), 0, 0, 0, 0, x, y);
            XSync(server.display(), False);
        }
    };

    void started(testing::Program& program, testing::XServer& server)
    {
        ASSERT_TRUE(program.ok());
        ASSERT_TRUE(program.transport(20s)) << program.errors();
        ASSERT_TRUE(server.wait_for([&] { return program.call("app_theme", "{}").starts_with("200 "); }, 20000))
            << program.errors();
        // The helper windows are made and painted off-screen after start;
        // a capture before that would meet them half made.
        std::this_thread::sleep_for(4s);
    }

    TEST(FeedbackX11, ACaptureFlashesSoundsAndToastsOnThePointersMonitor)
    {
        for (auto tool : { "Xvfb", "xrandr", "openbox", "curl", "xdotool", "pulseaudio", "parec" })
            ASSERT_TRUE(testing::tool_available(tool));
        FeedbackDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        testing::PulseDaemon daemon;
        ASSERT_TRUE(daemon.up());
        desk.write_settings({ { "feedback_flash", true }, { "feedback_sound", true }, { "shutter_sound", "beep" },
            { "toast_corner", "top-left" }, { "toast_duration_ms", 1000 } });
        testing::Program program(desk.server.name(), desk.home.path(), { daemon.server_variable() });
        started(program, desk.server);
        ASSERT_TRUE(testing::warmed_up(program, 60s));
        desk.pointer_to(600, 300);
        testing::MonitorRecorder recorder(daemon);
        ASSERT_TRUE(recorder.started());

        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        const std::string& name = desk.server.name();
        std::optional<Box> flash, toast;
        EXPECT_TRUE(poll(
            [&] {
                if (!flash)
                    flash = shown_window(name, "Flash");
                if (!toast)
                    toast = shown_window(name, "Capture");
                return flash && toast;
            },
            10s))
            << program.errors();
        // The veil covers the monitor under the pointer; the toast sits in
        // the top-left corner of that monitor's work area.
        EXPECT_EQ(flash.value_or(Box {}), (Box { 400, 0, 400, 600 }));
        EXPECT_EQ(toast.value_or(Box {}), (Box { 408, 8, 300, 240 }));
        // The veil fades and its page closes it; the toast leaves after its
        // hold (360 + 1,000 + 320 ms). The bounds are for a loaded machine,
        // whose web process can run the pages' timers seconds late.
        EXPECT_TRUE(poll([&] { return !shown_window(name, "Flash"); }, 15s)) << program.errors();
        EXPECT_TRUE(poll([&] { return !shown_window(name, "Capture"); }, 20s)) << program.errors();

        std::this_thread::sleep_for(300ms);
        auto level = testing::loudness(recorder.stop());
        EXPECT_GT(level.peak, 8000) << program.errors();
        EXPECT_GT(level.loud, 500u);

        // A quit while the flash's checks still wait ends them at once: the
        // exit finds no thread running and the program ends cleanly.
        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
        EXPECT_EQ(program.errors().find("a background job is still running"), std::string::npos) << program.errors();
    }

    // No compositor blends these windows over the desk: without their cut,
    // the toast's card and the dial sat in black rectangles of their whole
    // windows. Read off the screen: the desk shows in the windows' clear
    // corners, and what they draw still shows.
    TEST(FeedbackX11, WithoutACompositorTheToastAndTheDialShowTheDeskAroundWhatTheyDraw)
    {
        for (auto tool : { "Xvfb", "xrandr", "openbox", "curl" })
            ASSERT_TRUE(testing::tool_available(tool));
        FeedbackDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        constexpr std::uint32_t colour = 0x3a6ea5;
        desk.server.set_root_colour(colour);
        desk.write_settings({ { "feedback_flash", false }, { "feedback_sound", false }, { "toast_corner", "top-left" },
            { "toast_duration_ms", 4000 }, { "timer_seconds", 5 } });
        testing::Program program(desk.server.name(), desk.home.path());
        started(program, desk.server);
        ASSERT_TRUE(testing::warmed_up(program, 60s));
        desk.pointer_to(600, 300);
        const std::string& name = desk.server.name();
        // The desk alone behind them.
        ASSERT_EQ(program.call("hide_main_to_tray", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return !shown_window(name, "Orvane"); }, 10s));

        // Each drawn part shows, and the clear part of the window shows the desk.
        auto shows = [&](const char* title, std::pair<int, int> drawn, std::pair<int, int> clear) {
            std::optional<Box> box;
            std::uint32_t at_drawn = 0, at_clear = 0;
            bool ok = poll([&] {
                if (!(box = shown_window(name, title)))
                    return false;
                at_drawn = desk.server.pixel_at(box->x + drawn.first, box->y + drawn.second);
                at_clear = desk.server.pixel_at(box->x + clear.first, box->y + clear.second);
                return at_drawn != colour && at_clear == colour;
            }, 10s);
            return ok ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << title << ": drawn part " << std::hex << at_drawn << ", clear part "
                                                      << at_clear << ", desk " << colour << "\n" << program.errors();
        };
        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        // The card sits at the window's top-left; its far corner is clear.
        EXPECT_TRUE(shows("Capture", { 60, 50 }, { 294, 234 }));
        EXPECT_TRUE(poll([&] { return !shown_window(name, "Capture"); }, 20s)) << program.errors();

        ASSERT_EQ(program.call("start_timed_capture", "{}"), "200 null");
        // The dial's middle, and the window's corner beside its round.
        EXPECT_TRUE(shows("Countdown", { 130, 110 }, { 4, 4 }));
        EXPECT_EQ(program.call("cancel_region_capture", R"({"reason":"test"})"), "200 null");
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

    TEST(FeedbackX11, TheCountdownsLastTickIsFollowedByTheRegionSession)
    {
        for (auto tool : { "Xvfb", "xrandr", "openbox", "curl", "xdotool" })
            ASSERT_TRUE(testing::tool_available(tool));
        FeedbackDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.write_settings({ { "timer_seconds", 2 } });
        testing::Program program(desk.server.name(), desk.home.path());
        started(program, desk.server);
        ASSERT_TRUE(testing::warmed_up(program, 60s));
        desk.pointer_to(600, 300);

        ASSERT_EQ(program.call("start_timed_capture", "{}"), "200 null");
        const std::string& name = desk.server.name();
        std::optional<Box> dial;
        ASSERT_TRUE(poll([&] { return (dial = shown_window(name, "Countdown")).has_value(); }, 10s)) << program.errors();
        // Centred on the pointer's monitor, 24 px above its bottom. The window
        // manager may map it at a place of its own choosing for a moment; the
        // program puts it back at once.
        const Box centred { 470, 316, 260, 260 };
        poll([&] { return (dial = shown_window(name, "Countdown")).value_or(Box {}) == centred; }, 5s);
        EXPECT_EQ(dial.value_or(Box {}), centred);
        // The frozen screen, shown only by a session (the overlay itself is
        // also mapped by its warm-up).
        EXPECT_TRUE(poll([&] { return shown_window(name, "OrvaneFreezeWindow").has_value(); }, 10s))
            << program.errors();
        EXPECT_FALSE(shown_window(name, "Countdown")) << "the dial is hidden before the screen freezes";
        EXPECT_EQ(program.call("cancel_region_capture", R"({"reason":"test"})"), "200 null");

        // A quit in the middle of a countdown ends it as Esc would.
        ASSERT_EQ(program.call("start_timed_capture", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return shown_window(name, "Countdown").has_value(); }, 10s)) << program.errors();
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
        EXPECT_EQ(program.errors().find("a background job is still running"), std::string::npos) << program.errors();
    }

}
}
