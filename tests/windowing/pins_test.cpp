// Pinned images without windows: how a pin is fitted onto its monitor, the
// registry's life of a pin, and what the pin page is given for it (the
// animated file when it can be read within the bound, else the still image).

#include "windowing/dock_commands.h"
#include "windowing/module.h"
#include "windowing/pin_windows.h"
#include "windowing/pins.h"

#include "app/startup.h"
#include "commands/owner_7.generated.h"
#include "pixels/base64.h"
#include "settings/settings_effects.h"
#include "platform/fakes.h"
#include "platform/image_codec.h"
#include "pictures.h"

#include "shell/handed_paths.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

using namespace orvane;
using namespace orvane::windowing;

namespace {

TEST(PinFit, KeepsTheImagesShapeWithinSeventyPercentAndCentres)
{
    struct Case {
        platform::ScreenRect area;
        double scale;
        std::uint32_t image_width, image_height;
        platform::ScreenRect physical;
        platform::ScreenRect logical;
    };
    const Case cases[] = {
        // s = 0.252: 1008 × 756, centred.
        { { 0, 0, 1920, 1080 }, 1.0, 4000, 3000, { 456, 162, 1008, 756 }, { 456, 162, 1008, 756 } },
        // A 4K image on a 1280 × 720 monitor right of the primary one.
        { { 1920, 0, 1280, 720 }, 1.0, 3840, 2160, { 1920 + 192, 108, 896, 504 }, { 2112, 108, 896, 504 } },
        // A small image grows, whole, to the 120 × 90 minimum, so the window has its shape.
        { { 0, 0, 1920, 1080 }, 1.0, 50, 20, { 847, 495, 225, 90 }, { 847, 495, 225, 90 } },
        { { 0, 0, 1920, 1080 }, 1.0, 300, 40, { 622, 495, 675, 90 }, { 622, 495, 675, 90 } },
        { { 0, 0, 1920, 1080 }, 1.0, 40, 30, { 900, 495, 120, 90 }, { 900, 495, 120, 90 } },
        // An image too long for the room keeps the length the room allows.
        { { 0, 0, 1920, 1080 }, 1.0, 3000, 10, { 288, 495, 1344, 90 }, { 288, 495, 1344, 90 } },
        { { 0, 0, 1920, 1080 }, 1.0, 640, 480, { 640, 300, 640, 480 }, { 640, 300, 640, 480 } },
        // Scale 2: the logical rectangle is half; a scale of 0 counts as 1.
        { { 0, 0, 2000, 1000 }, 2.0, 200, 100, { 900, 450, 200, 100 }, { 450, 225, 100, 50 } },
        { { 0, 0, 2000, 1000 }, 0.0, 200, 100, { 900, 450, 200, 100 }, { 900, 450, 200, 100 } },
        // A monitor smaller than the minimum: the window sits at its corner.
        { { 10, 20, 100, 80 }, 1.0, 1000, 1000, { 10, 20, 120, 90 }, { 10, 20, 120, 90 } },
    };
    for (const auto& c : cases) {
        auto place = fit_pin({ c.area, c.scale }, c.image_width, c.image_height);
        auto text = [](const platform::ScreenRect& r) { return fmt::format("{},{} {}x{}", r.x, r.y, r.width, r.height); };
        EXPECT_EQ(text(place.physical), text(c.physical)) << c.image_width << "x" << c.image_height;
        EXPECT_EQ(text(place.logical), text(c.logical)) << c.image_width << "x" << c.image_height;
    }
}

TEST(PinFit, AreaIsTheMainWindowsMonitorElseThePrimaryElseFullHd)
{
    std::vector<platform::Monitor> monitors = { { { 0, 0, 1920, 1080 }, false, "left" },
        { { 1920, 0, 1280, 720 }, true, "right" } };
    EXPECT_EQ(pin_area_of(monitors, platform::ScreenRect { 100, 100, 800, 600 }).rect.x, 0);
    EXPECT_EQ(pin_area_of(monitors, platform::ScreenRect { 2000, 10, 400, 300 }).rect.x, 1920);
    EXPECT_EQ(pin_area_of(monitors, std::nullopt).rect.x, 1920);
    monitors[1].primary = false;
    EXPECT_EQ(pin_area_of(monitors, std::nullopt).rect.x, 0);
    auto none = pin_area_of({}, std::nullopt).rect;
    EXPECT_EQ(std::tuple(none.x, none.y, none.width, none.height), std::tuple(0, 0, 1920u, 1080u));
}

TEST(PinFit, SettleLoopPutsBackOnlyMoreThanEightPixelsOff)
{
    platform::ScreenRect wanted { 100, 100, 400, 300 };
    EXPECT_FALSE(pin_needs_putting_back({ 108, 92, 408, 292 }, wanted));
    EXPECT_TRUE(pin_needs_putting_back({ 109, 100, 400, 300 }, wanted));
    EXPECT_TRUE(pin_needs_putting_back({ 100, 100, 400, 291 }, wanted));
}

TEST(PinLabels, SourcesAndLabels)
{
    EXPECT_EQ(pin_source_for("/a/b.GIF"), (PinSource { "/a/b.GIF", "image/gif" }));
    EXPECT_EQ(pin_source_for("/a/b.webp"), (PinSource { "/a/b.webp", "image/webp" }));
    EXPECT_EQ(pin_source_for("/a/b.gifv"), std::nullopt);
    EXPECT_EQ(pin_source_for("/a/gif"), std::nullopt);
    EXPECT_EQ(pin_label(42), "pin_42");
    EXPECT_EQ(pin_id_of_label("pin_42"), 42u);
    for (auto label : { "pin_", "pin_4x", "dock", "pin_-1", "xpin_3" })
        EXPECT_EQ(pin_id_of_label(label), std::nullopt) << label;
}

pixels::RgbaImage two_by_one()
{
    pixels::RgbaImage image = pixels::RgbaImage::blank(2, 1);
    image.pixels = { 255, 0, 0, 255, 0, 0, 255, 128 };
    return image;
}

std::shared_ptr<const PinPicture> picture()
{
    return make_pin_picture(two_by_one()).value();
}

TEST(PinRegistry, IdsAreNeverReusedAndClosingForgetsTheImage)
{
    PinRegistry registry;
    auto first = registry.add(picture(), std::nullopt);
    auto second = registry.add(picture(), PinSource { "/x.gif", "image/gif" });
    EXPECT_EQ(second, first + 1);
    registry.touch(second);
    registry.forget_images(second);
    EXPECT_EQ(registry.image(second), nullptr);
    EXPECT_EQ(registry.source(second), std::nullopt);
    // Touched stays until the window goes; a never-seen id may be touched.
    EXPECT_TRUE(registry.touched(second));
    registry.touch(999);
    EXPECT_TRUE(registry.touched(999));
    registry.forget_all(second);
    EXPECT_FALSE(registry.touched(second));
    auto third = registry.add(picture(), std::nullopt);
    EXPECT_EQ(third, second + 1);
    EXPECT_NE(registry.image(first), nullptr);
}

TEST(PinImageText, AnimatedFileStillImageFallbackAndRefusals)
{
    orvane::testing::ScratchFolder folder;
    auto gif = folder.path() / "anim.gif";
    std::ofstream(gif, std::ios::binary) << "GIF89a-bytes";
    PinRegistry registry;
    auto codec = platform::make_linux_image_codec();
    auto id = registry.add(picture(), pin_source_for(gif));
    std::vector<std::string> log;
    auto text = [&](std::uintmax_t bound) {
        return pin_image_text(registry, id, bound, [&](std::string_view line) { log.emplace_back(line); });
    };

    EXPECT_EQ(text(1024), pixels::data_url("image/gif", std::string_view("GIF89a-bytes")));
    EXPECT_TRUE(log.empty());

    // Above the bound: the still image, and a line that says why.
    auto still = text(4);
    ASSERT_TRUE(still) << still.error();
    ASSERT_TRUE(still->starts_with("data:image/png;base64,"));
    auto decoded = orvane::testing::decode_picture_bytes(*pixels::decode_data_url(*still));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->pixels, two_by_one().pixels);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("more than the 4"), std::string::npos) << log[0];

    // The file deleted after pinning: the still image again.
    std::filesystem::remove(gif);
    EXPECT_TRUE(text(1024).value_or("").starts_with("data:image/png;base64,"));
    EXPECT_EQ(log.size(), 2u);

    registry.forget_images(id);
    EXPECT_EQ(text(1024), std::unexpected(std::string("pin image not found")));
}

