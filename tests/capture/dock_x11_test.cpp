// The capture dock and pinned images in the real program under a window
// manager: with the dock on, captures become cards (nothing is saved until
// the user saves one), a card copies its PNG to the clipboard, saves into
// the library, pins and is discarded with its spilled file; a killed program
// leaves its cards, with the pins the user set on them, to the next start; a
// pin window fits its monitor, stays above other windows, shows the image's
// exact pixels and closes by close_pin, Escape, or a click elsewhere when it
// was opened so.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/shown_windows.h"
#include "capture/x_server.h"
#include "needs.h"
#include "pixels/base64.h"
#include "platform/fakes.h"
#include "platform/image_codec.h"
#include "pictures.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <map>
#include <optional>
#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    using testing::Box;
    using testing::poll;
    using testing::shown_window;
    using Found = testing::ShownWindow;

    struct DockDesk {
        testing::XServer server;
        testing::ScratchFolder home;
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();

        DockDesk(int width, int height)
            : server(width, height, {}, true)
        {
        }

        fs::path data() const { return home.path() / "data" / "com.quenlow.orvane"; }
        fs::path shots() const { return home.path() / "shots"; }
        // The program's diagnostic log, for a failure's message.
        std::string log() const
        {
            std::ifstream in(home.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-geom.log");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        void write_settings(nlohmann::json record)
        {
            record["save_dir"] = shots().string();
            record["image_format"] = "png";
            fs::create_directories(data());
            std::ofstream(data() / "settings.json") << record.dump();
        }
        std::size_t files_in(const fs::path& folder) const
        {
            std::error_code error;
            std::size_t count = 0;
            for (const auto& entry : fs::directory_iterator(folder, error))
                count += entry.is_regular_file() && !entry.path().filename().string().starts_with(".") ? 1 : 0;
            return count;
        }
        // The PNG on the display's clipboard, as xclip reads it.
        std::optional<pixels::RgbaImage> clipboard_png()
        {
            auto out = home.path() / "clip.png";
            auto command = "DISPLAY=" + server.name() + " timeout 10 xclip -selection clipboard -o -t image/png > " + out.string();
            if (std::system(command.c_str()) != 0)
                return std::nullopt;
            auto image = orvane::testing::decode_picture(out);
            return image ? std::optional(*image) : std::nullopt;
        }
        std::optional<pixels::RgbaImage> data_url_image(const std::string& body)
        {
            auto text = nlohmann::json::parse(body, nullptr, false);
            if (!text.is_string())
                return std::nullopt;
            auto bytes = pixels::decode_data_url(text.get<std::string>());
            if (!bytes)
                return std::nullopt;
            auto image = orvane::testing::decode_picture_bytes(*bytes);
            return image ? std::optional(*image) : std::nullopt;
        }
    };

    std::string body_of(const std::string& answer) { return answer.substr(answer.find(' ') + 1); }

    TEST(DockX11, CapturesBecomeCardsThatCopySavePinAndDiscard)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "xclip" })
            ASSERT_TRUE(testing::tool_available(tool));
        DockDesk desk(800, 600);
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(0x336699);
        desk.write_settings({ { "capture_dock", true }, { "feedback_sound", false }, { "auto_clipboard", false } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program));

        // A full-screen capture and a last-region capture: two cards, no file.
        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return program.call("get_dock_full", R"({"id":1})").starts_with("200 "); }, 15s))
            << program.errors();
        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return program.call("get_dock_full", R"({"id":2})").starts_with("200 "); }, 15s));
        EXPECT_EQ(desk.files_in(desk.shots()), 0u) << "the dock saved a capture it holds";
        // The dock window shows its cards above the other windows.
        auto dock = [&] { return shown_window(desk.server.name(), "Capture Dock"); };
        EXPECT_TRUE(poll([&] { return dock().has_value(); }, 15s)) << desk.log() << program.errors();
        EXPECT_TRUE(dock().value_or(Found {}).above);
        ASSERT_TRUE(poll([&] { return desk.files_in(desk.data() / "dock_pending") == 2; }, 10s));

        auto full = desk.data_url_image(body_of(program.call("get_dock_full", R"({"id":1})")));
        ASSERT_TRUE(full);
        EXPECT_EQ(std::pair(full->width, full->height), std::pair(800u, 600u));

        // Copy: xclip reads back the very pixels of the card.
        ASSERT_EQ(program.call("dock_copy", R"({"id":1})"), "200 null");
        auto copied = desk.clipboard_png();
        ASSERT_TRUE(copied) << "xclip found no PNG on the clipboard";
        EXPECT_EQ(copied->pixels, full->pixels);

        // Save without keep: one file in the library, the card and its spill gone.
        auto saved = program.call("dock_save", R"({"id":1,"keep":false})");
        ASSERT_TRUE(saved.starts_with("200 ")) << saved;
        auto path = nlohmann::json::parse(body_of(saved)).get<std::string>();
        EXPECT_EQ(fs::path(path).parent_path(), desk.shots());
        auto written = orvane::testing::decode_picture(path);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->pixels, full->pixels);
        EXPECT_FALSE(program.call("get_dock_full", R"({"id":1})").starts_with("200 "));
        EXPECT_TRUE(poll([&] { return desk.files_in(desk.data() / "dock_pending") == 1; }, 5s));

        // Drag-out writes the file the page hands to the drag.
        auto drag = program.call("dock_drag_file", R"({"id":2})");
        ASSERT_TRUE(drag.starts_with("200 ")) << drag;
        auto dragged = nlohmann::json::parse(body_of(drag));
        EXPECT_TRUE(fs::exists(dragged["file"].get<std::string>()));
        EXPECT_TRUE(fs::exists(dragged["icon"].get<std::string>()));
        auto other = desk.server.open_window(500, 350, 200, 150, 0x00ff00, false);
        (void)other;
        EXPECT_TRUE(poll([&] { return program.call("dock_drag_drop_spot", R"({"x":600,"y":420})") == "200 \"outside\""; }, 5s));

        // Discard: the card and its spilled file go.
        ASSERT_EQ(program.call("dock_discard", R"({"id":2})"), "200 null");
        EXPECT_FALSE(program.call("get_dock_full", R"({"id":2})").starts_with("200 "));
        EXPECT_EQ(desk.files_in(desk.data() / "dock_pending"), 0u);
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

    // The dock's window is cut to its cards: a click beside a card reaches
    // the window below, a click on the card stays with the dock.
    TEST(DockX11, AClickBesideTheCardsReachesTheWindowBelowAndOneOnACardStaysWithTheDock)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "xdotool" })
            ASSERT_TRUE(testing::tool_available(tool));
        DockDesk desk(800, 600);
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.write_settings({ { "capture_dock", true }, { "feedback_sound", false }, { "auto_clipboard", false } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program));
        // Another program's window over the whole screen, below the dock.
        Display* x = desk.server.display();
        Window below = desk.server.open_window(0, 0, 800, 600, 0x00aa00, false);
        XSelectInput(x, below, ButtonPressMask);
        XSync(x, False);

        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        std::optional<Found> dock;
        // The window is mapped at a placeholder size before the page has
        // sized it to its card: wait for the card's size.
        ASSERT_TRUE(poll(
            [&] {
                dock = shown_window(desk.server.name(), "Capture Dock");
                return dock && dock->box.width > 32 && dock->box.height > 32;
            },
            15s))
            << program.errors();
        // Our own windows may have come up over it since; the dock stays above.
        XRaiseWindow(x, below);
        XSync(x, False);
        // The card lies 4 px inside the window's edges; its corner is round.
        const Box box = dock->box;
        const std::pair<int, int> beside { box.x + 1, box.y + 1 };
        const std::pair<int, int> on_card { box.x + 30, box.y + box.height / 2 };
        auto window_at = [&](std::pair<int, int> point) {
            XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, point.first, point.second);
            // The deepest window under the pointer: the window below, or
            // one inside the dock's frame.
            Window at = DefaultRootWindow(x);
            for (;;) {
                Window root = 0, child = 0;
                int rx = 0, ry = 0, wx = 0, wy = 0;
                unsigned mask = 0;
                if (!XQueryPointer(x, at, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None)
                    return at;
                at = child;
            }
        };
        // The page tells its cards once it has laid them out. The capture's
        // flash, over the whole monitor, may still be fading on a loaded
        // machine: it leaves on its own.
        ASSERT_TRUE(poll([&] { return window_at(beside) == below; }, 30s))
            << "the pointer beside the dock's card " << box << " is over '" << testing::window_name(x, window_at(beside)) << "' " << window_at(beside) << " not " << below << "\n" << program.errors();
        // The page may still be settling its layout under load.
        EXPECT_TRUE(poll([&] { return window_at(on_card) != below; }, 5s)) << "the card does not take the pointer";

        auto clicked_below = [&](std::pair<int, int> point) {
            while (XPending(x)) {
                XEvent skipped;
                XNextEvent(x, &skipped);
            }
            auto command = fmt::format("DISPLAY={} xdotool mousemove {} {} click 1", desk.server.name(), point.first, point.second);
            EXPECT_EQ(std::system(command.c_str()), 0);
            XEvent event;
            return poll([&] {
                XSync(x, False);
                return XCheckWindowEvent(x, below, ButtonPressMask, &event) == True;
            }, 1500ms);
        };
        EXPECT_TRUE(clicked_below(beside)) << "a click beside the card did not reach the window below";
        EXPECT_FALSE(clicked_below(on_card)) << "a click on the card went through the dock";
        // The dock is still shown after the clicks.
        EXPECT_TRUE(shown_window(desk.server.name(), "Capture Dock").has_value());
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

    TEST(DockX11, AKilledProgramLeavesItsThreeCardsAndTheirPinsToTheNextStart)
    {
        for (auto tool : { "Xvfb", "openbox", "curl" })
            ASSERT_TRUE(testing::tool_available(tool));
        DockDesk desk(800, 600);
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.write_settings({ { "capture_dock", true }, { "feedback_sound", false }, { "auto_clipboard", false } });
        std::vector<std::vector<std::uint8_t>> before;
        {
            testing::Program program(desk.server.name(), desk.home.path());
            ASSERT_TRUE(testing::started(program));
            for (int id = 1; id <= 3; ++id) {
                ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
                auto ask = fmt::format(R"({{"id":{}}})", id);
                ASSERT_TRUE(poll([&] { return program.call("get_dock_full", ask).starts_with("200 "); }, 15s));
                before.push_back(desk.data_url_image(body_of(program.call("get_dock_full", ask)))->pixels);
            }
            ASSERT_TRUE(poll([&] { return desk.files_in(desk.data() / "dock_pending") == 3; }, 10s));
            // The user pins the second card: the mark must outlive the kill.
            ASSERT_EQ(program.call("dock_keep", R"({"id":2,"kept":true})"), "200 null");
            ::kill(program.pid(), SIGKILL);
        }
        testing::Program next(desk.server.name(), desk.home.path());
        // Listening before the start-up hands the cards back to the dock's page.
        ASSERT_TRUE(next.transport(30s)) << next.errors();
        auto events = desk.home.path() / "events.txt";
        next.record_events(events, 60s);
        ASSERT_TRUE(testing::started(next));
        auto cards = [&] {
            std::ifstream in(events);
            std::vector<nlohmann::json> found;
            for (std::string line; std::getline(in, line);) {
                auto message = nlohmann::json::parse(line.starts_with("data: ") ? line.substr(6) : std::string(), nullptr, false);
                if (message.is_object() && message.value("event", "") == "dock-add")
                    found.push_back(nlohmann::json::parse(message.value("payload", std::string("null")), nullptr, false));
            }
            return found;
        };
        ASSERT_TRUE(poll([&] { return cards().size() >= 3; }, 30s)) << "the page was not told of the cards\n" << next.errors();
        std::map<std::uint64_t, bool> kept;
        for (const auto& card : cards())
            kept[card.value("id", std::uint64_t(0))] = card.value("kept", false);
        EXPECT_EQ(kept, (std::map<std::uint64_t, bool> { { 1, false }, { 2, true }, { 3, false } }));
        std::vector<std::vector<std::uint8_t>> after;
        for (int id = 1; id <= 3; ++id) {
            auto answer = next.call("get_dock_full", fmt::format(R"({{"id":{}}})", id));
            ASSERT_TRUE(answer.starts_with("200 ")) << answer << next.errors();
            after.push_back(desk.data_url_image(body_of(answer))->pixels);
        }
        EXPECT_EQ(after, before);
        // Three copies and the pinned card's record.
        EXPECT_EQ(desk.files_in(desk.data() / "dock_pending"), 4u);
        EXPECT_EQ(next.quit(10s), 0) << next.errors();
    }

    // A card pinned out of the dock is not lost with a killed program: the
    // next start has it in the dock again; only the user's close of its pin
    // lets it go.
    TEST(DockX11, ACardPinnedWhenTheProgramIsKilledIsBackInTheDockAtTheNextStart)
    {
        for (auto tool : { "Xvfb", "openbox", "curl" })
            ASSERT_TRUE(testing::tool_available(tool));
        DockDesk desk(800, 600);
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.write_settings({ { "capture_dock", true }, { "feedback_sound", false }, { "auto_clipboard", false } });
        auto pinned = [&] { return shown_window(desk.server.name(), "Pin"); };
        auto card = [&](testing::Program& program, int id) -> std::optional<std::vector<std::uint8_t>> {
            auto answer = program.call("get_dock_full", fmt::format(R"({{"id":{}}})", id));
            if (!answer.starts_with("200 "))
                return std::nullopt;
            auto image = desk.data_url_image(body_of(answer));
            return image ? std::optional(image->pixels) : std::nullopt;
        };
        std::vector<std::vector<std::uint8_t>> before;
        {
            testing::Program program(desk.server.name(), desk.home.path());
            ASSERT_TRUE(testing::started(program));
            for (int id = 1; id <= 2; ++id) {
                desk.server.set_root_colour(id == 1 ? 0x336699 : 0x993366);
                ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
                ASSERT_TRUE(poll([&] { return card(program, id).has_value(); }, 15s)) << program.errors();
                before.push_back(*card(program, id));
            }
            ASSERT_NE(before[0], before[1]);
            ASSERT_EQ(program.call("dock_pin", R"({"id":2})"), "200 null");
            ASSERT_TRUE(poll([&] { return pinned().has_value(); }, 15s)) << program.errors();
            EXPECT_FALSE(card(program, 2)) << "the pinned card stayed in the dock";
            ::kill(program.pid(), SIGKILL);
            EXPECT_TRUE(poll([&] { return !pinned(); }, 10s));
        }
        testing::Program next(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(next));
        std::vector<std::vector<std::uint8_t>> after;
        ASSERT_TRUE(poll([&] { return card(next, 1) && card(next, 2); }, 30s)) << next.errors();
        for (int id = 1; id <= 2; ++id)
            after.push_back(*card(next, id));
        std::sort(after.begin(), after.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(after, before) << "the pinned capture was lost with the program";

        // Pinned again and closed: its copy goes, the other card's stays.
        auto copies = [&] {
            std::error_code error;
            std::size_t count = 0;
            for (const auto& entry : fs::directory_iterator(desk.data() / "dock_pending", error))
                count += entry.path().extension() == ".png" ? 1 : 0;
            return count;
        };
        ASSERT_EQ(next.call("dock_pin", R"({"id":2})"), "200 null");
        ASSERT_TRUE(poll([&] { return pinned().has_value(); }, 15s)) << next.errors();
        EXPECT_EQ(copies(), 2u);
        ASSERT_EQ(next.call("close_pin", R"({"id":1})"), "200 null");
        EXPECT_TRUE(poll([&] { return !pinned(); }, 10s));
        EXPECT_TRUE(poll([&] { return copies() == 1; }, 10s)) << copies();
        EXPECT_TRUE(card(next, 1));
        EXPECT_EQ(next.quit(10s), 0) << next.errors();
    }

    TEST(DockX11, APinFitsItsMonitorStaysAboveShowsTheExactPixelsAndCloses)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "xdotool" })
            ASSERT_TRUE(testing::tool_available(tool));
        DockDesk desk(1280, 720);
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(0x000000);
        desk.write_settings({ { "feedback_sound", false } });
        // A 4K image: pinned at 896 × 504, centred.
        auto big = pixels::RgbaImage::blank(3840, 2160);
        for (std::size_t p = 0; p < big.pixels.size(); p += 4)
            big.pixels[p] = 200, big.pixels[p + 3] = 255;
        // A small one of four colours, shown at its own size.
        auto small = pixels::RgbaImage::blank(200, 120);
        const std::uint32_t colours[] = { 0xff0000, 0x00ff00, 0x0000ff, 0xffff00 };
        for (std::uint32_t y = 0; y < 120; ++y)
            for (std::uint32_t x = 0; x < 200; ++x) {
                auto c = colours[(y >= 60 ? 2 : 0) + (x >= 100 ? 1 : 0)];
                auto* px = &small.pixels[(std::size_t(y) * 200 + x) * 4];
                px[0] = std::uint8_t(c >> 16), px[1] = std::uint8_t(c >> 8), px[2] = std::uint8_t(c), px[3] = 255;
            }
        fs::create_directories(desk.shots());
        std::ofstream(desk.shots() / "big.png", std::ios::binary) << *desk.codec->encode_png(big);
        std::ofstream(desk.shots() / "small.png", std::ios::binary) << *desk.codec->encode_png(small);

        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program));
        auto pin = [&](const fs::path& file) {
            nlohmann::json args = { { "path", file.string() }, { "closeOnOutsideClick", false } };
            return program.call("pin_image_file", args.dump());
        };
        auto pinned = [&] { return shown_window(desk.server.name(), "Pin"); };

        // A picture outside the library no one handed over is not pinned.
        const auto outside = desk.home.path() / "elsewhere.png";
        std::ofstream(outside, std::ios::binary) << *desk.codec->encode_png(small);
        auto refused = pin(outside);
        EXPECT_TRUE(refused.starts_with("400 ") && refused.ends_with(": " + outside.string())) << refused;

        ASSERT_EQ(pin(desk.shots() / "big.png"), "200 null");
        ASSERT_TRUE(poll([&] { return pinned().has_value(); }, 15s)) << program.errors();
        EXPECT_TRUE(poll([&] { return pinned() && pinned()->box == (Box { 192, 108, 896, 504 }); }, 5s))
            << pinned().value_or(Found {}).box;
        EXPECT_TRUE(pinned().value_or(Found {}).above);
        EXPECT_TRUE(pinned().value_or(Found {}).skip_taskbar);
        // close_pin takes it away.
        ASSERT_EQ(program.call("close_pin", R"({"id":1})"), "200 null");
        EXPECT_TRUE(poll([&] { return !pinned(); }, 5s));
        EXPECT_FALSE(program.call("get_pin_image", R"({"id":1})").starts_with("200 "));

        ASSERT_EQ(pin(desk.shots() / "small.png"), "200 null");
        ASSERT_TRUE(poll([&] { return pinned() && pinned()->box == (Box { 540, 300, 200, 120 }); }, 15s))
            << pinned().value_or(Found {}).box;
        // The page paints the image at scale 1: each quadrant's centre shows its colour.
        auto quadrants = [&] {
            return desk.server.pixel_at(540 + 50, 300 + 30) == colours[0] && desk.server.pixel_at(540 + 150, 300 + 30) == colours[1]
                && desk.server.pixel_at(540 + 50, 300 + 90) == colours[2] && desk.server.pixel_at(540 + 150, 300 + 90) == colours[3];
        };
        EXPECT_TRUE(poll(quadrants, 15s)) << std::hex << desk.server.pixel_at(590, 330);
        // Escape on the page closes it.
        auto key = "DISPLAY=" + desk.server.name() + " xdotool mousemove 640 360 key Escape";
        ASSERT_EQ(std::system(key.c_str()), 0);
        EXPECT_TRUE(poll([&] { return !pinned(); }, 10s));

        // Two pins that close on a click elsewhere: one click on the
        // desktop closes both.
        auto watched = [&](int n) {
            nlohmann::json args = { { "path", (desk.shots() / "small.png").string() }, { "closeOnOutsideClick", true } };
            for (int i = 0; i < n; ++i)
                if (program.call("pin_image_file", args.dump()) != "200 null")
                    return false;
            return true;
        };
        auto pins_shown = [&] {
            Display* x = XOpenDisplay(desk.server.name().c_str());
            int count = 0;
            if (x) {
                std::function<void(Window)> walk = [&](Window parent) {
                    Window root = 0, unused = 0, *children = nullptr;
                    unsigned n = 0;
                    if (!XQueryTree(x, parent, &root, &unused, &children, &n))
                        return;
                    for (unsigned i = 0; i < n; ++i) {
                        XWindowAttributes a {};
                        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable) {
                            count += testing::window_name(x, children[i]) == "Pin";
                            walk(children[i]);
                        }
                    }
                    if (children)
                        XFree(children);
                };
                walk(DefaultRootWindow(x));
                XCloseDisplay(x);
            }
            return count;
        };
        ASSERT_TRUE(watched(2));
        ASSERT_TRUE(poll([&] { return pins_shown() == 2; }, 15s)) << pins_shown();
        // Where the window manager put the main window varies with what
        // was shown before it: a click on it would rightly leave the pins.
        auto bare = testing::bare_desktop_point(desk.server.name(), { { 20, 700 }, { 1260, 700 }, { 640, 710 }, { 1260, 20 } });
        ASSERT_TRUE(bare.has_value()) << "no spot of the desktop is bare";
        auto click = fmt::format("DISPLAY={} xdotool mousemove {} {} click 1", desk.server.name(), bare->first, bare->second);
        ASSERT_EQ(std::system(click.c_str()), 0);
        EXPECT_TRUE(poll([&] { return pins_shown() == 0; }, 10s))
            << pins_shown() << " pins after a click at " << bare->first << "," << bare->second << "\n"
            << desk.log() << program.errors();

        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

}
}
