// The recording HUD and the replay buffer in the real program under a window
// manager: a region recording shows the HUD beside the region, above the
// other windows and off the taskbar, where it stays but for the page's width
// requests, which grow it leftwards, and its stop hides it; a recording of
// a whole monitor puts it on the other monitor, where it stays; a standby shows
// it too, moving it along while the user drags the standby's frame; a click on the
// HUD's stop button ends the recording, places its file and opens it in
// the video editor; a region
// confirmed as its session opens records the live screen, not the frozen
// one; the replay
// buffer shows its dot on the monitor it does not record, and a save after
// a few seconds writes an MP4 that ffprobe reads, with the system sound
// beside the picture when the settings record it.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/program_support.h"
#include "capture/shown_windows.h"
#include "capture/x_server.h"
#include "hud/sound_server.h"
#include "needs.h"
#include "platform/fakes.h"

#include <nlohmann/json.hpp>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace orvane::hud {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    using testing::Box;
    using testing::poll;

    std::string body_of(const std::string& reply) { return reply.substr(reply.find(' ') + 1); }

    struct Desk {
        testing::XServer server;
        testing::ScratchFolder home;
        std::optional<testing::Program> program;
        std::string audio_mode = "none";
        bool manual_start = false; // a confirmed region waits in standby
        int timer_seconds = 5;
        std::string file_name_pattern = "%Y-%m-%d_%H-%M-%S";
        std::vector<std::string> env;

        Desk(int width, int height, std::vector<testing::MonitorSpec> monitors)
            : server(width, height, monitors, true)
        {
        }
        // The tools there, the server up, the settings written and the program started.
        ::testing::AssertionResult start()
        {
            for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe" })
                if (auto there = testing::tool_available(tool); !there)
                    return there;
            if (!server.ok())
                return ::testing::AssertionFailure() << server.error();
            write_settings();
            program.emplace(server.name(), home.path(), env);
            return testing::started(*program);
        }
        fs::path shots() const { return home.path() / "shots"; }
        // The program's diagnostic log.
        std::string log() const
        {
            std::ifstream in(
                home.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-geom.log");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
        // How often the program's diagnostic log holds `text`.
        std::size_t count_logged(const std::string& text) const
        {
            auto all = log();
            std::size_t n = 0;
            for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
                ++n;
            return n;
        }
        // The video region session the user opens, up before its region is
        // confirmed: a confirm without a session belongs to nobody.
        // A failure says what the program answered and logged of its overlay
        // and sessions.
        ::testing::AssertionResult open_video_region()
        {
            auto triggers = count_logged("[trigger] app-ui mode=Video");
            auto sessions = count_logged("region-start ocr=");
            auto answer = program->call("start_video_capture_from_app", "{}");
            if (answer == "200 null" && poll([&] {
                    return count_logged("[trigger] app-ui mode=Video") > triggers && count_logged("region-start ocr=") > sessions;
                }, 20s))
                return ::testing::AssertionSuccess();
            std::string lines;
            std::istringstream in(log());
            for (std::string line; std::getline(in, line);)
                if (line.find("overlay") != std::string::npos || line.find("region") != std::string::npos
                    || line.find("session") != std::string::npos || line.find("trigger") != std::string::npos)
                    lines += line + "\n";
            return ::testing::AssertionFailure() << "answer: " << answer << "\n" << lines;
        }
        void write_settings()
        {
            auto data = home.path() / "data" / "com.quenlow.orvane";
            fs::create_directories(data);
            std::ofstream(data / "settings.json") << nlohmann::json {
                { "save_dir", shots().string() }, { "feedback_sound", false }, { "video_capture_audio", audio_mode },
                { "video_manual_start", manual_start }, { "video_manual_start_defaulted", true },
                { "file_name_pattern", file_name_pattern }, { "timer_seconds", timer_seconds } }
                                                         .dump();
        }
        std::vector<fs::path> files(std::string_view prefix) const
        {
            std::vector<fs::path> found;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(shots(), error))
                if (entry.is_regular_file() && entry.path().filename().string().starts_with(prefix)
                    && entry.path().extension() == ".mp4")
                    found.push_back(entry.path());
            return found;
        }
        // The colours a box shows on screen, the commonest first: a
        // failure's hint whether a page was painted at all.
        std::string colours_in(Box box)
        {
            std::map<std::uint32_t, int> counts;
            for (int y = box.y; y < box.y + box.height; y += 4)
                for (int x = box.x; x < box.x + box.width; x += 4)
                    ++counts[server.pixel_at(x, y)];
            std::vector<std::pair<int, std::uint32_t>> ranked;
            for (auto [colour, count] : counts)
                ranked.emplace_back(count, colour);
            std::ranges::sort(ranked, std::greater {});
            std::string out;
            for (std::size_t i = 0; i < std::min<std::size_t>(ranked.size(), 5); ++i)
                out += fmt::format("{:06x}×{} ", ranked[i].second, ranked[i].first);
            return out;
        }
        std::optional<testing::ShownWindow> hud() { return testing::shown_window(server.name(), "Recording"); }
        bool status_says(const std::string& field) { return body_of(program->call("video_status", "{}")).find(field) != std::string::npos; }
        // As a keyboard does it: the keys go down in order, stay for `held`
        // and come up in reverse; a typed key stays down for no time at all.
        void press(std::initializer_list<KeySym> keys, std::chrono::milliseconds held = 30ms)
        {
            Display* d = server.display();
            for (auto key : keys)
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(held);
            for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
            XSync(d, False);
        }
        // As a mouse does it: the pointer comes to rest on the point, then
        // the button goes down and up.
        void click(int x, int y)
        {
            Display* d = server.display();
            XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(150ms);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(50ms);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
        }
    };

    constexpr std::uint32_t desk_colour = 0x3a6ea5;

    std::string box_text(const std::optional<testing::ShownWindow>& shown)
    {
        return shown ? ::testing::PrintToString(shown->box) : "not shown";
    }

    // The HUD stays at `box` through the looks after its show (150 ms to
    // 1.5 s), which would move it back to a spot of their own.
    ::testing::AssertionResult stays_at(Desk& desk, Box box)
    {
        auto until = std::chrono::steady_clock::now() + 2500ms;
        while (std::chrono::steady_clock::now() < until) {
            if (auto shown = desk.hud(); !shown || shown->box != box)
                return ::testing::AssertionFailure() << "moved to " << box_text(shown) << "\n" << desk.log();
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionSuccess();
    }

    // What ffprobe reads of the file's first video stream: "codec width height".
    std::string probe(const fs::path& file)
    {
        std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                              "stream=codec_name,width,height,nb_read_packets -of csv=p=0 '"
            + file.string() + "' 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        std::array<char, 256> buffer {};
        while (pipe && fgets(buffer.data(), int(buffer.size()), pipe.get()))
            out += buffer.data();
        return out;
    }

    // Each viewable child of the root, bottom first, with its place in the
    // stacking: `visit(place, window, attributes)`.
    template<class Visit> void each_top_level(Display* x, const Visit& visit)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a {};
            if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
                visit(i, children[i], a);
        }
        if (children)
            XFree(children);
    }

    // The replay dot: an 18 × 18 window of ours mapped on the root.
    std::optional<Box> dot_window(const std::string& display)
    {
        return testing::look_at_display(display, [](Display* x) -> std::optional<Box> {
            std::optional<Box> found;
            each_top_level(x, [&](unsigned, Window window, const XWindowAttributes& a) {
                if (a.width == 18 && a.height == 18 && testing::window_name(x, window) == "Orvane marker")
                    found = Box { a.x, a.y, a.width, a.height };
            });
            return found;
        });
    }

    TEST(RecordingHudX11, ARegionRecordingShowsTheHudBelowTheRegionAndItsStopHidesIt)
    {
        Desk desk(1920, 720, { { "A", 0, 0, 1280, 720 }, { "B", 1280, 0, 640, 720 } });
        ASSERT_TRUE(desk.start());
        auto& program = *desk.program;
        EXPECT_FALSE(desk.hud()) << "the pre-made HUD is on screen before any recording";

        ASSERT_TRUE(desk.open_video_region()) << program.errors();
        ASSERT_EQ(program.call("video_start_region", R"({"x":200,"y":100,"width":400,"height":300})"), "200 null")
            << program.errors();
        // Below the region, right-aligned with it: x = 600 - 440, y = 400 + 12.
        Box placed { 160, 412, 440, 56 };
        ASSERT_TRUE(poll([&] { return desk.hud() && desk.hud()->box == placed; }, 15s))
            << (desk.hud() ? ::testing::PrintToString(desk.hud()->box) : "not shown") << program.errors();
        EXPECT_TRUE(desk.hud()->above);
        EXPECT_TRUE(desk.hud()->skip_taskbar);
        EXPECT_FALSE(desk.hud()->focused);
        EXPECT_TRUE(stays_at(desk, placed));

        // The page's width request grows it leftwards, its right edge kept;
        // a narrower one changes nothing.
        ASSERT_EQ(program.call("video_hud_fit", R"({"width":520})"), "200 null");
        Box wider { 80, 412, 520, 56 };
        EXPECT_TRUE(poll([&] { return desk.hud() && desk.hud()->box == wider; }, 10s)) << box_text(desk.hud());
        EXPECT_TRUE(poll([&] { return desk.logged("video-hud fit 440->520px (css 520) left 160->80 right=600 work=(0,1280)"); }, 5s));
        ASSERT_EQ(program.call("video_hud_fit", R"({"width":300})"), "200 null");
        EXPECT_TRUE(stays_at(desk, wider));

        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 ")) << stopped;
        EXPECT_TRUE(poll([&] { return !desk.hud(); }, 5s)) << "the HUD stayed after the stop";
        EXPECT_EQ(desk.files("OV_Video_").size(), 1u);

        // All of A recorded: no room beside it, so the HUD goes to B, at the
        // spot nearest the one inside A, and stays there, also when it grows.
        auto started = program.call("video_start", R"({"monitorIndex":1})");
        ASSERT_TRUE(started.starts_with("200 ")) << started << program.errors();
        Box on_b { 1292, 652, 440, 56 };
        ASSERT_TRUE(poll([&] { return desk.hud() && desk.hud()->box == on_b; }, 15s)) << box_text(desk.hud()) << "\n" << desk.log() << program.errors();
        EXPECT_TRUE(stays_at(desk, on_b));
        ASSERT_EQ(program.call("video_hud_fit", R"({"width":600})"), "200 null");
        Box wider_on_b { 1292, 652, 600, 56 };
        EXPECT_TRUE(poll([&] { return desk.hud() && desk.hud()->box == wider_on_b; }, 10s)) << box_text(desk.hud());
        EXPECT_TRUE(program.call("video_stop", "{}").starts_with("200 "));
        EXPECT_TRUE(poll([&] { return !desk.hud(); }, 5s)) << "the HUD stayed after the second stop";
    }

    TEST(RecordingHudX11, AStandbyShowsTheHudWhichGoesAlongWhileTheFrameIsDraggedAndLeavesWithTheStandby)
    {
        Desk desk(1280, 720, { { "A", 0, 0, 1280, 720 } });
        desk.manual_start = true;
        ASSERT_TRUE(desk.start());
        desk.server.set_root_colour(desk_colour);
        ASSERT_EQ(desk.program->call("hide_main_to_tray", "{}"), "200 null");
        auto& program = *desk.program;
        ASSERT_TRUE(desk.open_video_region()) << program.errors();
        ASSERT_EQ(program.call("video_start_region", R"({"x":200,"y":100,"width":400,"height":300})"), "200 null")
            << program.errors();
        auto hud_at = [&](Box box) {
            return poll([&] { return desk.hud() && desk.hud()->box == box; }, 15s);
        };
        ASSERT_TRUE(hud_at({ 160, 412, 440, 56 }))
            << (desk.hud() ? ::testing::PrintToString(desk.hud()->box) : "not shown") << program.errors();

        // Nothing composites here: the HUD's pill shows, and beside it, where
        // the window's rectangle showed black, the desk.
        EXPECT_TRUE(poll([&] { return desk.server.pixel_at(160 + 2, 412 + 2) == desk_colour
                                   && desk.server.pixel_at(160 + 220, 412 + 28) != desk_colour; }, 10s))
            << "the HUD's window shows " << desk.colours_in({ 160, 412, 440, 56 });

        // The frame's band left of the region, away from its handles, moves it.
        Display* d = desk.server.display();
        XTestFakeMotionEvent(d, -1, 198, 150, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(150ms);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        for (int x = 218; x <= 398; x += 20) {
            XTestFakeMotionEvent(d, -1, x, 150, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(30ms);
        }
        // Still held: the HUD is already beside the moved region.
        EXPECT_TRUE(hud_at({ 360, 412, 440, 56 }))
            << (desk.hud() ? ::testing::PrintToString(desk.hud()->box) : "not shown") << program.errors();
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        EXPECT_TRUE(poll([&] { return desk.logged("video STANDBY adjusted -> (400,100,400x300)"); }, 10s));
        EXPECT_TRUE(hud_at({ 360, 412, 440, 56 }));

        EXPECT_TRUE(program.call("video_stop", "{}").starts_with("200 "));
        EXPECT_TRUE(poll([&] { return !desk.hud(); }, 5s)) << "the HUD stayed after the standby";
        EXPECT_TRUE(desk.files("OV_Video_").empty());
    }

    TEST(RecordingHudX11, TheHudsStopButtonEndsTheRecordingAndPlacesItsFile)
    {
        Desk desk(1280, 720, { { "A", 0, 0, 1280, 720 } });
        desk.file_name_pattern = "Take_%n";
        ASSERT_TRUE(desk.start());
        auto& program = *desk.program;
        ASSERT_TRUE(desk.open_video_region()) << program.errors();
        ASSERT_EQ(program.call("video_start_region", R"({"x":200,"y":100,"width":400,"height":300})"), "200 null");
        ASSERT_TRUE(poll([&] { return desk.hud().has_value(); }, 15s)) << program.errors();
        // The stop button is the pill's last one: its right edge 8 px (the
        // pill's margin) plus 14 px (its padding) inside the window, 118 px
        // wide, in the pill's middle row. A loaded machine may paint the pill
        // after the first click, and a page that lays itself out late may ask
        // for more width then: each click aims at where the HUD is then.
        auto stopped = [&] { return body_of(program.call("video_status", "{}")).find(R"("recording":false)") != std::string::npos; };
        ASSERT_TRUE(poll([&] {
            auto shown = desk.hud();
            if (!shown)
                return false;
            desk.click(shown->box.x + shown->box.width - 8 - 14 - 59, shown->box.y + 4 + 21);
            return poll(stopped, 3s);
        }, 45s)) << "the click did not stop the recording; the HUD at "
                 << (desk.hud() ? ::testing::PrintToString(desk.hud()->box) : "nowhere") << ", its pixels "
                 << (desk.hud() ? desk.colours_in(desk.hud()->box) : "") << "\n"
                 << desk.log() << program.errors();
        ASSERT_TRUE(poll([&] { return desk.files("OV_Video_").size() == 1; }, 20s));
        // Named by the captures' pattern after the recordings' own prefix.
        EXPECT_EQ(desk.files("OV_Video_").front().filename(), "OV_Video_Take_01.mp4");
        EXPECT_TRUE(probe(desk.files("OV_Video_").front()).starts_with("h264,400,300,")) << probe(desk.files("OV_Video_").front());
        EXPECT_TRUE(poll([&] { return !desk.hud(); }, 5s));
        // The stopped recording opens in the video editor, as one just made,
        // whose page loads that file (its filmstrip is made from it).
        EXPECT_TRUE(poll([&] { return desk.logged("[video-editor] filmstrip OV_Video_Take_01.mp4"); }, 20s))
            << desk.log() << program.errors();
        EXPECT_TRUE(desk.logged("[video-editor] window created mode=after-record")) << desk.log();
        EXPECT_TRUE(desk.logged("[video-editor] shown after settling (create)")) << desk.log();
    }

    // The first frame of `file` as 0xRRGGBB pixels, `width` a row.
    std::vector<std::uint32_t> first_frame(const fs::path& file)
    {
        std::string command = "ffmpeg -v error -i '" + file.string() + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::vector<std::uint32_t> pixels;
        std::array<std::uint8_t, 3> rgb {};
        while (pipe && fread(rgb.data(), 1, 3, pipe.get()) == 3)
            pixels.push_back((std::uint32_t(rgb[0]) << 16) | (std::uint32_t(rgb[1]) << 8) | rgb[2]);
        return pixels;
    }

    // Near `rgb` in each channel, as a video's colours come back.
    bool near(std::uint32_t pixel, std::uint32_t rgb)
    {
        for (int shift : { 0, 8, 16 })
            if (std::abs(int((pixel >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > 24)
                return false;
        return true;
    }

    // A region confirmed the moment its session opens: while the screen is
    // still being frozen, or as its overlay comes up. The recording shows
    // the screen as it is, never the frozen picture or the overlay, which
    // must be off the screen before its first frame. The window under the
    // region turns from red to green once the freeze has begun, so a frame
    // of the frozen picture or the overlay shows no green.
    TEST(RecordingHudX11, ARegionConfirmedAsItsSessionOpensRecordsTheLiveScreen)
    {
        // The program's stderr lines after which the region is confirmed.
        for (const char* mark : { "[perf region] stage windows listed", "[capture] overlay shown" }) {
            SCOPED_TRACE(mark);
            Desk desk(1280, 720, { { "A", 0, 0, 1280, 720 } });
            ASSERT_TRUE(desk.start());
            ASSERT_TRUE(testing::tool_available("ffmpeg"));
            auto& program = *desk.program;
            constexpr std::uint32_t red = 0xd02020, green = 0x20c040;
            Display* d = desk.server.display();
            Window under = desk.server.open_window(200, 100, 400, 300, red, false);
            ASSERT_TRUE(program.call("start_video_capture_from_app", "{}") == "200 null");
            ASSERT_TRUE(poll([&] { return program.errors().find(mark) != std::string::npos; }, 20s)) << program.errors();
            XSetWindowBackground(d, under, green);
            XClearWindow(d, under);
            XSync(d, False);
            ASSERT_EQ(program.call("video_start_region", R"({"x":240,"y":140,"width":320,"height":220})"), "200 null");
            auto recording = [&] { return body_of(program.call("video_status", "{}")).find(R"("recording":true)") != std::string::npos; };
            ASSERT_TRUE(poll(recording, 15s)) << program.errors();
            const std::string shown = testing::viewable_stacking(d);
            EXPECT_TRUE(program.call("video_stop", "{}").starts_with("200 "));
            ASSERT_TRUE(poll([&] { return desk.files("OV_Video_").size() == 1; }, 20s)) << program.errors();
            auto frame = first_frame(desk.files("OV_Video_").front());
            ASSERT_EQ(frame.size(), 320u * 220u);
            auto live = std::ranges::count_if(frame, [&](std::uint32_t pixel) { return near(pixel, green); });
            EXPECT_GE(live, std::ptrdiff_t(frame.size() * 99 / 100))
                << fmt::format("first frame: centre {:06x}, corner {:06x}", frame[110 * 320 + 160], frame[0]) << "\n"
                << "on the screen as it recorded:\n" << shown
                << desk.log() << program.errors();
        }
    }

    TEST(RecordingHudX11, TheReplayBufferShowsItsDotAndASaveWritesAFileFfprobeReads)
    {
        Desk desk(1920, 720, { { "A", 0, 0, 1280, 720 }, { "B", 1280, 0, 640, 720 } });
        ASSERT_TRUE(desk.start());
        auto& program = *desk.program;
        EXPECT_EQ(program.call("video_replay_save", "{}"), "400 リプレイは動いていません");
        XTestFakeMotionEvent(desk.server.display(), -1, 300, 300, CurrentTime);
        XSync(desk.server.display(), False);

        ASSERT_EQ(program.call("video_replay_start", "{}"), "200 null") << program.errors();
        EXPECT_EQ(program.call("video_start", "{}").substr(0, 4), "400 ") << "a recording started beside the replay";
        EXPECT_EQ(program.call("video_replay_start", "{}"), "400 録画中はリプレイを始められません");
        // On monitor B, nearest A's bottom-right corner, 16 px inside B's edges.
        Box dot { 1296, 686, 18, 18 };
        EXPECT_TRUE(poll([&] { return dot_window(desk.server.name()) == dot; }, 10s)) << program.errors();
        EXPECT_FALSE(desk.hud()) << "the replay buffer showed the HUD";
        EXPECT_NE(body_of(program.call("video_status", "{}")).find(R"("replay":true)"), std::string::npos);

        // A changing picture for a few seconds, then the save.
        for (int i = 0; i < 12; ++i) {
            desk.server.set_root_colour(i % 2 ? 0x336699 : 0x993366);
            std::this_thread::sleep_for(300ms);
        }
        ASSERT_EQ(program.call("video_replay_save", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return desk.files("OV_Replay_").size() == 1; }, 20s)) << program.errors();
        auto info = probe(desk.files("OV_Replay_").front());
        EXPECT_TRUE(info.starts_with("h264,1280,720,")) << info;
        EXPECT_GT(std::atoi(info.substr(info.rfind(',') + 1).c_str()), 5) << info;

        EXPECT_EQ(program.call("video_replay_stop", "{}"), "200 null");
        EXPECT_TRUE(poll([&] { return !dot_window(desk.server.name()); }, 5s)) << "the dot stayed after the stop";
        EXPECT_EQ(program.call("video_replay_stop", "{}"), "400 リプレイは動いていません");
        EXPECT_EQ(desk.files("OV_Replay_").size(), 1u) << "the stop wrote a replay of its own";
    }


    // A stream's duration in seconds as ffprobe reads it ("a:0", "v:0"); 0 without one.
    double stream_seconds(const fs::path& file, const std::string& stream)
    {
        std::string command = "ffprobe -v error -select_streams " + stream
            + " -show_entries stream=codec_name,duration -of csv=p=0 '" + file.string() + "' 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        std::array<char, 256> buffer {};
        while (pipe && fgets(buffer.data(), int(buffer.size()), pipe.get()))
            out += buffer.data();
        auto comma = out.find(',');
        return comma == std::string::npos ? 0.0 : std::atof(out.c_str() + comma + 1);
    }

    TEST(RecordingHudX11, AReplaySaveHoldsTheSystemSoundAsLongAsThePicture)
    {
        ASSERT_TRUE(testing::tool_available("pulseaudio"));
        ASSERT_TRUE(testing::tool_available("pacat"));
        testing::SoundServer sound;
        ASSERT_TRUE(sound.up()) << "the private sound server did not start";
        Desk desk(1280, 720, { { "A", 0, 0, 1280, 720 } });
        desk.audio_mode = "system";
        desk.env = { "PULSE_SERVER=" + sound.address() };
        ASSERT_TRUE(desk.start());
        auto& program = *desk.program;
        // A tone longer than the buffer runs under the whole case.
        sound.play(testing::tone(440, 60.0, 0.5f), 200);

        ASSERT_EQ(program.call("video_replay_start", "{}"), "200 null") << program.errors();
        for (int i = 0; i < 14; ++i) {
            desk.server.set_root_colour(i % 2 ? 0x336699 : 0x993366);
            std::this_thread::sleep_for(300ms);
        }
        ASSERT_EQ(program.call("video_replay_save", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return desk.files("OV_Replay_").size() == 1; }, 20s)) << program.errors();
        auto saved = desk.files("OV_Replay_").front();
        EXPECT_EQ(program.call("video_replay_stop", "{}"), "200 null");

        double video = stream_seconds(saved, "v:0");
        double audio = stream_seconds(saved, "a:0");
        EXPECT_GT(video, 2.0) << "the picture of the last seconds is missing";
        // In step: the sound lasts as long as the picture, within one frame (30 fps).
        EXPECT_NEAR(audio, video, 1.0 / 30) << "sound " << audio << " s beside picture " << video << " s";
        // It is the tone: its loudness is well above silence.
        std::string command = "ffmpeg -hide_banner -nostats -i '" + saved.string()
            + "' -map 0:a:0 -af volumedetect -f null - 2>&1 | grep -o 'mean_volume: [-0-9.]*'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::array<char, 128> line {};
        std::string mean = pipe && fgets(line.data(), int(line.size()), pipe.get()) ? line.data() : "";
        ASSERT_TRUE(mean.starts_with("mean_volume: ")) << mean;
        EXPECT_GT(std::atof(mean.c_str() + 13), -20.0) << mean;
    }


    // The place in the root's stacking (bottom first) of the top-level
    // window that holds the mapped window titled `title`; none when it is
    // not shown. Openbox puts each client in a frame of its own, a child of
    // the root.
    std::optional<unsigned> stack_place(const std::string& display, const std::string& title)
    {
        return testing::look_at_display(display, [&](Display* x) -> std::optional<unsigned> {
            std::optional<unsigned> place;
            each_top_level(x, [&](unsigned i, Window window, const XWindowAttributes&) {
                if (testing::window_name(x, window) == title
                    || testing::find_mapped<bool>(x, window, title, [](Window, const XWindowAttributes&, Window) { return true; }))
                    place = i;
            });
            return place;
        });
    }

    // The marker windows on the root bigger than the replay dot: the
    // recording's red frame.
    int frames_shown(const std::string& display)
    {
        return testing::look_at_display(display, [](Display* x) -> std::optional<int> {
            int frames = 0;
            each_top_level(x, [&](unsigned, Window window, const XWindowAttributes& a) {
                frames += a.width > 18 && testing::window_name(x, window) == "Orvane marker";
            });
            return frames;
        }).value_or(0);
    }

    // The region hotkey (Ctrl+Alt+F9, "start / stop") pressed while a
    // recording runs stops it, on a small screen and a large one: no new
    // region session opens, and the one recording is saved.
    TEST(RecordingHudX11, TheRegionHotkeyStopsARunningRecordingInsteadOfOpeningARegion)
    {
        for (auto [width, height] : { std::pair { 980, 680 }, std::pair { 1920, 1080 } }) {
            SCOPED_TRACE(fmt::format("{}x{}", width, height));
            Desk desk(width, height, { { "A", 0, 0, width, height } });
            ASSERT_TRUE(desk.start());
            auto& program = *desk.program;
            ASSERT_TRUE(desk.open_video_region()) << program.errors();
            ASSERT_EQ(program.call("video_start_region", R"({"x":100,"y":100,"width":320,"height":240})"), "200 null");
            ASSERT_TRUE(poll([&] { return desk.status_says(R"("recording":true)"); }, 15s)) << program.errors();
            auto sessions = desk.count_logged("region-start ocr=");
            desk.press({ XK_Control_L, XK_Alt_L, XK_F9 });
            EXPECT_TRUE(poll([&] { return desk.logged("[trigger] hotkey Video"); }, 10s)) << "the hotkey never fired\n" << desk.log();
            EXPECT_TRUE(poll([&] { return desk.status_says(R"("recording":false)"); }, 15s))
                << "the hotkey left the recording running\n" << desk.log() << program.errors();
            ASSERT_TRUE(poll([&] { return desk.files("OV_Video_").size() == 1; }, 20s)) << program.errors();
            // A session opened by the press would have logged its start by now.
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(desk.count_logged("region-start ocr="), sessions) << "the hotkey opened a region session\n" << desk.log();
        }
    }

    // A standby on a small screen whose main window sits at the top left with
    // the focus: the panel stays above the main window, so its Start can be
    // clicked, and each cancel key ends the standby with its frame and panel.
    TEST(RecordingHudX11, AStandbyPanelStaysAboveTheMainWindowAndEachCancelKeyEndsIt)
    {
        Desk desk(980, 680, { { "A", 0, 0, 980, 680 } });
        desk.manual_start = true;
        ASSERT_TRUE(desk.start());
        ASSERT_TRUE(testing::tool_available("xdotool"));
        auto& program = *desk.program;
        struct Road {
            const char* name;
            std::initializer_list<KeySym> keys;
        };
        for (const auto& road : { Road { "Esc", { XK_Escape } }, Road { "Ctrl+Alt+Shift+Esc", { XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Escape } } }) {
            SCOPED_TRACE(road.name);
            // A new region session opens only once the last one is well over.
            ASSERT_TRUE(poll([&] { return !desk.status_says(R"("standby":true)"); }, 5s));
            ASSERT_TRUE(desk.open_video_region()) << program.errors();
            ASSERT_EQ(program.call("video_start_region", R"({"x":40,"y":40,"width":400,"height":300})"), "200 null");
            ASSERT_TRUE(poll([&] { return desk.status_says(R"("standby":true)") && desk.hud(); }, 15s))
                << desk.log() << program.errors();
            // The user brings the main window back to the top left, in front.
            ASSERT_EQ(program.call("open_main_window", "{}"), "200 null");
            auto env = "DISPLAY=" + desk.server.name() + " ";
            // The focus is how the fault showed (openbox lifts a focused window
            // that fills the screen into its full-screen layer), not what the
            // case checks: on a loaded machine the window manager sometimes
            // keeps it elsewhere, and the stacking is then checked without it.
            const bool in_front = poll([&] {
                (void)std::system((env + "xdotool search --onlyvisible --name '^Orvane$' windowmove 0 0 windowactivate >/dev/null 2>&1").c_str());
                auto main = testing::shown_window(desk.server.name(), "Orvane");
                return main && main->focused;
            }, 10s);
            if (!in_front)
                std::cerr << "[case] " << road.name << ": the main window did not take the focus; the stacking is checked without it\n";
            EXPECT_TRUE(poll([&] {
                auto hud = stack_place(desk.server.name(), "Recording");
                auto main = stack_place(desk.server.name(), "Orvane");
                return hud && main && *hud > *main;
            }, 5s)) << "the panel lies under the main window: hud " << stack_place(desk.server.name(), "Recording").value_or(-1)
                    << " (above " << (desk.hud() && desk.hud()->above) << "), main "
                    << stack_place(desk.server.name(), "Orvane").value_or(-1) << " (above "
                    << testing::shown_window(desk.server.name(), "Orvane").value_or(testing::ShownWindow {}).above << ")";
            std::this_thread::sleep_for(1500ms);
            EXPECT_GT(stack_place(desk.server.name(), "Recording").value_or(0), stack_place(desk.server.name(), "Orvane").value_or(0))
                << "the panel went under the main window again";

            desk.press(road.keys);
            EXPECT_TRUE(poll([&] { return desk.status_says(R"("standby":false)"); }, 10s)) << desk.log() << program.errors();
            EXPECT_TRUE(poll([&] { return !desk.hud(); }, 5s)) << "the panel stayed after the cancel";
            EXPECT_TRUE(poll([&] { return frames_shown(desk.server.name()) == 0; }, 5s)) << "the red frame stayed after the cancel";
            EXPECT_TRUE(desk.files("OV_Video_").empty());
        }
    }

    // The timed capture's countdown says Esc cancels it: a press of Esc
    // (as short as a typed key) during the countdown ends it, and no region
    // session opens at its end.
    TEST(RecordingHudX11, EscDuringATimedCapturesCountdownCancelsIt)
    {
        Desk desk(980, 680, { { "A", 0, 0, 980, 680 } });
        desk.timer_seconds = 3;
        ASSERT_TRUE(desk.start());
        auto& program = *desk.program;
        ASSERT_EQ(program.call("start_timed_capture", "{}"), "200 null") << program.errors();
        ASSERT_TRUE(poll([&] { return testing::shown_window(desk.server.name(), "Countdown").has_value(); }, 10s))
            << desk.log() << program.errors();
        desk.press({ XK_Escape }, 0ms);
        EXPECT_TRUE(poll([&] { return desk.logged("timed-capture cancelled (Esc)"); }, 5s)) << desk.log();
        EXPECT_TRUE(poll([&] { return !testing::shown_window(desk.server.name(), "Countdown"); }, 5s)) << "the dial stayed";
        // Past the countdown's end: no region session opened.
        std::this_thread::sleep_for(4s);
        EXPECT_FALSE(desk.logged("region-start ocr=")) << desk.log();
        EXPECT_FALSE(testing::shown_window(desk.server.name(), "Region Capture")) << "the overlay opened";
    }

}
}
