// The clip popup's after-show step and its drift watch, over a recording
// window: the order of the window calls, what the step leaves in the shared
// record, the openings count, and the watch's stop rules.

#include "clipboard/clip_popup_after_show.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace orvane::clipboard {
namespace {

    using namespace std::chrono_literals;
    using platform::ScreenRect;

    std::string text(const ScreenRect& r)
    {
        return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x"
            + std::to_string(r.height);
    }

    struct RecordingPopup {
        bool native = true;
        std::optional<ScreenRect> outer = ScreenRect { 100, 200, 656, 480 };
        std::vector<std::string> calls;
        std::vector<std::string> lines;
        std::vector<std::uint64_t> watches;
        clipboard::ClipPopupState state;

        // The window and the program around the step, recording each call.
        struct Window final : ClipPopupWindow {
            RecordingPopup& p;
            explicit Window(RecordingPopup& p)
                : p(p)
            {
            }
            bool has_native() override { return p.native; }
            void cloak(bool on) override { p.calls.push_back(on ? "cloak" : "uncloak"); }
            void set_focusable(bool on) override { p.calls.push_back(on ? "focusable" : "not focusable"); }
            void set_size(std::int32_t w, std::int32_t h) override
            {
                p.calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
            }
            void place_topmost(const ScreenRect& r, bool show, bool activate) override
            {
                p.calls.push_back("topmost " + text(r) + (show ? " shown" : "") + (activate ? " active" : ""));
            }
            void show() override { p.calls.push_back("show"); }
            std::optional<ScreenRect> outer_rect() override { return p.outer; }
        } recording_window { *this };
        struct Host final : ClipPopupShowHost {
            RecordingPopup& p;
            explicit Host(RecordingPopup& p)
                : p(p)
            {
            }
            double corner_radius() override { return 10.0; }
            void apply_round_region() override { p.calls.push_back("round region"); }
            void clip_nav(bool deferred) override { p.calls.push_back(deferred ? "nav deferred" : "nav"); }
            void force_foreground(std::string_view reason) override
            {
                p.calls.push_back("foreground " + std::string(reason));
            }
            void start_drift_watch(std::uint64_t g, const ScreenRect&) override { p.watches.push_back(g); }
        } host { *this };

        ClipPopupWindow& window() { return recording_window; }
        ClipPopupSteps steps()
        {
            return {
                .state = &state,
                .host = &host,
                .log = [this](std::string_view line) { lines.emplace_back(line); },
            };
        }
        ClipPopupPlacement placement(bool no_activate, bool placed_left)
        {
            return { .scale = 1.25, .width = 656, .height = 480, .x = 100, .y = 200, .panel_width = 340,
                .no_activate = no_activate, .placed_left = placed_left, .claim = clipboard::OpeningClaim(state) };
        }
    };

    TEST(ClipPopupAfterShow, ShowsAtTheRectangleHiddenWhileItMovesThenHandsOverTheKeysOrTheFocus)
    {
        struct Case {
            bool no_activate;
            std::vector<std::string> calls;
        };
        const Case cases[] = {
            { true,
                { "cloak", "not focusable", "size 656x480", "topmost 100,200 656x479", "topmost 100,200 656x480",
                    "show", "topmost 100,200 656x480 shown", "uncloak", "round region", "nav deferred" } },
            { false,
                { "cloak", "focusable", "size 656x480", "topmost 100,200 656x479", "topmost 100,200 656x480",
                    "show", "topmost 100,200 656x480 shown active", "uncloak", "round region", "foreground open" } },
        };
        for (const auto& c : cases) {
            RecordingPopup popup;
            clip_popup_after_show(popup.placement(c.no_activate, false), popup.window(), popup.steps());
            EXPECT_EQ(popup.calls, c.calls) << "no_activate=" << c.no_activate;
            ASSERT_EQ(popup.lines.size(), 1u);
            EXPECT_EQ(popup.lines[0], "clip-popup ACTUAL after-show=(100,200,756,680) intended=(100,200) size=656x480");
            EXPECT_EQ(popup.state.openings.load(), 0) << "the opening ends with the step";
            EXPECT_EQ(popup.watches, (std::vector<std::uint64_t> { 1 }));
        }
    }

    TEST(ClipPopupAfterShow, ThePanelsOutlineLiesOnTheSideOfTheList)
    {
        for (bool left : { false, true }) {
            RecordingPopup popup;
            clip_popup_after_show(popup.placement(true, left), popup.window(), popup.steps());
            auto region = popup.state.round_region();
            EXPECT_TRUE(region.valid);
            EXPECT_EQ(region.left, left ? 656 - 340 : 0);
            EXPECT_EQ(region.right, region.left + 340);
            EXPECT_EQ(region.top, 0);
            EXPECT_EQ(region.bottom, 480);
            EXPECT_EQ(region.ellipse, 25) << "10 px radius at 125 %";
            EXPECT_EQ(popup.state.placed_left.load(), left);
            EXPECT_DOUBLE_EQ(popup.state.scale(), 1.25);
        }
    }

