#include "base/threads.h"
#include "capture/fake_screen.h"
#include "capture/grab/grab_housekeeping.h"
#include "capture/delivery/no_selection.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    TEST(RestoreAfterGrab, PutsBackWhatTheHideTookAndStillBelongsOnScreen)
    {
        struct Case {
            const char* name;
            std::uint32_t bits;
            bool launcher_enabled;
            bool dock_items;
            bool dock_placed;
            std::vector<std::string> calls;
        } cases[] = {
            { "nothing was hidden", 0, true, true, true, { "release" } },
            { "all three, in order", 0x010101, true, true, true, { "uncloak", "edge", "dock" } },
            { "launcher switched off during the grab", 0x000001, false, true, true, { "release" } },
            { "cloaked but not shown: only the uncloak", 0x010000, true, true, true, { "uncloak", "release" } },
            { "dock emptied during the grab", 0x000100, true, false, true, { "release" } },
            { "dock no longer placed", 0x000100, true, true, false, { "release" } },
            { "other bits are no flags", 0xFEFEFE, true, true, true, { "release" } },
        };
        // Answers from the case and records what it is asked to show.
        struct Owners final : LauncherAndDock {
            const Case& c;
            std::vector<std::string> calls;
            explicit Owners(const Case& c)
                : c(c)
            {
            }
            void uncloak_edge() override { calls.push_back("uncloak"); }
            bool edge_launcher_enabled() override { return c.launcher_enabled; }
            void show_edge_launcher() override { calls.push_back("edge"); }
            void release_edge_launcher() override { calls.push_back("release"); }
            bool dock_has_items() override { return c.dock_items; }
            bool dock_placed_visible() override { return c.dock_placed; }
            void show_dock() override { calls.push_back("dock"); }
        };
        for (const auto& c : cases) {
            Owners owners(c);
            restore_after_grab(GrabHideRecord::from_bits(c.bits), &owners);
            EXPECT_EQ(owners.calls, c.calls) << c.name;
        }
        // Owners not there yet: nothing to call, nothing breaks.
        restore_after_grab(GrabHideRecord::from_bits(0x010101), nullptr);
    }

    TEST(ExplorerInForeground, FileManagersByTheirWindowNames)
    {
        struct Case {
            platform::WindowClass names;
            bool file_manager;
        } cases[] = {
            { { "nautilus", "Nautilus" }, true },
            { { "org.gnome.Nautilus", "org.gnome.Nautilus" }, true },
            { { "nemo-desktop", "Nemo-desktop" }, true },
            { { "thunar", "Thunar" }, true },
            { { "dolphin", "dolphin" }, true },
            { { "", "org.kde.dolphin" }, true },
            { { "pcmanfm-qt", "pcmanfm-qt" }, true },
            { { "spacefm", "" }, true },
            { { "xterm", "XTerm" }, false },
            { { "nautilus-preview", "Nautilus-preview" }, false },
            { { "", "" }, false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(file_manager_window(c.names), c.file_manager) << c.names.instance << "/" << c.names.name;
    }

    TEST(ExplorerInForeground, AsksNothingAtSafeModeLevelZeroOrWithoutAnActiveWindow)
    {
        struct Desktop final : platform::DesktopWindows {
            std::uint64_t active = 0;
            int asked = 0;
            std::optional<platform::DesktopPoint> pointer_position() override { return std::nullopt; }
            std::uint64_t active_window() override
            {
                ++asked;
                return active;
            }
            std::optional<platform::ScreenRect> frame_bounds(std::uint64_t) override { return std::nullopt; }
            std::uint32_t window_pid(std::uint64_t) override { return 0; }
            platform::WindowClass window_class(std::uint64_t window) override
            {
                ++asked;
                return window == 7 ? platform::WindowClass { "caja", "Caja" } : platform::WindowClass {};
            }
        } desktop;
        desktop.active = 7;
        EXPECT_FALSE(explorer_in_foreground(desktop, 0));
        EXPECT_EQ(desktop.asked, 0);
        EXPECT_TRUE(explorer_in_foreground(desktop, 3));
        desktop.active = 0;
        EXPECT_FALSE(explorer_in_foreground(desktop, 3));
    }

    TEST(ForegroundMemory, GivesTheForegroundBackOnceAndOnlyToALiveForeignWindow)
    {
        std::vector<std::uint64_t> activated;
        std::uint64_t closed = 0;
        ForegroundMemory::Desktop desktop {
            .exists = [&](std::uint64_t window) { return window != closed; },
            .activate = [&](std::uint64_t window) { activated.push_back(window); },
        };
        ForegroundMemory memory;
        memory.remember(0x400001, false);
        memory.restore(desktop);
        memory.restore(desktop);
        EXPECT_EQ(activated, std::vector<std::uint64_t> { 0x400001 }) << "the second restore does nothing";

        activated.clear();
        memory.remember(0x400002, false);
        closed = 0x400002;
        memory.restore(desktop);
        EXPECT_TRUE(activated.empty()) << "a window closed during the capture";

        memory.remember(0x400003, true);
        memory.restore(desktop);
        EXPECT_TRUE(activated.empty()) << "our own window is not remembered";
    }

    struct GrabsFixture {
        testing::FakeScreen screen;
        testing::FakeClock clock;
        testing::LogLines log;
        ScreenGrabs grabs { screen, clock, log.sink(), OwnWindows::shown };

        bool logged(std::string_view line)
        {
            auto lines = log.take();
            return std::ranges::find(lines, std::string(line)) != lines.end();
        }
    };

    TEST(ScreenGrabsSession, ResumeAfterRecordingRunsInTheJobGroup)
    {
        GrabsFixture f;
        base::TaskGroup jobs;
        f.grabs.run_resumes_in(jobs);
        f.grabs.session().suspend_for_recording();
        f.grabs.resume_after_recording();
        ASSERT_TRUE(jobs.wait_idle(5s));
        EXPECT_TRUE(f.logged("geom: [dxgi] session resumed after recording (L587)"));
        EXPECT_EQ(f.screen.opened, 1);

        // Once the exit has stopped the group, a resume starts nothing that
        // could outlive the state it uses.
        f.grabs.session().suspend_for_recording();
        jobs.stop();
        f.grabs.resume_after_recording();
        ASSERT_TRUE(jobs.wait_idle(5s));
        EXPECT_EQ(f.screen.opened, 1);
        EXPECT_FALSE(f.grabs.session().suspended());
    }

    TEST(ScreenGrabsSession, AFrameTooOldToBeServedIsLetGo)
    {
        // The release and the grabs agree on the age that is still served.
        struct Case {
            std::chrono::milliseconds age;
            CacheRelease release;
        } cases[] = {
            { 0ms, CacheRelease::young },
            { cached_frame_max_age, CacheRelease::young },
            { cached_frame_max_age + 1ms, CacheRelease::emptied },
        };
        for (const auto& c : cases) {
            GrabsFixture f;
            f.screen.script.acquires = { testing::presented(testing::solid_frame(8, 4, 1, 2, 3)) };
            ASSERT_TRUE(f.grabs.session().start());
            f.clock.advance(c.age);
            EXPECT_EQ(f.grabs.session().release_aged_cache(), c.release) << c.age.count();
            EXPECT_EQ(f.grabs.session().has_cache(), c.release == CacheRelease::young) << c.age.count();
        }
        GrabsFixture none;
        EXPECT_EQ(none.grabs.session().release_aged_cache(), CacheRelease::empty);
    }

    TEST(ScreenGrabsSession, TheStartsAndGrabsCacheIsEmptiedOnceItHasAged)
    {
        GrabsFixture f;
        base::TaskGroup jobs;
        f.grabs.run_resumes_in(jobs);
        auto emptied_within = [&](std::chrono::milliseconds bound) {
            for (auto waited = 0ms; waited < bound; waited += 10ms) {
                if (!f.grabs.session().has_cache())
                    return true;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };

        f.screen.script.acquires = { testing::presented(testing::solid_frame(8, 4, 1, 2, 3)) };
        f.grabs.start_session_at_startup();
        ASSERT_TRUE(f.grabs.session().has_cache());
        f.clock.advance(cached_frame_max_age + 1ms);
        EXPECT_TRUE(emptied_within(5s)) << "the warm-up's frame";

        // The first wait has ended, so a later grab gets a wait of its own.
        f.screen.script.acquires = { testing::presented(testing::solid_frame(8, 4, 4, 5, 6)) };
        ASSERT_TRUE(f.grabs.grab_full_screen());
        ASSERT_TRUE(f.grabs.session().has_cache());
        f.clock.advance(cached_frame_max_age + 1ms);
        EXPECT_TRUE(emptied_within(5s)) << "a grab's frame";

        // A frame still young is waited for until the exit stops the group.
        f.screen.script.acquires = { testing::presented(testing::solid_frame(8, 4, 7, 8, 9)) };
        ASSERT_TRUE(f.grabs.grab_full_screen());
        jobs.stop();
        EXPECT_TRUE(jobs.wait_idle(5s));
        EXPECT_TRUE(f.grabs.session().has_cache());
    }

    TEST(ScreenGrabsSession, DisplayChangeDropsTheSessionAndItsCache)
    {
        GrabsFixture f;
        f.screen.script.acquires = { testing::presented(testing::solid_frame(8, 4, 1, 2, 3)) };
        ASSERT_TRUE(f.grabs.session().start());
        ASSERT_TRUE(f.grabs.session().cached());
        f.log.take();
        f.grabs.display_changed();
        EXPECT_FALSE(f.grabs.session().cached());
        EXPECT_TRUE(f.logged("geom: [dxgi] session invalidated (power/display event)"));
        // The next start builds a new reader for the new layout.
        f.screen.script.acquires = { testing::presented(testing::solid_frame(8, 4, 1, 2, 3)) };
        ASSERT_TRUE(f.grabs.session().start());
        EXPECT_EQ(f.screen.opened, 2);
    }

    TEST(PrimaryOutputSize, SessionSizeFirstThenTheFlaggedMonitor)
    {
        using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
        struct Case {
            const char* name;
            std::vector<platform::Monitor> monitors;
            Size expected;
        } cases[] = {
            { "the flagged one, wherever it is listed",
                { { { 0, 0, 100, 50 }, false, "a" }, { { 100, 0, 300, 200 }, true, "b" } }, Size({ 300, 200 }) },
            { "none flagged: the first", { { { 10, 0, 64, 32 }, false, "a" }, { { 0, 0, 8, 8 }, false, "b" } },
                Size({ 64, 32 }) },
            { "a zero side is no size", { { { 0, 0, 0, 50 }, true, "a" } }, std::nullopt },
        };
        for (const auto& c : cases) {
            testing::FakeScreen screen;
            screen.script.monitors = c.monitors;
            EXPECT_EQ(primary_output_size(nullptr, screen), c.expected) << c.name;
        }
        testing::FakeScreen unreachable;
        unreachable.script.monitors_error = "cannot open the X display";
        EXPECT_EQ(primary_output_size(nullptr, unreachable), std::nullopt);

        // Once a session was built its size stands, also when the monitors
        // can no longer be listed.
        GrabsFixture f;
        ASSERT_TRUE(f.grabs.session().start());
        f.screen.script.monitors_error = "gone";
        EXPECT_EQ(primary_output_size(&f.grabs.session(), f.screen), Size({ 8, 4 }));
    }

    TEST(WindowTraits, ListedWindowsToTheCapturableTest)
    {
        auto shown = [] {
            platform::TopWindow w;
            w.id = 7;
            w.look.mapped = true;
            w.frame = { 0, 0, 100, 80 };
            w.client = { 2, 20, 98, 78 };
            return w;
        };
        struct Case {
            const char* name;
            std::function<void(platform::TopWindow&)> change;
            bool capturable;
        } cases[] = {
            { "a shown window of another program", [](platform::TopWindow&) {}, true },
            { "ours", [](platform::TopWindow& w) { w.own = true; }, false },
            { "unmapped", [](platform::TopWindow& w) { w.look.mapped = false; }, false },
            { "minimised", [](platform::TopWindow& w) { w.look.minimised = true; }, false },
            { "on a workspace not shown", [](platform::TopWindow& w) { w.look.other_workspace = true; }, false },
            { "opacity 0", [](platform::TopWindow& w) { w.look.fully_transparent = true; }, false },
            { "the desktop background", [](platform::TopWindow& w) { w.look.desktop_background = true; }, false },
            { "class WorkerW", [](platform::TopWindow& w) { w.look.class_name = "WORKERW"; }, false },
            { "no area at all", [](platform::TopWindow& w) { w.frame = {}; w.client = {}; }, false },
            { "unreadable frame, client has area", [](platform::TopWindow& w) { w.frame = {}; }, true },
        };
        for (const auto& c : cases) {
            auto w = shown();
            c.change(w);
            EXPECT_EQ(window_is_capturable(window_traits(w)), c.capturable) << c.name;
        }
    }

}
}