TEST(PinImageFile, RefusesAFileAboveTheBoundWithItsSize)
{
    orvane::testing::ScratchFolder folder;
    auto big = folder.path() / "big.png";
    std::ofstream(big, std::ios::binary) << std::string(3 * 1024 * 1024 + 1, 'x');
    auto refused = check_pin_file_size(big, 2 * 1024 * 1024);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), big.string() + " is too large to pin (4 MB; at most 2 MB)");
    EXPECT_TRUE(check_pin_file_size(big, 4 * 1024 * 1024));
    auto missing = check_pin_file_size(folder.path() / "gone.png", 1);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("gone.png"), std::string::npos);
}

TEST(PinImageFile, APictureDeclaringMorePixelsThanAnyCaptureIsRefusedAndNothingOpens)
{
    orvane::testing::ScratchFolder folder;
    auto bomb = folder.path() / "bomb.png";
    std::ofstream(bomb, std::ios::binary) << orvane::testing::bomb_png();
    auto pins = std::make_shared<PinWindows>(std::make_shared<PinRegistry>(), PinWindowsInputs {});
    settings::SettingsEffects effects;
    commands::StateRegistry states;
    commands::Bodies bodies;
    commands::ModuleFill fill(bodies, { .startup_steps = app::startup_step_names(), .effects = &effects, .states = &states });
    fill.begin("windowing", module_owner);
    fill_pin_bodies(fill, { pins, nullptr, nullptr });
    ASSERT_TRUE(fill.result()) << fill.result().error();
    // Handed over, as a drop would: the size is what refuses it.
    shell::HandedPaths handed;
    states.manage(std::shared_ptr<shell::HandedPaths>(std::shared_ptr<void>(), &handed));
    auto token = handed.grant(std::vector<std::string> { bomb.string() });
    auto pinned = bodies.pin_image_file(commands::PinImageFileArgs { { &states }, bomb.string(), std::nullopt, token });
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), "Memory limit exceeded");
    EXPECT_EQ(pins->registry().image(1), nullptr);
}

