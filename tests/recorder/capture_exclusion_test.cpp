// The program's main window and editor kept off a recording's area: where
// a window stands aside, how a show during a session is made, and what the
// switch and its recheck do to windows in each state, over a table of fake
// windows.

#include "recorder/capture_exclusion.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace orvane::recorder {
namespace {

    using platform::ScreenRect;

    TEST(AsideSpot, TheNearestRoomOffTheAreaOnAnyMonitor)
    {
        const std::vector<ScreenRect> two = { { 0, 0, 1280, 720 }, { 1280, 0, 1280, 720 } };
        const std::vector<ScreenRect> one = { { 0, 0, 1280, 720 } };
        struct Case {
            const char* name;
            ScreenRect window, area;
            std::vector<ScreenRect> monitors;
            std::optional<ScreenRect> spot;
        };
        const std::vector<Case> cases = {
            { "whole first monitor: onto the second, same height", { 100, 100, 400, 300 }, { 0, 0, 1280, 720 }, two,
                ScreenRect { 1280, 100, 400, 300 } },
            { "a region: just right of it", { 300, 200, 400, 300 }, { 200, 150, 640, 360 }, one,
                ScreenRect { 840, 200, 400, 300 } },
            { "a region near the left edge: left of it would not fit", { 20, 20, 300, 200 }, { 100, 0, 800, 720 },
                one, ScreenRect { 900, 20, 300, 200 } },
            { "too little room on both sides", { 20, 20, 300, 200 }, { 100, 0, 900, 720 }, one, std::nullopt },
            { "below is nearest", { 500, 300, 300, 100 }, { 0, 0, 1280, 360 }, one, ScreenRect { 500, 360, 300, 100 } },
            { "whole single monitor: no room", { 100, 100, 400, 300 }, { 0, 0, 1280, 720 }, one, std::nullopt },
            { "a window larger than any room", { 0, 0, 1200, 700 }, { 200, 150, 640, 360 }, one, std::nullopt },
        };
        for (const auto& c : cases) {
            auto got = aside_spot(c.window, c.area, c.monitors);
            ASSERT_EQ(got.has_value(), c.spot.has_value()) << c.name;
            if (got) {
                EXPECT_EQ(std::tie(got->x, got->y, got->width, got->height),
                    std::tie(c.spot->x, c.spot->y, c.spot->width, c.spot->height))
                    << c.name;
                EXPECT_FALSE(overlaps(*got, c.area)) << c.name;
            }
        }
    }

    // Windows by label as the toolkit would answer; what was done to them.
    // The window manager places a window mapped again as openbox does: one
    // with no place asked since its hide in the first monitor's middle, one
    // with a place asked wholly on that monitor; a shown window goes where
    // it is moved.
    struct ExclusionDesk {
        struct Window {
            ScreenRect bounds;
            bool shown = true;
            bool place_asked = false;
        };
        std::map<std::string, Window, std::less<>> windows;
        std::vector<ScreenRect> monitors;
        std::vector<std::string> done;
        std::vector<std::string> lines;
        std::vector<std::function<void()>> posted; // the main thread's queue

        // The show a caller hands in: it maps the window where it stands.
        std::function<void()> show_of(const std::string& label)
        {
            return [this, label] {
                windows.find(label)->second.shown = true;
                done.push_back(fmt::format("shown {}", label));
            };
        }
        ScreenRect mapped_at(const Window& w) const
        {
            const auto& screen = monitors.front();
            auto room_x = std::int32_t(screen.width) - std::int32_t(w.bounds.width);
            auto room_y = std::int32_t(screen.height) - std::int32_t(w.bounds.height);
            if (!w.place_asked)
                return { screen.x + room_x / 2, screen.y + room_y / 2, w.bounds.width, w.bounds.height };
            return { std::clamp(w.bounds.x, screen.x, screen.x + room_x), std::clamp(w.bounds.y, screen.y, screen.y + room_y),
                w.bounds.width, w.bounds.height };
        }
        void run_posted()
        {
            auto tasks = std::move(posted);
            posted.clear();
            for (auto& task : tasks)
                task();
        }

