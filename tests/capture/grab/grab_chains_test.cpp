#include "capture/fake_screen.h"
#include "capture/grab/grab_chains.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>
#include <variant>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;
    using testing::presented;
    using testing::solid_frame;
    using testing::timed_out;
    using testing::two_monitors;

    // Frames carry their back end in the red byte.
    constexpr std::uint8_t session_red = 11, rebuilt_red = 22, root_red = 200, monitor_red = 33;

    struct Chains {
        testing::FakeScreen screen;
        testing::FakeClock clock;
        testing::LogLines log;
        std::atomic<bool> safe_capture = false;
        GrabSession session { screen, clock, log.sink() };
        MonitorGrabs monitor_grabs { screen, clock, log.sink() };
        GrabChains chains { screen, session, monitor_grabs, safe_capture };

        // A started session whose warm-up cached a frame.
        void start()
        {
            screen.script.acquires.push_back(presented(solid_frame(8, 4, 0, 0, session_red)));
            ASSERT_TRUE(session.start());
            log.take();
        }
    };


    // A started session whose reader is lost, a rebuild refused, a failing
    // root-window grab, and a cache `age` old.
    void every_back_end_fails(Chains& c, std::chrono::milliseconds age)
    {
        c.start();
        c.clock.advance(age);
        c.screen.script.acquires = { testing::lost() };
        c.screen.script.rotation = "ROTATE90";
        c.screen.script.grab_errors[{ 0, 0 }] = "BadMatch";
    }

    TEST(GrabFullScreen, FaultInjectionTable)
    {
        const std::string no_fresh = "no cached frame and no fresh frame available";
        struct Case {
            std::string name;
            std::function<void(Chains&)> set_up;
            std::variant<std::uint8_t, std::string> served; // red byte, or the error
            std::vector<std::string> lines;
        } cases[] = {
            { "new frame from the session",
                [](Chains& c) {
                    c.start();
                    c.screen.script.acquires = { presented(solid_frame(8, 4, 0, 0, session_red + 1)) };
                },
                std::uint8_t(session_red + 1), {} },
            { "unchanged screen, fresh cache", [](Chains& c) { c.start(); }, session_red, {} },
            { "unchanged screen, stale cache: read again by the session",
                [](Chains& c) {
                    c.start();
                    c.clock.advance(cached_frame_max_age + 1ms);
                    c.screen.script.acquires = { timed_out() };
                    c.screen.script.reads = { presented(solid_frame(8, 4, 0, 0, session_red + 2)) };
                },
                std::uint8_t(session_red + 2),
                { "geom: [capture-engine] dxgi: unchanged screen but the cached frame is 1001ms old -> fresh grab",
                    "geom: [capture-engine] dxgi: unchanged screen read again" } },
            // The housekeeping lets an aged frame go: a session that saw no
            // change since is sound, and is not made again.
            { "unchanged screen, cache let go: read again by the session",
                [](Chains& c) {
                    c.start();
                    c.clock.advance(cached_frame_max_age + 1ms);
                    (void)c.session.release_aged_cache();
                    c.screen.script.acquires = { timed_out() };
                    c.screen.script.reads = { presented(solid_frame(8, 4, 0, 0, session_red + 2)) };
                },
                std::uint8_t(session_red + 2), { "geom: [capture-engine] dxgi: unchanged screen read again" } },
            { "unchanged screen, stale cache, a reader of changes alone: grabbed again",
                [](Chains& c) {
                    c.start();
                    c.clock.advance(cached_frame_max_age + 1ms);
                    c.screen.script.acquires = { timed_out(), presented(solid_frame(8, 4, 0, 0, rebuilt_red)) };
                },
                rebuilt_red,
                { "geom: [capture-engine] dxgi: unchanged screen but the cached frame is 1001ms old -> fresh grab",
                    "stderr: [dxgi] session recreated (8x4)", "geom: [capture-engine] dxgi: recovered after recreate" } },
            { "no session: rebuilt",
                [](Chains& c) { c.screen.script.acquires = { presented(solid_frame(8, 4, 0, 0, rebuilt_red)) }; },
                rebuilt_red,
                { "geom: [capture-engine] dxgi: no current frame (session invalid?) -> recreate",
                    "stderr: [dxgi] session recreated (8x4)", "geom: [capture-engine] dxgi: recovered after recreate" } },
            { "suspended for a recording: root-window grab",
                [](Chains& c) {
                    c.start();
                    c.session.suspend_for_recording();
                    c.log.take();
                },
                root_red,
                { "geom: [capture-engine] dxgi: no current frame (session invalid?) -> recreate",
                    "geom: [capture-engine] dxgi: recreate FAILED: dxgi session suspended while recording -> gdi fallback",
                    "geom: [capture-engine] gdi fallback OK" } },
            { "rebuilt but still no frame", [](Chains&) {}, root_red,
                { "geom: [capture-engine] dxgi: no current frame (session invalid?) -> recreate",
                    "stderr: [dxgi] session recreated (8x4)",
                    "geom: [capture-engine] dxgi: recreated but still no frame -> gdi fallback",
                    "geom: [capture-engine] gdi fallback OK" } },
            { "every back end failed, fresh cache",
                [](Chains& c) { every_back_end_fails(c, 0ms); },
                session_red,
                { "geom: [capture-engine] dxgi: no current frame (session invalid?) -> recreate",
                    "geom: [capture-engine] dxgi: recreate FAILED: primary output is rotated (ROTATE90) -> root-window grab -> gdi fallback",
                    "geom: [capture-engine] gdi fallback FAILED -> serving cached (possibly stale) frame" } },
            { "every back end failed, stale cache",
                [](Chains& c) { every_back_end_fails(c, 5s); },
                no_fresh,
                { "geom: [capture-engine] dxgi: no current frame (session invalid?) -> recreate",
                    "geom: [capture-engine] dxgi: recreate FAILED: primary output is rotated (ROTATE90) -> root-window grab -> gdi fallback",
                    "geom: [capture-engine] gdi fallback FAILED -> serving cached (possibly stale) frame",
                    "geom: [capture-engine] cached frame is 5000ms old -> not served" } },
            { "every back end failed, no cache",
                [](Chains& c) {
                    c.screen.script.open_error = "no shared memory";
                    c.screen.script.grab_errors[{ 0, 0 }] = "BadMatch";
                },
                no_fresh,
                { "geom: [capture-engine] dxgi: no current frame (session invalid?) -> recreate",
                    "geom: [capture-engine] dxgi: recreate FAILED: DxgiDup::new: no shared memory -> gdi fallback",
                    "geom: [capture-engine] gdi fallback FAILED -> serving cached (possibly stale) frame" } },
            { "safe capture: monitor capture serves",
                [](Chains& c) {
                    c.start();
                    c.safe_capture = true;
                    c.screen.script.capture_frames[{ 0, 0 }] = { solid_frame(8, 4, 0, 0, monitor_red) };
                },
                monitor_red, {} },
            { "safe capture: three black frames, the third rejected by the chain",
                [](Chains& c) {
                    c.start();
                    c.safe_capture = true;
                    c.screen.script.capture_frames[{ 0, 0 }]
                        = { solid_frame(8, 4, 0, 0, 0), solid_frame(8, 4, 0, 0, 0), solid_frame(8, 4, 0, 0, 0) };
                },
                session_red,
                { "geom: [wgc] frame 1 of a one-shot grab is all black -> waiting for the next frame (L449)",
                    "geom: [wgc] frame 2 of a one-shot grab is all black -> waiting for the next frame (L449)",
                    "geom: [capture-engine] wgc primary frame is all black -> dxgi fallback (L449)" } },
            { "safe capture: start refused",
                [](Chains& c) {
                    c.start();
                    c.safe_capture = true;
                    c.screen.script.capture_error = "no display";
                },
                session_red, { "stderr: [capture] WGC primary failed, falling back to DXGI: wgc start: no display" } },
            { "safe capture: no monitor at the origin",
                [](Chains& c) {
                    c.start();
                    c.safe_capture = true;
                    c.screen.script.monitors = { { { 0, 0, 8, 4 }, true, "one" } };
                    c.screen.script.monitors[0].rect.x = 5;
                },
                session_red,
                { "stderr: [capture] WGC primary failed, falling back to DXGI: wgc primary monitor: Failed to find the specified monitor." } },
        };
        for (const auto& c : cases) {
            Chains chains;
            c.set_up(chains);
            auto image = chains.chains.grab_full_screen();
            if (auto* red = std::get_if<std::uint8_t>(&c.served)) {
                ASSERT_TRUE(image) << c.name << ": " << image.error();
                EXPECT_EQ(image->pixels[0], *red) << c.name;
                EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 4) << c.name;
            } else {
                ASSERT_FALSE(image) << c.name;
                EXPECT_EQ(image.error(), std::get<std::string>(c.served)) << c.name;
            }
            EXPECT_EQ(chains.log.take(), c.lines) << c.name;
        }
    }

    TEST(GrabFullScreen, ServedFramesRefreshTheCache)
    {
        Chains c;
        c.start();
        c.screen.script.acquires = { presented(solid_frame(8, 4, 0, 0, 99)) };
        ASSERT_TRUE(c.chains.grab_full_screen());
        EXPECT_EQ(c.session.cached()->pixels[2], 99);
        // Safe capture off: no monitor capture was started.
        for (const auto& call : c.screen.calls)
            EXPECT_NE(call.rfind("capture", 0), 0u) << call;
    }

    TEST(GrabDesktopComposite, UnionOfMonitorsAndBlackMonitorHeal)
    {
        {
            Chains c;
            c.screen.script.monitors = two_monitors();
            c.screen.script.grab_colours[{ 8, 0 }] = { 60, 0, 0 };
            auto image = c.chains.grab_desktop_composite();
            ASSERT_TRUE(image) << image.error();
            EXPECT_EQ(image->width, 16u);
            EXPECT_EQ(image->pixels[0], root_red);
            EXPECT_EQ(image->pixels[8 * 4], 60);
        }
        struct Case {
            std::string name;
            std::array<std::uint8_t, 3> right_root;
            std::uint8_t right_red;
            std::string line;
        } cases[] = {
            { "healed", { 60, 0, 0 }, 60, "geom: [capture-engine] wgc monitor (8,0) 8x4 was black -> healed with gdi (L510)" },
            { "black twice", { 0, 0, 0 }, 0, "geom: [capture-engine] wgc monitor (8,0) black and gdi black too -> keep (L510)" },
        };
        for (const auto& k : cases) {
            Chains c;
            c.safe_capture = true;
            c.screen.script.monitors = two_monitors();
            c.screen.script.capture_frames[{ 0, 0 }] = { solid_frame(8, 4, 0, 0, monitor_red) };
            // The right monitor's capture gives black three times; the third is kept.
            c.screen.script.capture_frames[{ 8, 0 }]
                = { solid_frame(8, 4, 0, 0, 0), solid_frame(8, 4, 0, 0, 0), solid_frame(8, 4, 0, 0, 0) };
            c.screen.script.grab_colours[{ 8, 0 }] = k.right_root;
            auto image = c.chains.grab_desktop_composite();
            ASSERT_TRUE(image) << k.name;
            EXPECT_EQ(image->pixels[0], monitor_red) << k.name;
            EXPECT_EQ(image->pixels[8 * 4], k.right_red) << k.name;
            EXPECT_EQ(c.log.take().back(), k.line) << k.name;
        }
    }

    TEST(GrabWindow, CropsAndFallbacks)
    {
        {
            Chains c;
            c.start();
            auto empty = c.chains.grab_window({ 2, 1, 0, 2 });
            ASSERT_FALSE(empty);
            EXPECT_EQ(empty.error(), "Empty crop region");
        }
        {
            // Nothing drawn since the warm-up: the crop comes from the cache.
            Chains c;
            c.start();
            auto image = c.chains.grab_window({ 2, 1, 3, 2 });
            ASSERT_TRUE(image) << image.error();
            EXPECT_EQ(image->width, 3u);
            EXPECT_EQ(image->pixels[0], session_red);
            EXPECT_TRUE(c.log.take().empty());
        }
        {
            // Past the primary monitor's right edge: cut from the composite.
            Chains c;
            c.start();
            c.screen.script.monitors = two_monitors();
            c.screen.script.grab_colours[{ 8, 0 }] = { 60, 0, 0 };
            auto image = c.chains.grab_window({ 6, 0, 4, 2 });
            ASSERT_TRUE(image) << image.error();
            EXPECT_EQ(image->width, 4u);
            EXPECT_EQ(image->pixels[0], root_red);
            EXPECT_EQ(image->pixels[2 * 4], 60);
        }
        {
            Chains c;
            c.session.suspend_for_recording();
            c.log.take();
            c.screen.script.grab_errors[{ 0, 0 }] = "BadMatch";
            auto image = c.chains.grab_window({ 1, 1, 2, 2 });
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error(),
                "window capture failed (attempt: no session; recreate: dxgi session suspended while recording; "
                "gdi: BadMatch; cache: no cached frame)");
            EXPECT_EQ(c.log.take(),
                (std::vector<std::string> {
                    "geom: [capture-engine] window dxgi: monitor size unknown (session not built) -> 8x4 from the monitor list",
                    "geom: [capture-engine] window dxgi: attempt failed: no session -> recreate",
                    "geom: [capture-engine] window dxgi: recreate FAILED: dxgi session suspended while recording -> gdi",
                    "geom: [capture-engine] window dxgi: gdi fallback FAILED: BadMatch -> cached frame",
                    "geom: [capture-engine] window dxgi: cached frame FAILED: no cached frame" }));
        }
    }

}
}