TEST(PinWindows, WithoutAShellAPinIsRegisteredAndCloseForgetsIt)
{
    PinWindows pins(std::make_shared<PinRegistry>(), {});
    auto id = pins.open(picture(), std::nullopt);
    EXPECT_NE(pins.registry().image(id), nullptr);
    pins.on_window_event(pin_label(id), shell::WindowEventKind::focused);
    EXPECT_NE(pins.registry().image(id), nullptr);
    pins.close(id);
    EXPECT_EQ(pins.registry().image(id), nullptr);
}

// What a pin was opened with learns once that the user closed it, by its
// page or by its window; any other event of its window says nothing.
TEST(PinWindows, ClosingAPinTellsItsOpenerOnce)
{
    PinWindows pins(std::make_shared<PinRegistry>(), {});
    std::vector<std::string> told;
    auto open = [&](std::string name) {
        return pins.open(picture(), std::nullopt, false, [&told, name] { told.push_back(name); });
    };
    auto by_page = open("page");
    auto by_window = open("window");
    auto still_open = open("open");
    pins.on_window_event(pin_label(still_open), shell::WindowEventKind::focused);
    pins.on_window_event(pin_label(still_open), shell::WindowEventKind::close_requested);
    pins.close(by_page);
    pins.on_window_event(pin_label(by_page), shell::WindowEventKind::destroyed);
    pins.on_window_event(pin_label(by_window), shell::WindowEventKind::destroyed);
    pins.close(by_window);
    EXPECT_EQ(told, (std::vector<std::string> { "page", "window" }));
}

}

