#include "capture/feedback/shot_toast.h"

#include "feedback_fakes.h"
#include "hint_support.h"
#include "shot_toast_support.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    TEST(ShotToastPlacement, CornersScalesAndFallbacks)
    {
        struct Case {
            const char* name;
            ToastScreen screen;
            const char* corner;
            platform::ScreenBox box;
        };
        platform::ScreenEdges full { 0, 0, 1920, 1040 };
        const Case cases[] = {
            { "top-left at 1.0", { full, 1.0 }, "top-left", { 8, 8, 300, 240 } },
            { "top-left at 1.5", { full, 1.5 }, "top-left", { 12, 12, 450, 360 } },
            { "bottom-right", { full, 1.0 }, "bottom-right", { 1612, 792, 300, 240 } },
            { "an unknown corner is bottom-right", { full, 1.0 }, "middle", { 1612, 792, 300, 240 } },
            { "bottom-left", { full, 1.0 }, "bottom-left", { 8, 792, 300, 240 } },
            { "top-right", { full, 1.0 }, "top-right", { 1612, 8, 300, 240 } },
            { "a second monitor's area", { platform::ScreenEdges { 1920, -200, 4480, 1240 }, 1.0 }, "top-left", { 1928, -192, 300, 240 } },
            { "316 px wide does not fit: the primary area is used",
                { platform::ScreenEdges { 0, 0, 316, 1000 }, 1.0, platform::ScreenEdges { 100, 0, 1380, 1024 }, 1.0 }, "bottom-right",
                { 1072, 776, 300, 240 } },
            { "317 px wide fits", { platform::ScreenEdges { 0, 0, 317, 1000 }, 1.0 }, "top-left", { 8, 8, 300, 240 } },
            { "nothing fits: the screen with room for the toast",
                { platform::ScreenEdges { 0, 0, 100, 100 }, 1.0, platform::ScreenEdges { 0, 0, 200, 200 }, 1.0, std::nullopt, 200, 200 },
                "bottom-right", { 8, 8, 300, 240 } },
            { "no scale anywhere: 1.0", { full }, "top-left", { 8, 8, 300, 240 } },
            { "the window's scale when the monitor has none", { full, std::nullopt, std::nullopt, std::nullopt, 2.0 },
                "top-left", { 16, 16, 600, 480 } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(plan_toast(c.screen, c.corner).box, c.box);
        }
    }

    TEST(ShotToastPlacement, AMonitorsWorkAreaIsItsShareOfTheDesktopsWorkArea)
    {
        platform::ScreenBox left { 0, 0, 1920, 1080 }, right { 1920, 0, 1920, 1080 };
        platform::ScreenBox work { 0, 0, 3840, 1040 }; // a panel along the bottom of both
        auto a = monitor_work_area(left, work);
        EXPECT_EQ((std::array { a.left, a.top, a.right, a.bottom }), (std::array { 0, 0, 1920, 1040 }));
        auto b = monitor_work_area(right, work);
        EXPECT_EQ((std::array { b.left, b.top, b.right, b.bottom }), (std::array { 1920, 0, 3840, 1040 }));
        auto none = monitor_work_area(right, platform::ScreenBox { 0, 0, 1920, 1040 });
        EXPECT_EQ((std::array { none.left, none.right, none.bottom }), (std::array { 1920, 3840, 1080 }));
        auto unknown = monitor_work_area(left, std::nullopt);
        EXPECT_EQ(unknown.bottom, 1080);
    }

    TEST(ShotToastPayload, KeysInOrderForShotsAndHints)
    {
        settings::AppSettings s;
        s.toast_duration_ms = 1000;
        s.toast_corner = "top-left";
        auto shot = nlohmann::ordered_json::parse(shot_payload("data:x", 800, 0, std::nullopt, "/p/a.png", s));
        std::vector<std::string> keys;
        for (auto& [k, v] : shot.items())
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string> { "thumb", "aspect", "label", "path", "hold_ms", "corner" }));
        EXPECT_EQ(shot["aspect"], 800.0);
        EXPECT_TRUE(shot["label"].is_null());
        EXPECT_EQ(shot["path"], "/p/a.png");
        EXPECT_EQ(shot["hold_ms"], 1000);

        auto hint = nlohmann::ordered_json::parse(hint_payload("Title", "", s));
        keys.clear();
        for (auto& [k, v] : hint.items())
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string> { "thumb", "aspect", "label", "path", "hold_ms", "corner", "hint", "hint_sub" }));
        EXPECT_EQ(hint["hold_ms"], 6000);
        EXPECT_TRUE(hint["hint_sub"].is_null());
        s.toast_duration_ms = 9000;
        EXPECT_EQ(nlohmann::json::parse(hint_payload("T", "b", s))["hold_ms"], 9000);
    }

    struct ToastFixture {
        testing::FakeFeedbackWindows windows;
        orvane::testing::FakeClock clock;
        std::shared_ptr<testing::FakeToastHost> host = std::make_shared<testing::FakeToastHost>();
        settings::AppSettings& record = host->record;
        std::function<bool()>& page_ready = host->page_listens; // empty: ready
        int& rebuilds = host->rebuilds;
        std::vector<std::string> logs, errors;
        std::vector<std::function<void()>> threads;
        std::shared_ptr<testing::FakeHintHost> hint_host = std::make_shared<testing::FakeHintHost>();
        std::vector<std::string>& hint_toasts = hint_host->toasts;
        HintGate hints { {
            .clock = &clock,
            .host = hint_host,
        } };
        ShotToast toast { {
            .windows = &windows,
            .clock = &clock,
            .spawn = [this](std::function<void()> work) { threads.push_back(std::move(work)); },
            .host = host,
            .hints = &hints,
            .log = [this](std::string_view line) { logs.emplace_back(line); },
            .error_line = [this](std::string_view line) { errors.emplace_back(line); },
        } };

        ToastFixture()
        {
            host->screen_now = ToastScreen { platform::ScreenEdges { 0, 0, 1920, 1040 }, 1.0 };
            host->named_thumbnails = true;
        }

        std::shared_ptr<const RgbaImage> image(std::uint32_t w = 16, std::uint32_t h = 10)
        {
            return std::make_shared<RgbaImage>(RgbaImage::blank(w, h));
        }
        // Runs the pending toast threads in the given order (indexes).
        void run(std::vector<std::size_t> order)
        {
            auto pending = std::exchange(threads, {});
            for (auto i : order)
                pending.at(i)();
        }
        bool logged(std::string_view line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
    };

    TEST(ShotToast, ACaptureToastIsEmittedPlacedInItsCornerAndRevealed)
    {
        ToastFixture f;
        f.record.toast_corner = "bottom-right";
        f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/a.png");
        ASSERT_EQ(f.threads.size(), 1u);
        f.run({ 0 });
        auto emits = f.windows.matching("emit shot-toast shot-captured");
        ASSERT_EQ(emits.size(), 1u);
        EXPECT_NE(emits[0].find("\"path\":\"/shots/a.png\""), std::string::npos);
        EXPECT_NE(emits[0].find("\"thumb\":\"thumb 16x10\""), std::string::npos);
        EXPECT_TRUE(f.windows.visible("shot-toast"));
        EXPECT_EQ(f.windows.box("shot-toast"), (platform::ScreenBox { 1612, 792, 300, 240 }));
        EXPECT_TRUE(f.toast.shown());
        EXPECT_TRUE(f.logged("toast corner=bottom-right wa=(0,0,1920,1040) -> pos=(1612,792) size=300x240 scale=1.00"));
        EXPECT_TRUE(f.logged("toast ACTUAL(main) after-show=(1612,792,1912,1032) intended=(1612,792) size=300x240"));
        EXPECT_TRUE(f.errors.empty());
    }

    TEST(ShotToast, TheCaptureWaitsForAPageThatIsNotListeningYet)
    {
        struct Case {
            const char* name;
            int ready_after; // page-ready questions answered "no" first; -1: never ready
            bool gave_up;
        };
        for (const auto& c : { Case { "the page listens after three looks", 3, false },
                 Case { "a page that never listens gets the event after 4 s", -1, true } }) {
            SCOPED_TRACE(c.name);
            ToastFixture f;
            int asked = 0;
            f.page_ready = [&] { return c.ready_after >= 0 && ++asked > c.ready_after; };
            f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/a.png");
            f.run({ 0 });
            EXPECT_EQ(f.windows.matching("emit shot-toast shot-captured").size(), 1u);
            EXPECT_TRUE(f.windows.visible("shot-toast"));
            if (!c.gave_up) {
                EXPECT_EQ(asked, c.ready_after + 1) << "the event went before the page listened";
            }
            EXPECT_EQ(f.logged("toast page not listening after 4000ms; shown anyway"), c.gave_up);
        }
    }

    TEST(ShotToast, OnlyTheNewestOfTwoQuickCapturesReachesTheWindow)
    {
        ToastFixture f;
        f.toast.show_shot_toast(f.image(10, 10), std::nullopt, "/shots/first.png");
        f.toast.show_shot_toast(f.image(20, 10), std::nullopt, "/shots/second.png");
        // The first thread runs late, after the second.
        f.run({ 1, 0 });
        auto emits = f.windows.matching("emit shot-toast shot-captured");
        ASSERT_EQ(emits.size(), 1u);
        EXPECT_NE(emits[0].find("second.png"), std::string::npos);
    }

    TEST(ShotToast, ThumbnailsOffShowsNothing)
    {
        ToastFixture f;
        f.record.feedback_thumbnail = false;
        f.toast.show_shot_toast(f.image(), std::nullopt, std::nullopt);
        EXPECT_TRUE(f.threads.empty());
        EXPECT_EQ(f.toast.sequence(), 0u);
    }

    TEST(ShotToast, ACaptureStartingBeforeTheRevealKeepsTheOlderToastHidden)
    {
        ToastFixture f;
        f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/a.png");
        // The capture's dismissal lands between the placement and the reveal.
        f.windows.on_next_place = [&] { f.toast.dismiss_for_capture(); };
        f.run({ 0 });
        EXPECT_FALSE(f.windows.visible("shot-toast"));
        EXPECT_FALSE(f.toast.shown());
        EXPECT_TRUE(f.logged(fmt::format("toast SKIP stale seq={} at reveal (a capture started meanwhile)", 1)));
        EXPECT_TRUE(f.windows.matching("show shot-toast").empty());
    }

    TEST(ShotToast, DismissalHidesAVisibleToastAndWaitsForTheScreenOnlyThen)
    {
        ToastFixture f;
        f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/a.png");
        f.run({ 0 });
        ASSERT_TRUE(f.windows.visible("shot-toast"));
        f.toast.dismiss_for_capture();
        EXPECT_FALSE(f.windows.visible("shot-toast"));
        EXPECT_TRUE(f.logged("[toast] dismissed a visible toast; waited for composition (L611)"));
        EXPECT_EQ(f.clock.sleeps().back(), 30ms);

        f.logs.clear();
        auto sleeps = f.clock.sleeps().size();
        f.toast.dismiss_for_capture();
        EXPECT_FALSE(f.logged("[toast] dismissed a visible toast; waited for composition (L611)"));
        EXPECT_EQ(f.clock.sleeps().size(), sleeps);
    }

    TEST(ShotToast, AWindowManagerMoveIsPutBackByTheRecheck)
    {
        ToastFixture f;
        f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/a.png");
        f.run({ 0 });
        ASSERT_EQ(f.threads.size(), 1u) << "the recheck thread";
        f.windows.windows["shot-toast"].box = { 1500, 700, 300, 240 };
        f.run({ 0 });
        EXPECT_TRUE(f.logged("toast RECHECK(150ms) rect=(1500,700,1800,940) visible=true"));
        EXPECT_TRUE(f.logged("toast MOVE-GUARD (1500,700) -> (1612,792)"));
        EXPECT_EQ(f.windows.box("shot-toast"), (platform::ScreenBox { 1612, 792, 300, 240 }));
    }

    TEST(ShotToast, TheToastsEndReleasesAHintHeldForIt)
    {
        ToastFixture f;
        f.clock.advance(100000ms);
        f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/a.png");
        f.run({ 0 });
        f.hints.request(hint_event::Show { Hint { "Hint", "line", false, false, false } });
        EXPECT_TRUE(f.hint_toasts.empty()) << "a capture toast holds the window";
        f.toast.hide_shot_toast();
        EXPECT_FALSE(f.windows.visible("shot-toast"));
        EXPECT_FALSE(f.toast.shown());
        EXPECT_EQ(f.hint_toasts, (std::vector<std::string> { "Hint" }));
    }

    // The warm-ups of the toast window: at start-up, and after each hide
    // ahead of the next toast. Either one may meet a real toast at any of
    // its steps, and the toast must win.
    enum class WarmKind { startup, after_hide };

    // Brings the fixture to the point where the warm-up is about to run and
    // returns it as a call; for `after_hide`, a first toast has come and gone.
    std::function<void()> warm_up(ToastFixture& f, WarmKind kind)
    {
        if (kind == WarmKind::startup)
            return [&f] { (void)f.toast.prewarm(); };
        f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/old.png");
        f.run({ 0 }); // the toast
        f.run({ 0 }); // its rechecks
        f.toast.hide_shot_toast();
        auto pending = std::exchange(f.threads, {});
        EXPECT_EQ(pending.size(), 1u) << "the warm-up after the hide";
        return pending.empty() ? std::function<void()>([] {}) : pending.front();
    }

    TEST(ShotToastWarmUp, ARealToastAtAnyStepOfAWarmUpEndsWholeOnItsCorner)
    {
        // When the toast comes: before the warm-up runs, or right after the
        // warm-up's call of that line (a thread's call between two of the
        // warm-up's), or while it waits for the page.
        const char* moments[] = { "before", "create shot-toast", "turn", "wait", "hide shot-toast" };
        for (auto kind : { WarmKind::startup, WarmKind::after_hide })
            for (const char* moment : moments)
                for (bool requested_first : { false, true }) {
                    // requested_first: the capture asked for its toast before the
                    // warm-up began and its thread runs at the moment.
                    SCOPED_TRACE(fmt::format("{} warm-up, toast at {}{}", kind == WarmKind::startup ? "start-up" : "after-hide",
                        moment, requested_first ? ", requested before" : ""));
                    if (kind == WarmKind::after_hide && std::string_view(moment) == "create shot-toast")
                        continue; // the window exists by then
                    ToastFixture f;
                    auto warm = warm_up(f, kind);
                    f.windows.take();
                    auto request = [&] { f.toast.show_shot_toast(f.image(), std::nullopt, "/shots/new.png"); };
                    bool done = false;
                    auto arrive = [&] {
                        if (std::exchange(done, true))
                            return;
                        if (!requested_first)
                            request();
                        f.run({ 0 });
                    };
                    if (requested_first)
                        request();
                    if (std::string_view(moment) == "before")
                        arrive();
                    else if (std::string_view(moment) == "wait")
                        f.page_ready = [&] {
                            arrive();
                            return true;
                        };
                    else
                        f.windows.after_call = [&, moment](const std::string& call) {
                            if (call == moment)
                                arrive();
                        };
                    warm();
                    f.windows.after_call = {};
                    // A warm-up after a hide that a toast requested meanwhile
                    // made stale skips its steps; that toast's thread then
                    // runs after it.
                    if (requested_first && kind == WarmKind::after_hide)
                        arrive();
                    ASSERT_TRUE(done) << ::testing::PrintToString(f.windows.take());
                    EXPECT_EQ(f.windows.box("shot-toast"), (platform::ScreenBox { 1612, 792, 300, 240 }))
                        << ::testing::PrintToString(f.windows.take());
                    EXPECT_TRUE(f.windows.visible("shot-toast"));
                    EXPECT_FALSE(f.windows.cut("shot-toast"));
                    EXPECT_TRUE(f.toast.shown());
                }
    }

    TEST(ShotToastWarmUp, AHideWarmsTheWindowAgainUnlessANewerToastOrACaptureTookIt)
    {
        ToastFixture f;
        auto warm = warm_up(f, WarmKind::after_hide);
        EXPECT_FALSE(f.windows.visible("shot-toast"));
        f.windows.take();
        f.logs.clear();
        warm();
        EXPECT_EQ(f.windows.take(),
            (std::vector<std::string> { "turn", "cloak shot-toast", "place shot-toast -30000,0 2x2", "show-cloaked shot-toast",
                "place shot-toast -30000,0 2x2", "turn", "cloak shot-toast", "turn", "hide shot-toast", "uncloak shot-toast" }));
        EXPECT_EQ(f.rebuilds, 1) << "under the repairs' busy mark";
        EXPECT_TRUE(f.logged("toast prewarmed (startup)"));
        EXPECT_FALSE(f.windows.visible("shot-toast"));

        // A hint that the toast's end lets through takes the window first.
        ToastFixture held;
        held.clock.advance(100000ms);
        held.toast.show_shot_toast(held.image(), std::nullopt, "/shots/a.png");
        held.run({ 0 });
        held.run({ 0 });
        held.hints.request(hint_event::Show { Hint { "Hint", "line", false, false, false } });
        held.toast.hide_shot_toast();
        ASSERT_EQ(held.hint_toasts, (std::vector<std::string> { "Hint" }));
        held.toast.show_hint("Hint", "line");
        auto pending = std::exchange(held.threads, {});
        ASSERT_EQ(pending.size(), 2u);
        held.windows.take();
        pending[0](); // the warm-up, late
        EXPECT_EQ(held.windows.take(), (std::vector<std::string> { "turn skipped", "turn skipped", "turn skipped" }));
        pending[1]();
        EXPECT_TRUE(held.windows.visible("shot-toast"));

        // A capture starting while the warm-up waits for the page: the
        // dismissal hides the window, and the warm-up touches it no more.
        ToastFixture dismissed;
        auto late = warm_up(dismissed, WarmKind::after_hide);
        dismissed.page_ready = [&] {
            dismissed.toast.dismiss_for_capture();
            return true;
        };
        dismissed.windows.take();
        late();
        auto calls = dismissed.windows.take();
        EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string> { "hide shot-toast", "turn skipped" }));
        EXPECT_FALSE(dismissed.windows.visible("shot-toast"));
    }

    TEST(ShotToast, AWindowThatCannotBeMadeWritesOneLine)
    {
        ToastFixture f;
        f.windows.create_error = "no display";
        f.toast.show_shot_toast(f.image(), std::nullopt, std::nullopt);
        f.run({ 0 });
        EXPECT_EQ(f.errors, (std::vector<std::string> { "[toast] ensure window failed: no display" }));
        f.toast.show_hint("t", "b");
        f.run({ 0 });
        EXPECT_TRUE(f.logged("[hint-toast] ensure window failed: no display"));
    }

}
}