    TEST(ClipPopupAfterShow, WithoutANativeWindowOnlyTheToolkitStepsRun)
    {
        RecordingPopup popup;
        popup.native = false;
        clip_popup_after_show(popup.placement(true, false), popup.window(), popup.steps());
        EXPECT_EQ(popup.calls,
            (std::vector<std::string> { "not focusable", "size 656x480", "show", "round region", "nav deferred" }));
        EXPECT_TRUE(popup.lines.empty());
        EXPECT_TRUE(popup.watches.empty());
        EXPECT_EQ(popup.state.openings.load(), 0);
    }

    TEST(ClipPopupAfterShow, AnUnreadableRectangleIsLoggedAsZeroAndEachShowStartsANewerWatch)
    {
        RecordingPopup popup;
        popup.outer.reset();
        clip_popup_after_show(popup.placement(true, false), popup.window(), popup.steps());
        clip_popup_after_show(popup.placement(true, false), popup.window(), popup.steps());
        EXPECT_EQ(popup.lines[0], "clip-popup ACTUAL after-show=(0,0,0,0) intended=(100,200) size=656x480");
        EXPECT_EQ(popup.watches, (std::vector<std::uint64_t> { 1, 2 }));
    }

    TEST(ClipPopupAfterShow, APlacementDroppedWithoutTheStepEndsItsOpeningOnce)
    {
        clipboard::ClipPopupState state;
        {
            ClipPopupPlacement placement { .claim = clipboard::OpeningClaim(state) };
            EXPECT_EQ(state.openings.load(), 1);
            ClipPopupPlacement moved = std::move(placement);
            EXPECT_EQ(state.openings.load(), 1);
        }
        EXPECT_EQ(state.openings.load(), 0);
    }

    TEST(ClipPopupAfterShow, EllipseRounding)
    {
        struct Case {
            double radius, scale;
            std::int32_t ellipse;
        };
        const Case cases[] = {
            { 10, 1.0, 20 },
            { 10, 1.25, 25 },
            { 0.25, 1.0, 1 }, // 0.5: halves away from zero
            { 24, 1e12, std::numeric_limits<std::int32_t>::max() },
            { std::numeric_limits<double>::quiet_NaN(), 1.0, 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(clip_popup_ellipse(c.radius, c.scale), c.ellipse) << c.radius << " × " << c.scale;
    }

    // A watch over a scripted sequence of rectangles, one per pass, on a clock
    // that moves 25 ms per sleep.
    struct ScriptedWatch {
        clipboard::ClipPopupState state;
        std::vector<std::optional<ScreenRect>> rects;
        std::size_t pass = 0;
        std::chrono::milliseconds now { 0 };
        std::vector<std::string> lines;
        int reasserts = 0;
        std::function<void(std::size_t)> on_pass;

        int run(const ScreenRect& intended)
        {
            state.shown = true;
            state.drift_generation = 7;
            DriftWatchServices services {
                .state = &state,
                .outer_rect = [this, intended]() -> std::optional<ScreenRect> {
                    auto i = pass++;
                    if (on_pass)
                        on_pass(i);
                    return i < rects.size() ? rects[i] : intended;
                },
                .reassert = [this](const ScreenRect&) { ++reasserts; },
                .elapsed = [this] { return now; },
                .sleep = [this](std::chrono::milliseconds d) { now += d; },
                .log = [this](std::string_view line) { lines.emplace_back(line); },
            };
            return clip_popup_drift_watch(services, 7, intended);
        }
    };

    TEST(ClipPopupDriftWatch, PutsAMovedPopupBackForItsFirst900Ms)
    {
        const ScreenRect intended { 100, 200, 656, 480 };
        ScriptedWatch watch;
        watch.rects = { intended, ScreenRect { 90, 200, 656, 480 }, intended, ScreenRect { 100, 200, 656, 470 } };
        EXPECT_EQ(watch.run(intended), 2);
        EXPECT_EQ(watch.reasserts, 2);
        EXPECT_EQ(watch.pass, 36u) << "a pass every 25 ms for 900 ms";
        ASSERT_EQ(watch.lines.size(), 2u);
        EXPECT_EQ(watch.lines[0], "clip-popup DRIFT@50ms rect=(90,200,746,680) intended=(100,200) size=656x480 -> re-assert");
        EXPECT_EQ(watch.lines[1], "clip-popup drift-watch done corrections=2 (intended=(100,200) size=656x480)");
    }

    TEST(ClipPopupDriftWatch, StopsWhenThePopupGoesTheUserMovesItOrANewerWatchBegins)
    {
        const ScreenRect intended { 0, 0, 10, 10 };
        const ScreenRect moved { 5, 0, 10, 10 };
        struct Case {
            const char* what;
            std::function<void(clipboard::ClipPopupState&)> change;
        };
        const Case cases[] = {
            { "hidden", [](auto& s) { s.shown = false; } },
            { "moved by the user", [](auto& s) { s.user_moved = true; } },
            { "newer watch", [](auto& s) { s.drift_generation = 8; } },
        };
        for (const auto& c : cases) {
            ScriptedWatch watch;
            watch.rects.assign(40, moved);
            watch.on_pass = [&](std::size_t i) {
                if (i == 1)
                    c.change(watch.state);
            };
            EXPECT_EQ(watch.run(intended), 2) << c.what << ": the third pass sees the change";
        }
        ScriptedWatch unreadable;
        unreadable.rects = { moved, std::nullopt };
        EXPECT_EQ(unreadable.run(intended), 1);
        EXPECT_EQ(unreadable.pass, 2u);
    }

}
}
