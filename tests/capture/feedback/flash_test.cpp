#include "capture/feedback/flash.h"

#include "feedback_fakes.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    // The pointer on a given monitor; the checks go to the flash itself
    // unless `gated` records them as the repair gate would take them.
    struct FakeFlashHost final : FlashHost {
        explicit FakeFlashHost(std::optional<platform::ScreenBox> on)
            : monitor(on)
        {
        }
        std::optional<platform::ScreenBox> monitor;
        std::optional<std::vector<std::string>> gated;
        std::optional<platform::ScreenBox> pointer_monitor() override { return monitor; }
        void gated_heal(Flash& flash, std::string_view reason) override
        {
            if (gated)
                gated->emplace_back(reason);
            else
                flash.heal(reason);
        }
    };

    struct FlashFixture {
        testing::FakeFeedbackWindows windows;
        orvane::testing::FakeClock clock;
        std::vector<std::string> errors, logs;
        std::vector<std::function<void()>> threads;
        std::shared_ptr<FakeFlashHost> host = std::make_shared<FakeFlashHost>(platform::ScreenBox { 1920, -200, 2560, 1440 });
        std::optional<platform::ScreenBox>& monitor = host->monitor;
        Flash flash { {
            .windows = &windows,
            .clock = &clock,
            .spawn = [this](std::function<void()> work) { threads.push_back(std::move(work)); },
            .host = host,
            .error_line = [this](std::string_view line) { errors.emplace_back(line); },
            .log_line = [this](std::string_view line) { logs.emplace_back(line); },
        } };

        void run_threads()
        {
            auto pending = std::exchange(threads, {});
            for (auto& t : pending)
                t();
        }
    };

    settings::AppSettings with_flash(bool on)
    {
        settings::AppSettings s;
        s.feedback_flash = on;
        return s;
    }

    TEST(Flash, OffStartsNothingAndKeepsTheStamp)
    {
        FlashFixture f;
        f.flash.spawn_flash_fire(with_flash(false));
        EXPECT_TRUE(f.threads.empty());
        EXPECT_EQ(f.flash.last_flash_ms(), 0u);
        EXPECT_FALSE(f.flash.flash_in_use());
    }

    TEST(Flash, AFlashCoversThePointersMonitorThenFires)
    {
        struct Case {
            std::optional<platform::ScreenBox> monitor;
            const char* placed;
        };
        const Case cases[] = {
            { platform::ScreenBox { 1920, -200, 2560, 1440 }, "place flash 1920,-200 2560x1440" },
            { std::nullopt, "place flash 0,0 1920x1080" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.placed);
            FlashFixture f;
            f.monitor = c.monitor;
            f.flash.spawn_flash_fire(with_flash(true));
            EXPECT_NE(f.flash.last_flash_ms(), 0u);
            ASSERT_EQ(f.threads.size(), 1u);
            f.run_threads();
            EXPECT_EQ(f.windows.take(), (std::vector<std::string> { "create flash click-through", c.placed, "show flash",
                                            c.placed, "emit flash flash-fire null" }));
            EXPECT_TRUE(f.errors.empty());
        }
    }

    TEST(Flash, AWindowThatCannotBeMadeWritesOneLineAndTheCaptureGoesOn)
    {
        FlashFixture f;
        f.windows.create_error = "no display";
        f.flash.spawn_flash_fire(with_flash(true));
        f.run_threads();
        EXPECT_EQ(f.errors, (std::vector<std::string> { "[feedback] flash error: no display" }));
        EXPECT_TRUE(f.windows.take().empty());
    }

    TEST(Flash, InUseUpToAndIncluding3000Ms)
    {
        struct Case {
            std::chrono::milliseconds after;
            bool in_use;
        };
        for (auto c : { Case { 0ms, true }, Case { 2999ms, true }, Case { 3000ms, true }, Case { 3001ms, false } }) {
            SCOPED_TRACE(c.after.count());
            FlashFixture f;
            f.flash.spawn_flash_fire(with_flash(true));
            f.clock.advance(c.after);
            EXPECT_EQ(f.flash.flash_in_use(), c.in_use);
        }
    }

    TEST(Flash, CloseHidesAndAVeilLeftVisibleIsHiddenByTheLaterChecks)
    {
        FlashFixture f;
        f.flash.spawn_flash_fire(with_flash(true));
        f.run_threads();
        f.windows.take();
        f.flash.close_flash();
        EXPECT_EQ(f.windows.take(), (std::vector<std::string> { "hide flash" }));
        // Something shows the window again (a lost close of a later page
        // load); the checks 3.1 s and 9.1 s after the close find it.
        f.windows.show("flash");
        f.windows.take();
        ASSERT_EQ(f.threads.size(), 1u);
        f.run_threads();
        auto sleeps = f.clock.sleeps();
        ASSERT_GE(sleeps.size(), 2u);
        EXPECT_EQ(sleeps[sleeps.size() - 2], 3100ms);
        EXPECT_EQ(sleeps.back(), 6000ms);
        EXPECT_EQ(f.windows.take(), (std::vector<std::string> { "hide flash" }));
        EXPECT_FALSE(f.windows.visible("flash"));
        ASSERT_EQ(f.logs.size(), 1u);
        EXPECT_EQ(f.logs[0], "[heal] flash hidden (close): visible with no flash in use");
    }

    TEST(Flash, AHealLeavesAFlashInUseAlone)
    {
        FlashFixture f;
        f.flash.spawn_flash_fire(with_flash(true));
        f.run_threads();
        f.windows.take();
        f.flash.heal("close");
        EXPECT_TRUE(f.windows.visible("flash"));
        EXPECT_TRUE(f.windows.take().empty());
    }

    TEST(Flash, PrewarmPaintsOffScreenHidesAndSchedulesItsChecks)
    {
        FlashFixture f;
        ASSERT_TRUE(f.flash.prewarm());
        EXPECT_EQ(f.windows.take(), (std::vector<std::string> { "create flash click-through", "cloak flash",
                                        "place flash -30000,0 2x2", "show-cloaked flash", "place flash -30000,0 2x2",
                                        "hide flash", "uncloak flash" }));
        EXPECT_EQ(f.errors, (std::vector<std::string> { "[flash-prewarm] warmed" }));
        ASSERT_EQ(f.threads.size(), 1u);
        f.run_threads();
        auto sleeps = f.clock.sleeps();
        std::vector<std::chrono::milliseconds> heals(sleeps.end() - 7, sleeps.end());
        EXPECT_EQ(heals, (std::vector<std::chrono::milliseconds> { 150ms, 450ms, 900ms, 2500ms, 6000ms, 20000ms, 30000ms }));

        FlashFixture broken;
        broken.windows.create_error = "refused";
        EXPECT_FALSE(broken.flash.prewarm());
        EXPECT_EQ(broken.errors, (std::vector<std::string> { "[flash-prewarm] failed to create flash: refused" }));
    }

    // The toolkit's first draw of a page still loading holds the main thread
    // for up to half a second: the warm-up shows the window only once its
    // page has loaded, or once it gave up waiting for it.
    TEST(Flash, ThePrewarmShowsTheWindowOnlyOnceItsPageHasLoaded)
    {
        struct Case {
            const char* name;
            int loads_after_waits; // never: -1
            std::chrono::milliseconds shown_after;
        };
        for (const Case& c : { Case { "loads", 3, 45ms }, Case { "never loads", -1, 4000ms } }) {
            testing::FakeFeedbackWindows windows;
            windows.pages_loaded = false;
            orvane::testing::FakeClock clock;
            int waits = 0;
            bool shown_unloaded = false;
            std::optional<std::chrono::milliseconds> shown_at;
            auto begun = clock.monotonic_now();
            Flash flash { {
                .windows = &windows,
                .clock = &clock,
                .spawn = [](std::function<void()>) {},
                .sleep = [&](std::chrono::milliseconds wait) {
                    auto shows = windows.matching("show-cloaked flash");
                    if (!shows.empty() && !shown_at) {
                        shown_at = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - begun);
                        shown_unloaded = !windows.pages_loaded.load();
                    }
                    clock.sleep_for(wait);
                    if (++waits == c.loads_after_waits)
                        windows.pages_loaded = true;
                    return true;
                },
                .host = std::make_shared<FakeFlashHost>(platform::ScreenBox { 0, 0, 1920, 1080 }),
            } };
            ASSERT_TRUE(flash.prewarm()) << c.name;
            EXPECT_FALSE(shown_unloaded && c.loads_after_waits >= 0) << c.name << ": shown before its page loaded";
            ASSERT_TRUE(shown_at.has_value()) << c.name << ": never shown";
            // Within one step of its page, or of the bound.
            EXPECT_GE(*shown_at, c.shown_after) << c.name;
            EXPECT_LT(*shown_at, c.shown_after + 20ms) << c.name;
        }
    }

    // A capture right after start-up fires its flash while the warm-up
    // waits: the warm-up's hide must not cut that flash short.
    TEST(Flash, AFlashFiredDuringTheWarmUpIsNotHiddenByIt)
    {
        testing::FakeFeedbackWindows windows;
        orvane::testing::FakeClock clock;
        std::vector<std::function<void()>> threads;
        Flash* self = nullptr;
        bool fired = false;
        Flash flash { {
            .windows = &windows,
            .clock = &clock,
            .spawn = [&](std::function<void()> work) { threads.push_back(std::move(work)); },
            .sleep = [&](std::chrono::milliseconds wait) {
                clock.sleep_for(wait);
                if (self && !fired) {
                    fired = true;
                    self->spawn_flash_fire(with_flash(true));
                }
                return true;
            },
            .host = std::make_shared<FakeFlashHost>(platform::ScreenBox { 0, 0, 1920, 1080 }),
        } };
        self = &flash;
        ASSERT_TRUE(flash.prewarm());
        ASSERT_TRUE(fired);
        auto ops = windows.take();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "hide flash"), 0) << "the warm-up hid the capture's flash";
        EXPECT_TRUE(flash.flash_in_use());
    }

    TEST(Flash, TheScheduledChecksGoThroughTheRepairGateWithTheirReason)
    {
        FlashFixture f;
        auto host = std::make_shared<FakeFlashHost>(std::nullopt);
        std::vector<std::string>& gated = host->gated.emplace();
        Flash flash { {
            .windows = &f.windows,
            .clock = &f.clock,
            .spawn = [&f](std::function<void()> work) { f.threads.push_back(std::move(work)); },
            .host = host,
            .log_line = [&f](std::string_view line) { f.logs.emplace_back(line); },
        } };
        f.windows.windows["flash"] = { { 0, 0, 1920, 1080 }, true };
        flash.close_flash();
        f.windows.show("flash");
        f.windows.take();
        f.run_threads();
        // The gate decides; the flash does not hide the window itself.
        EXPECT_EQ(gated, (std::vector<std::string> { "close", "close" }));
        EXPECT_TRUE(f.windows.take().empty());
        EXPECT_TRUE(f.logs.empty());
    }

}
}
