#include "players/moravel_view.h"
#include "base/text_helpers.h"
#include "capture/wiring.h"
#include "image/decode/image_decode.h"
#include "settings/settings_store.h"

#include "capture/fake_screen.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

namespace orvane::players {
namespace {

    namespace fs = std::filesystem;
    using platform::ScreenRect;

    constexpr std::uint64_t now = 1'700'000'000'000;

    std::string text(const std::optional<ScreenRect>& r)
    {
        return r ? fmt::format("({},{} {}x{})", r->x, r->y, r->width, r->height) : "none";
    }

    TEST(MoravelNowPlaying, FreshRecordsOnlyAndMembersOfTheirOwnType)
    {
        struct Case {
            const char* name;
            std::string text;
            std::optional<std::string> kind; // none: no record
            std::optional<ScreenRect> rect = {};
            bool fullscreen = false;
        };
        const Case cases[] = {
            { "6,000 ms old is fresh", fmt::format(R"({{"ts":{},"kind":"video"}})", now - 6000), "video" },
            { "6,001 ms old is stale", fmt::format(R"({{"ts":{},"kind":"video"}})", now - 6001), std::nullopt },
            { "a stamp ahead is new", fmt::format(R"({{"ts":{},"kind":"image"}})", now + 90'000), "image" },
            { "no stamp", R"({"kind":"video"})", std::nullopt },
            { "a fractional stamp", fmt::format(R"({{"ts":{}.5}})", now), std::nullopt },
            { "not JSON", "{\"ts\":", std::nullopt },
            { "the whole record", fmt::format(R"({{"ts":{},"kind":"video","fullscreen":true,)"
                                              R"("content_rect":{{"x":-8,"y":4,"w":640,"h":360}}}})", now),
                "video", ScreenRect { -8, 4, 640, 360 }, true },
            { "members of the wrong type", fmt::format(R"({{"ts":{},"kind":7,"fullscreen":"yes",)"
                                                       R"("content_rect":{{"x":0,"y":0,"w":-640,"h":360}}}})", now),
                "" },
            { "a rectangle short of a member", fmt::format(R"({{"ts":{},"content_rect":{{"x":0,"y":0,"w":9}}}})", now),
                "" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto record = parse_moravel_now_playing(c.text, now);
            ASSERT_EQ(record.has_value(), c.kind.has_value());
            if (!record)
                continue;
            EXPECT_EQ(record->kind, *c.kind);
            EXPECT_EQ(text(record->content_rect), text(c.rect));
            EXPECT_EQ(record->fullscreen, c.fullscreen);
        }
    }

    TEST(PlayerVideoRect, FillAndPlacementTests)
    {
        const platform::ScreenRect window { 100, 100, 1000, 500 };
        struct Case {
            std::string_view name;
            platform::ScreenRect content;
            bool fullscreen;
            std::optional<platform::ScreenRect> expected;
        };
        const Case cases[] = {
            { "79 % of both", { 150, 150, 790, 395 }, false, std::nullopt },
            { "80 % of the width", { 150, 150, 800, 300 }, false, platform::ScreenRect { 150, 150, 800, 300 } },
            { "80 % of the height", { 150, 150, 300, 400 }, false, platform::ScreenRect { 150, 150, 300, 400 } },
            { "full screen, small", { 150, 150, 300, 200 }, true, platform::ScreenRect { 150, 150, 300, 200 } },
            { "the whole window again", { 101, 99, 1001, 502 }, false, std::nullopt },
            { "2 px over the edge is clipped", { 98, 100, 900, 500 }, false, platform::ScreenRect { 100, 100, 898, 500 } },
            { "3 px over the edge", { 97, 100, 900, 500 }, false, std::nullopt },
            { "tiny", { 150, 150, 15, 400 }, true, std::nullopt },
        };
        for (const auto& c : cases) {
            auto got = player_video_rect(window, c.content, c.fullscreen);
            ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
            if (got) {
                EXPECT_EQ(std::tie(got->x, got->y, got->width, got->height),
                    std::tie(c.expected->x, c.expected->y, c.expected->width, c.expected->height))
                    << c.name;
            }
        }
    }

    TEST(MoravelView, TheVideoPictureWhenItFillsTheWindowElseTheWholeWindow)
    {
        const ScreenRect window { 100, 50, 1000, 600 };
        auto video = [](ScreenRect rect, bool fullscreen = false) {
            return MoravelNowPlaying { "video", fullscreen, rect };
        };
        struct Case {
            const char* name;
            std::optional<MoravelNowPlaying> now_playing;
            std::string title;
            PlayerView expected;
            std::string line; // empty: none
        };
        const Case cases[] = {
            { "no fresh record", std::nullopt, "clip.mp4 - Moravel", {},
                "[capture] moravel: now-playing missing or stale -> whole window" },
            { "the mini player trims its bars", std::nullopt, "Moravel Mini Player", { std::nullopt, true },
                "[capture] moravel: now-playing missing or stale -> whole window" },
            { "something other than a video or an image", MoravelNowPlaying { "audio", false, window }, "", {}, "" },
            { "no content rectangle", MoravelNowPlaying { "image", false, std::nullopt }, "Image Viewer",
                { std::nullopt, true }, "[capture] moravel: no content_rect -> whole window" },
            { "79 % each way", video({ 110, 60, 790, 474 }), "", {},
                "[capture] moravel: windowed, video 790x474 does not fill window 1000x600 -> whole window" },
            { "80 % of the width", video({ 200, 100, 800, 400 }), "", { ScreenRect { 200, 100, 800, 400 }, true }, "" },
            { "full screen, however small", video({ 400, 200, 100, 100 }, true), "",
                { ScreenRect { 400, 200, 100, 100 }, true }, "" },
            { "the window itself within 2 px", video({ 101, 51, 999, 599 }), "", {},
                "[capture] moravel: content_rect (101,51 999x599) rejected for window (100,50 1000x600) -> whole window" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> lines;
            auto view = moravel_player_view(
                window, c.title, c.now_playing, [&](std::string_view line) { lines.emplace_back(line); });
            EXPECT_EQ(text(view.video), text(c.expected.video));
            EXPECT_EQ(view.trim_black_bars, c.expected.trim_black_bars);
            EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.line });
        }
    }

    struct MoravelDesktop final : platform::DesktopWindows {
        std::uint32_t pid = 0;
        std::optional<platform::DesktopPoint> pointer_position() override { return std::nullopt; }
        std::uint64_t active_window() override { return 7; }
        std::optional<ScreenRect> frame_bounds(std::uint64_t) override { return ScreenRect { 0, 0, 40, 30 }; }
        std::uint32_t window_pid(std::uint64_t) override { return pid; }
        platform::WindowClass window_class(std::uint64_t) override { return {}; }
    };

    // A running process whose executable is named as the sibling player's.
    struct MoravelProcess {
        explicit MoravelProcess(const fs::path& folder)
        {
            const fs::path exe = folder / "moravel";
            fs::copy_file("/bin/sleep", exe);
            fs::permissions(exe, fs::perms::owner_all);
            std::string name = "moravel", seconds = "60";
            char* argv[] = { name.data(), seconds.data(), nullptr };
            if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0)
                pid = 0;
        }
        ~MoravelProcess()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        pid_t pid = 0;
    };

    // The active-window capture the application wires up takes the video
    // picture that the sibling player's record names, not its whole window.
    TEST(MoravelView, TheApplicationsWindowCaptureTakesThePlayersVideoPicture)
    {
        orvane::testing::ScratchFolder scratch;
        orvane::testing::FakeEnvironment environment { { "HOME", (scratch.path() / "home").string() },
            { "TMPDIR", (scratch.path() / "tmp").string() } };
        fs::create_directories(scratch.path() / "tmp");
        auto folders = platform::make_linux_folders(environment, "com.quenlow.orvane");
        auto temporary = folders->temporary();
        ASSERT_TRUE(temporary) << temporary.error();
        fs::create_directories(*temporary / moravel_shared_folder);
        orvane::testing::FakeClock clock;
        std::ofstream(*temporary / moravel_shared_folder / moravel_now_playing_file)
            << fmt::format(R"({{"ts":{},"kind":"video","content_rect":{{"x":2,"y":4,"w":36,"h":22}}}})",
                   base::now_ms(clock));

        MoravelProcess player(scratch.path());
        ASSERT_GT(player.pid, 0);
        MoravelDesktop desktop;
        desktop.pid = std::uint32_t(player.pid);
        testing::FakeScreen screen;
        screen.script.monitors = { { { 0, 0, 64, 48 }, true, "one" } };
        commands::StateRegistry states;
        settings::AppSettings record;
        record.save_dir = scratch.path() / "shots";
        record.image_format = "png";
        record.feedback_sound = false;
        record.auto_clipboard = false;
        states.manage(std::make_shared<settings::SettingsState>(*folders, record));
        auto grabs = std::make_shared<capture::ScreenGrabs>(screen, clock, capture::GrabLog {});
        auto output = capture::make_capture_output(
            { .screen = screen, .clock = clock, .states = states, .folders = folders.get(), .desktop = &desktop },
            grabs);

        auto saved = capture::capture_active_window(*output->no_selection);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(image::image_dimensions(*saved), (image::ImageSize { 36, 22 }));
    }

}
}