        ExcludedWindows seam()
        {
            return {
                .shown_bounds = [this](std::string_view label) -> std::optional<ScreenRect> {
                    auto it = windows.find(label);
                    if (it == windows.end() || !it->second.shown)
                        return std::nullopt;
                    return it->second.bounds;
                },
                .placed_bounds = [this](std::string_view label) -> std::optional<ScreenRect> {
                    auto it = windows.find(label);
                    if (it == windows.end())
                        return std::nullopt;
                    return it->second.bounds;
                },
                .move =
                    [this](std::string_view label, std::int32_t x, std::int32_t y) {
                        auto& w = windows.find(label)->second;
                        w.bounds.x = x;
                        w.bounds.y = y;
                        w.place_asked = !w.shown;
                        done.push_back(fmt::format("move {} {},{}", label, x, y));
                    },
                .hide =
                    [this](std::string_view label) {
                        auto& w = windows.find(label)->second;
                        w.shown = false;
                        w.place_asked = false;
                        done.push_back(fmt::format("hide {}", label));
                    },
                .show =
                    [this](std::string_view label) {
                        auto& w = windows.find(label)->second;
                        if (!w.shown && !monitors.empty())
                            w.bounds = mapped_at(w);
                        w.shown = true;
                        done.push_back(fmt::format("show {}", label));
                    },
                .wait_placed = [](std::string_view, std::chrono::milliseconds) { return true; },
                .monitors = [this] { return monitors; },
                .log = [this](std::string_view line) { lines.emplace_back(line); },
                .post_to_main = [this](std::function<void()> task) { posted.push_back(std::move(task)); },
            };
        }
    };