namespace {

struct StackOf : platform::WindowStack {
    std::vector<platform::TopWindow> windows;
    std::expected<std::vector<platform::TopWindow>, std::string> top_windows() override { return windows; }
};

platform::TopWindow top(bool own, platform::ScreenEdges frame, bool shown = true)
{
    platform::TopWindow w;
    w.own = own;
    w.shown = shown;
    w.frame = frame;
    return w;
}

TEST(PinOutsideClicks, APressOnAnotherProgramOrTheDesktopIsOutsideOneOnOursIsNot)
{
    std::vector<platform::TopWindow> stack = { top(true, { 100, 100, 300, 300 }), top(false, { 0, 0, 500, 500 }),
        top(true, { 600, 0, 900, 300 }, false) };
    EXPECT_FALSE(press_is_outside(150, 150, stack)); // our pin above the other window
    EXPECT_TRUE(press_is_outside(50, 50, stack));    // the other program's window
    EXPECT_TRUE(press_is_outside(700, 100, stack));  // where a hidden window of ours is: the desktop
    EXPECT_TRUE(press_is_outside(1000, 1000, stack));
}

TEST(PinOutsideClicks, OneClickElsewhereClosesEveryWatchedPinOpenedBeforeIt)
{
    StackOf stack;
    stack.windows = { top(true, { 100, 100, 300, 300 }) };
    auto clicks = std::make_shared<ClickRing>();
    int watches = 0;
    std::function<bool()> round;
    PinWindows pins(std::make_shared<PinRegistry>(),
        { .windows = &stack, .clicks = clicks, .run_watcher = [&](std::function<bool()> given) {
             ++watches;
             round = std::move(given);
         } });
    // A press the launcher's watch records, then the watcher's next round.
    auto on_press = [&](std::int32_t x, std::int32_t y) {
        clicks->record(x, y);
        return round();
    };
    clicks->record(800, 600); // before any pin
    auto first = pins.open(picture(), std::nullopt, true);
    auto second = pins.open(picture(), std::nullopt, true);
    EXPECT_EQ(pins.watched(), 0u) << "a pin whose window never showed is watched";
    pins.watch_outside_clicks(first);
    pins.watch_outside_clicks(second);
    EXPECT_EQ(watches, 1) << "one watch serves every pin";
    EXPECT_TRUE(round()) << "a press from before the pins closes none";
    EXPECT_EQ(pins.watched(), 2u);
    EXPECT_TRUE(on_press(150, 150)); // on a pin
    EXPECT_EQ(pins.watched(), 2u);
    EXPECT_NE(pins.registry().image(first), nullptr);
    EXPECT_FALSE(on_press(800, 600)) << "the watcher ends with its last pin"; // on the desktop
    EXPECT_EQ(pins.watched(), 0u);
    EXPECT_EQ(pins.registry().image(first), nullptr);
    EXPECT_EQ(pins.registry().image(second), nullptr);
    // A pin watched after that press is closed only by a later one, by a
    // watcher of its own.
    auto third = pins.open(picture(), std::nullopt, true);
    pins.watch_outside_clicks(third);
    EXPECT_EQ(watches, 2);
    EXPECT_TRUE(round());
    EXPECT_NE(pins.registry().image(third), nullptr);
    on_press(800, 600);
    EXPECT_EQ(pins.registry().image(third), nullptr);
}

// The watcher reads the ring in rounds: presses it fell more than 64 behind
// on are counted lost and logged, and a press outside among those it still
// holds closes the pin.
TEST(PinOutsideClicks, AWatcherFarBehindCountsTheOverwrittenPressesAndStillClosesOnAnOutsideOne)
{
    StackOf stack;
    stack.windows = { top(true, { 0, 0, 1000, 1000 }) };
    auto clicks = std::make_shared<ClickRing>();
    std::function<bool()> round;
    std::vector<std::string> lines;
    PinWindows pins(std::make_shared<PinRegistry>(),
        { .log = [&](std::string_view line) { lines.emplace_back(line); },
            .windows = &stack,
            .clicks = clicks,
            .run_watcher = [&](std::function<bool()> given) { round = std::move(given); } });
    auto id = pins.open(picture(), std::nullopt, true);
    pins.watch_outside_clicks(id);
    clicks->record(2000, 2000); // outside, but overwritten before the round
    for (int i = 0; i < 70; ++i)
        clicks->record(500, 500); // on ours
    EXPECT_TRUE(round());
    EXPECT_NE(pins.registry().image(id), nullptr) << "a press it never read closed the pin";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[pin] 7 clicks were overwritten before they were read"), lines.end());
    clicks->record(2000, 2000);
    EXPECT_FALSE(round());
    EXPECT_EQ(pins.registry().image(id), nullptr);
    EXPECT_EQ(lines.back(), "[pin] closed by a click outside (pin_1)");
}

}
