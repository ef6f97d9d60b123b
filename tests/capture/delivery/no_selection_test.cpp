#include "capture/delivery/no_selection.h"

#include "capture/fake_screen.h"

#include "save_support.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

namespace orvane::capture {
namespace {

    RgbaImage framed(std::uint32_t width, std::uint32_t height, std::uint32_t left, std::uint32_t top,
        std::uint32_t right, std::uint32_t bottom, std::uint8_t bar = 0)
    {
        RgbaImage image = RgbaImage::blank(width, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                bool inside = x >= left && x < width - right && y >= top && y < height - bottom;
                auto* p = image.pixels.data() + (std::size_t(y) * width + x) * 4;
                p[0] = p[1] = p[2] = inside ? 200 : bar;
                p[3] = 255;
            }
        return image;
    }

    TEST(BlackBarTrim, ThresholdsOfSizeDarknessAndRemoval)
    {
        struct Case {
            std::string_view name;
            RgbaImage image;
            std::optional<PixelRect> expected;
        };
        const Case cases[] = {
            { "letterbox", framed(100, 80, 0, 10, 0, 12), PixelRect { 0, 10, 100, 58 } },
            { "pillarbox, bars of grey 24", framed(100, 80, 8, 0, 6, 0, 24), PixelRect { 8, 0, 86, 80 } },
            { "bars of 25 are content", framed(100, 80, 8, 0, 6, 0, 25), std::nullopt },
            { "31 px wide is never trimmed", framed(31, 80, 0, 10, 0, 10), std::nullopt },
            { "3 px each way is too little", framed(100, 80, 3, 3, 0, 0), std::nullopt },
            { "4 px is enough", framed(100, 80, 4, 0, 0, 0), PixelRect { 4, 0, 96, 80 } },
            { "all black", framed(100, 80, 50, 40, 50, 40), std::nullopt },
            { "content under a fifth", framed(100, 80, 45, 0, 45, 0), std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(black_bar_trim(c.image), c.expected) << c.name;

        // A row with 3 % of content pixels still counts as a bar (97 % dark).
        RgbaImage speckled = framed(100, 80, 0, 10, 0, 10);
        for (std::uint32_t x = 0; x < 3; ++x)
            speckled.pixels[(std::size_t(2) * 100 + x) * 4] = 255;
        EXPECT_EQ(black_bar_trim(speckled), (PixelRect { 0, 10, 100, 60 }));
    }

    TEST(LastRegion, WindowRectangleIsIntersectedWithTheMonitorUnion)
    {
        const platform::ScreenRect whole { -1920, 0, 3840, 1080 };
        struct Case {
            platform::ScreenRect window;
            std::optional<settings::Region> expected;
        };
        const Case cases[] = {
            { { 100, 50, 800, 600 }, settings::Region { 2020, 50, 800, 600 } },
            // 100 px left of the union: the part outside is cut off the width.
            { { -2020, 10, 800, 600 }, settings::Region { 0, 10, 700, 600 } },
            { { 1800, 1000, 400, 300 }, settings::Region { 3720, 1000, 120, 80 } },
            { { -3000, 0, 500, 500 }, std::nullopt },
            { { 1920, 0, 10, 10 }, std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(region_in_union(c.window, whole), c.expected) << c.window.x << "," << c.window.y;
    }

    TEST(WindowIsCapturable, DesktopOwnAndInvisibleWindowsAreNot)
    {
        auto with = [](auto change) {
            WindowTraits traits { .class_name = "Firefox" };
            change(traits);
            return window_is_capturable(traits);
        };
        EXPECT_TRUE(with([](WindowTraits&) {}));
        EXPECT_FALSE(with([](WindowTraits& t) { t.class_name = "PROGMAN"; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.class_name = "workerw"; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.own_process = true; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.visible = false; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.minimised = true; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.cloaked = true; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.click_through = true; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.tool_window_without_activation = true; }));
        EXPECT_FALSE(with([](WindowTraits& t) { t.fully_transparent = true; }));
    }

    struct FakeDesktop final : platform::DesktopWindows {
        std::optional<platform::DesktopPoint> pointer;
        std::uint64_t active = 0;
        std::optional<platform::ScreenRect> bounds;
        std::optional<platform::DesktopPoint> pointer_position() override { return pointer; }
        std::uint64_t active_window() override { return active; }
        std::optional<platform::ScreenRect> frame_bounds(std::uint64_t) override { return bounds; }
        std::uint32_t window_pid(std::uint64_t) override { return 0; }
        platform::WindowClass window_class(std::uint64_t) override { return {}; }
    };

    // Fake screen and desktop, a real save folder, every seam recorded.
    struct Fixture {
        testing::FakeScreen screen;
        testing::FakeClock clock;
        FakeDesktop desktop;
        testing::ScratchPlatform platform;
        ScreenGrabs grabs { screen, clock, GrabLog {}, OwnWindows::shown };
        settings::AppSettings record;
        std::vector<std::string> calls;
        CaptureHints hints { [this](HintEvent event, std::uint64_t n) {
            calls.push_back(fmt::format("{}:{}", event == HintEvent::capture_begin ? "begin" : "settled", n));
        } };
        bool english = true;

        Fixture()
        {
            record.save_dir = platform.root() / "shots";
            record.image_format = "png";
            screen.script.monitors = { { { 0, 0, 8, 4 }, true, "left" }, { { 8, 0, 6, 4 }, false, "right" } };
        }
        NoSelectionContext context()
        {
            auto delivery = std::make_shared<DeliveryContext>();
            delivery->save = testing::scratch_save_context(platform, record);
            auto feedback = std::make_shared<testing::NotedFeedback>();
            feedback->toasted = [this](std::shared_ptr<const RgbaImage> image, std::optional<std::string>) {
                calls.push_back(fmt::format("toast {}x{}", image->width, image->height));
            };
            delivery->seams.feedback = feedback;
            delivery->hints = &hints;
            NoSelectionContext c;
            c.screen = &screen;
            c.grabs = &grabs;
            c.desktop = &desktop;
            c.clock = &clock;
            c.delivery = delivery;
            c.seams.dismiss_toast_for_capture = [this] { calls.push_back("dismiss"); };
            c.seams.hide_edge_for_session = [this] {
                calls.push_back("hide edge");
                return 0xAB00'0012u;
            };
            c.seams.restore_after_grab = [this](std::uint32_t flags) { calls.push_back(fmt::format("restore {:x}", flags)); };
            c.seams.show_error_toast = [this](std::string_view title, std::string_view body) {
                calls.push_back(fmt::format("error toast {} / {}", title, body));
            };
            c.seams.log_line = [](std::string_view) {};
            c.english = [this] { return english; };
            return c;
        }
    };

    TEST(NoSelection, FullScreenOnTheSecondaryMonitorGrabsThatMonitorOnly)
    {
        Fixture f;
        f.desktop.pointer = platform::DesktopPoint { 10, 1 };
        auto saved = capture_full_screen(f.context());
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_TRUE(fs::exists(*saved));
        EXPECT_EQ(f.calls,
            (std::vector<std::string> { "dismiss", "begin:1", "hide edge", "restore 12", "toast 6x4", "settled:1" }));
    }

    TEST(NoSelection, FailuresStillSettleTheirHintAndShowTheirToast)
    {
        Fixture f;
        f.desktop.pointer = platform::DesktopPoint { 1, 1 };
        f.screen.script.monitors_error = "display gone";
        auto full = capture_full_screen(f.context());
        ASSERT_FALSE(full);
        EXPECT_EQ(full.error(), "display gone");
        EXPECT_EQ(f.calls,
            (std::vector<std::string> { "dismiss", "begin:1", "hide edge", "restore 12",
                "error toast Couldn't capture the screen / Please try again.", "settled:1" }));

        f.calls.clear();
        f.english = false;
        auto window = capture_active_window(f.context());
        ASSERT_FALSE(window);
        EXPECT_EQ(window.error(), "No foreground window detected");
        EXPECT_EQ(f.calls,
            (std::vector<std::string> { "dismiss", "begin:2", "hide edge", "restore 12",
                "error toast ウィンドウを撮影できませんでした / もう一度お試しください。", "settled:2" }));
    }

    TEST(NoSelection, PlayerVideoIsCapturedAloneAndRemembered)
    {
        Fixture f;
        f.screen.script.monitors = { { { 0, 0, 8, 4 }, true, "one" } };
        f.desktop.active = 9;
        f.desktop.bounds = platform::ScreenRect { 0, 0, 8, 4 };
        auto context = f.context();
        context.seams.player_view = [](std::uint64_t, const platform::ScreenRect&, std::string_view) {
            return players::PlayerView { platform::ScreenRect { 2, 1, 5, 3 }, true };
        };
        context.seams.remember_last_region = [&](const settings::Region& region) { f.record.last_region = region; };
        auto saved = capture_active_window(context);
        ASSERT_TRUE(saved) << saved.error();
        // A solid picture has no bars to trim.
        EXPECT_EQ(f.calls[4], "toast 5x3");
        EXPECT_EQ(f.record.last_region, (settings::Region { 2, 1, 5, 3 }));
    }

    // Full-screen captures store no region, so the text speaks of the region.
    TEST(NoSelection, LastRegionWithoutOneIsABilingualErrorAndNoThread)
    {
        Fixture f;
        auto english = capture_last_region(f.context());
        ASSERT_FALSE(english);
        EXPECT_EQ(english.error(), "No previous region yet");
        f.english = false;
        EXPECT_EQ(capture_last_region(f.context()).error(), "前回の範囲がまだありません");
        EXPECT_TRUE(f.calls.empty());
        f.english = true;
        capture_last_region_from_launcher(f.context(), "tray");
        EXPECT_EQ(f.calls,
            (std::vector<std::string> { "error toast No previous region yet / Take a region or window capture first." }));
    }

    TEST(NoSelection, FullScreenFromTheAppIsDroppedWhileTheOverlayIsShown)
    {
        Fixture f;
        auto context = std::make_shared<NoSelectionContext>(f.context());
        std::atomic<bool> asked = false;
        context->seams.overlay_visible = [&]() -> std::expected<bool, std::string> {
            asked = true;
            return true;
        };
        context->seams.dismiss_toast_for_capture = [&] { ADD_FAILURE() << "captured while selecting"; };
        ASSERT_TRUE(capture_full_screen_from_app(context));
        for (int i = 0; i < 200 && !asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(asked);
        EXPECT_FALSE(fs::exists(*f.record.save_dir));
    }

}
}