    TEST(CaptureExclusion, WindowsOverTheAreaStandAsideAndComeBackWhereTheyStood)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 }, { 1280, 0, 1280, 720 } };
        desk.windows["main"] = { { 100, 100, 400, 300 } };
        desk.windows["video-editor"] = { { 1400, 50, 300, 200 } }; // already off the area
        CaptureExclusion exclusion(desk.seam());
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        EXPECT_TRUE(exclusion.enabled());
        EXPECT_EQ(desk.done, (std::vector<std::string> { "move main 1280,100" }));
        // Still on screen, off the recorded monitor.
        EXPECT_TRUE(desk.windows["main"].shown);

        exclusion.set_capture_exclusion(std::nullopt);
        EXPECT_FALSE(exclusion.enabled());
        EXPECT_EQ(desk.done.back(), "move main 100,100");
        EXPECT_EQ(desk.windows["video-editor"].bounds.x, 1400);
    }

    TEST(CaptureExclusion, WithoutRoomAWindowIsHiddenAndShownAgainAndAMovedOneStaysWhereTheUserPutIt)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 } };
        desk.windows["main"] = { { 100, 100, 400, 300 } };
        desk.windows["video-editor"] = { { 300, 200, 300, 200 } };
        CaptureExclusion exclusion(desk.seam());
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        EXPECT_EQ(desk.done, (std::vector<std::string> { "hide main", "hide video-editor" }));
        exclusion.set_capture_exclusion(std::nullopt);
        EXPECT_TRUE(desk.windows["main"].shown);
        EXPECT_TRUE(desk.windows["video-editor"].shown);
        // Each where it stood, not where the window manager maps a window.
        EXPECT_EQ(std::pair(desk.windows["main"].bounds.x, desk.windows["main"].bounds.y), std::pair(100, 100));
        EXPECT_EQ(std::pair(desk.windows["video-editor"].bounds.x, desk.windows["video-editor"].bounds.y), std::pair(300, 200));

        // A region: the editor goes aside; the user then drags it elsewhere.
        desk.done.clear();
        exclusion.set_capture_exclusion(ScreenRect { 200, 150, 640, 360 });
        ASSERT_EQ(desk.done.size(), 2u);
        desk.windows["video-editor"].bounds.x = 900;
        desk.windows["video-editor"].bounds.y = 500;
        desk.done.clear();
        exclusion.set_capture_exclusion(std::nullopt);
        EXPECT_EQ(desk.done, (std::vector<std::string> { "move main 100,100" }));
        EXPECT_EQ(desk.windows["video-editor"].bounds.x, 900);
    }

    // A full-screen recording over a window that hangs off the screen's
    // bottom: the window manager maps it wholly on the screen, and it is
    // moved back to where it stood, each time.
    TEST(CaptureExclusion, AWindowPartlyOffTheScreenComesBackWhereItStood)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 } };
        desk.windows["main"] = { { 140, 90, 980, 680 } };
        CaptureExclusion exclusion(desk.seam());
        for (int round = 0; round < 3; ++round) {
            desk.done.clear();
            exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
            exclusion.set_capture_exclusion(std::nullopt);
            EXPECT_EQ(desk.done, (std::vector<std::string> { "hide main", "move main 140,90", "show main", "move main 140,90" }));
            EXPECT_TRUE(desk.windows["main"].shown);
            EXPECT_EQ(std::pair(desk.windows["main"].bounds.x, desk.windows["main"].bounds.y), std::pair(140, 90));
        }
        EXPECT_EQ(desk.lines.back(), "[video] capture-exclude main excluded=false -> Applied (shown again at (140,90,980x680))");
    }

    TEST(CaptureExclusion, TheRecheckCatchesAWindowShownLaterAndOnlyWhileTheSwitchIsOn)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 }, { 1280, 0, 1280, 720 } };
        desk.windows["main"] = { { 100, 100, 400, 300 }, false };
        CaptureExclusion exclusion(desk.seam());
        exclusion.recheck();
        EXPECT_TRUE(desk.done.empty());

        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        EXPECT_TRUE(desk.done.empty());
        EXPECT_NE(std::find(desk.lines.begin(), desk.lines.end(), "[video] capture-exclude main excluded=true -> Hidden"),
            desk.lines.end());
        // The user opens the main window from the tray while recording.
        desk.windows["main"].shown = true;
        exclusion.recheck();
        EXPECT_EQ(desk.done, (std::vector<std::string> { "move main 1280,100" }));
        exclusion.recheck();
        EXPECT_EQ(desk.done.size(), 1u);

        exclusion.set_capture_exclusion(std::nullopt);
        EXPECT_EQ(desk.done.back(), "move main 100,100");
        desk.done.clear();
        exclusion.recheck();
        EXPECT_TRUE(desk.done.empty());
    }

    TEST(PlanShow, AWindowIsShownAsItStandsAsideOrNotAtAll)
    {
        using Kind = ShowPlan::Kind;
        const std::vector<ScreenRect> two = { { 0, 0, 1280, 720 }, { 1280, 0, 1280, 720 } };
        const std::vector<ScreenRect> one = { { 0, 0, 1280, 720 } };
        const ScreenRect first { 0, 0, 1280, 720 };
        const ScreenRect window { 100, 100, 400, 300 };
        struct Case {
            const char* name;
            std::optional<ScreenRect> area, window;
            std::vector<ScreenRect> monitors;
            Kind kind;
            std::optional<ScreenRect> spot;
        };
        const std::vector<Case> cases = {
            { "no session", std::nullopt, window, two, Kind::as_is, std::nullopt },
            { "no session, no room anywhere", std::nullopt, window, one, Kind::as_is, std::nullopt },
            { "session, window off the area", ScreenRect { 800, 400, 400, 300 }, window, one, Kind::as_is,
                std::nullopt },
            { "session, place unknown: left to the check after the show", first, std::nullopt, two, Kind::as_is,
                std::nullopt },
            { "session over its monitor, another monitor has room", first, window, two, Kind::aside,
                ScreenRect { 1280, 100, 400, 300 } },
            { "session over the only monitor", first, window, one, Kind::kept_hidden, std::nullopt },
            { "region with room beside it", ScreenRect { 200, 150, 640, 360 }, ScreenRect { 300, 200, 400, 300 }, one,
                Kind::aside, ScreenRect { 840, 200, 400, 300 } },
            { "no monitors known", first, window, {}, Kind::kept_hidden, std::nullopt },
        };
        for (const auto& c : cases) {
            auto plan = plan_show(c.area, c.window, c.monitors);
            EXPECT_EQ(plan.kind, c.kind) << c.name;
            ASSERT_EQ(plan.spot.has_value(), c.spot.has_value()) << c.name;
            if (plan.spot)
                EXPECT_EQ(std::tie(plan.spot->x, plan.spot->y), std::tie(c.spot->x, c.spot->y)) << c.name;
        }
    }

    TEST(CaptureExclusion, AShowDuringASessionMapsTheWindowAsideAndItComesBackAfter)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 }, { 1280, 0, 1280, 720 } };
        desk.windows["main"] = { { 100, 100, 400, 300 }, false }; // in the tray
        CaptureExclusion exclusion(desk.seam());
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        ASSERT_TRUE(desk.done.empty());

        EXPECT_TRUE(exclusion.exclude_window_from_capture("main", desk.show_of("main")));
        // Moved while hidden, so it never maps over the area.
        EXPECT_EQ(desk.done, (std::vector<std::string> { "move main 1280,100", "shown main" }));
        EXPECT_NE(std::find(desk.lines.begin(), desk.lines.end(),
                      "[video] capture-exclude main excluded=true before show -> Applied (moved aside (100,100,400x300) "
                      "-> (1280,100,400x300))"),
            desk.lines.end());
        // The check after the show finds it where it belongs.
        ASSERT_EQ(desk.posted.size(), 1u);
        desk.run_posted();
        EXPECT_EQ(desk.done.size(), 2u);

        exclusion.set_capture_exclusion(std::nullopt);
        EXPECT_EQ(desk.done.back(), "move main 100,100");
        EXPECT_TRUE(desk.windows["main"].shown);
    }

    TEST(CaptureExclusion, AShowWithoutRoomIsWithheldUntilTheSessionEnds)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 } };
        desk.windows["video-editor"] = { { 100, 100, 400, 300 }, false };
        CaptureExclusion exclusion(desk.seam());
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });

        EXPECT_FALSE(exclusion.exclude_window_from_capture("video-editor", desk.show_of("video-editor")));
        EXPECT_FALSE(desk.windows["video-editor"].shown);
        EXPECT_TRUE(desk.posted.empty());
        // A second ask changes nothing, and the window comes back once.
        EXPECT_FALSE(exclusion.exclude_window_from_capture("video-editor", desk.show_of("video-editor")));
        desk.done.clear();
        exclusion.set_capture_exclusion(std::nullopt);
        EXPECT_EQ(desk.done, (std::vector<std::string> { "show video-editor" }));
        EXPECT_TRUE(desk.windows["video-editor"].shown);
    }

    TEST(CaptureExclusion, AWindowAskedForByNameShowsOverTheAreaUntilTheSessionEndsOrStandsAsideWhereThereIsRoom)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 } };
        desk.windows["main"] = { { 100, 100, 400, 300 } };
        CaptureExclusion exclusion(desk.seam());
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        ASSERT_EQ(desk.done, (std::vector<std::string> { "hide main" }));

        // A second start: no room beside the whole monitor, so it shows over it.
        desk.done.clear();
        exclusion.show_over_capture("main", desk.show_of("main"));
        EXPECT_EQ(desk.done, (std::vector<std::string> { "shown main" }));
        // Neither the session's rechecks, another show nor its end take it
        // away or show it twice.
        exclusion.recheck();
        EXPECT_TRUE(exclusion.exclude_window_from_capture("main", [] {}));
        exclusion.recheck();
        exclusion.set_capture_exclusion(std::nullopt);
        EXPECT_EQ(desk.done, (std::vector<std::string> { "shown main" }));
        EXPECT_TRUE(desk.windows["main"].shown);

        // The next session keeps it out again.
        desk.done.clear();
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        EXPECT_EQ(desk.done, (std::vector<std::string> { "hide main" }));
        exclusion.set_capture_exclusion(std::nullopt);

        // With room beside a region, the window asked for goes aside, as any show.
        desk.done.clear();
        desk.windows["main"].shown = false;
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 640, 720 });
        exclusion.show_over_capture("main", desk.show_of("main"));
        EXPECT_EQ(desk.done, (std::vector<std::string> { "move main 640,100", "shown main" }));
    }

    TEST(CaptureExclusion, OutsideASessionAShowCarriesNothing)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 } };
        desk.windows["main"] = { { 100, 100, 400, 300 }, false };
        CaptureExclusion exclusion(desk.seam());
        EXPECT_TRUE(exclusion.exclude_window_from_capture("main", desk.show_of("main")));
        EXPECT_EQ(desk.done, (std::vector<std::string> { "shown main" }));
        EXPECT_TRUE(desk.posted.empty());
        EXPECT_TRUE(desk.lines.empty());

        // After a session, the next show is plain again and nothing is put back twice.
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        exclusion.set_capture_exclusion(std::nullopt);
        desk.done.clear();
        desk.windows["main"].shown = false;
        EXPECT_TRUE(exclusion.exclude_window_from_capture("main", desk.show_of("main")));
        EXPECT_EQ(desk.done, (std::vector<std::string> { "shown main" }));
    }

    TEST(CaptureExclusion, TheCheckAfterAShowMovesAWindowTheWindowManagerMappedOverTheArea)
    {
        ExclusionDesk desk;
        desk.monitors = { { 0, 0, 1280, 720 }, { 1280, 0, 1280, 720 } };
        desk.windows["main"] = { { 1400, 100, 400, 300 }, false }; // would map on the second monitor
        CaptureExclusion exclusion(desk.seam());
        exclusion.set_capture_exclusion(ScreenRect { 0, 0, 1280, 720 });
        // The window manager centres it on the first monitor instead.
        auto show = [&] {
            desk.windows["main"] = { { 440, 210, 400, 300 }, true };
            desk.done.push_back("shown main");
        };
        EXPECT_TRUE(exclusion.exclude_window_from_capture("main", show));
        EXPECT_EQ(desk.done, (std::vector<std::string> { "shown main" }));
        desk.run_posted();
        EXPECT_EQ(desk.done, (std::vector<std::string> { "shown main", "move main 1280,210" }));
        // Checked after a session ended: nothing.
        exclusion.exclude_window_from_capture("main", show);
        exclusion.set_capture_exclusion(std::nullopt);
        desk.done.clear();
        desk.run_posted();
        EXPECT_TRUE(desk.done.empty()) << desk.done.front();
    }

}
}
