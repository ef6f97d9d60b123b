#include "windowing/dock_placement.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace orvane::windowing {
namespace {

    using namespace std::chrono_literals;

    constexpr platform::ScreenBox target { 1500, 700, 360, 300 };

    // A dock shown at `target` in generation 7; the window manager's moves
    // and the owner's hide are scripted by the time slept.
    struct Watch;

    // Answers from the watch's fields and records what the watcher asked.
    struct ScriptedDesk : DockWatchHost {
        Watch& watch;
        explicit ScriptedDesk(Watch& w)
            : watch(w)
        {
        }
        DockLook dock() override;
        DockLook main() override { return DockLook { { 100, 80, 800, 600 }, true }; }
        bool run_on_main(std::function<void()> step) override;
        void place(platform::ScreenBox box) override;
    };

    struct Watch {
        DockPlacement placement;
        DockLook dock { target, true };
        std::vector<std::string> lines;
        std::vector<int> sleeps_ms;
        int placed = 0;
        bool posting = true;
        std::function<void(Watch&, int slept_ms)> at;

        Watch()
        {
            placement.update([](DockRecord& r) {
                r.show_generation = 7;
                r.state = DockState::shown;
                r.visible = true;
                r.target = target;
            });
        }
        void run(DockWatchJob job)
        {
            int slept = 0;
            DockWatchSeams seams {
                .sleep = [&](std::chrono::milliseconds d) {
                    slept += int(d.count());
                    sleeps_ms.push_back(int(d.count()));
                    if (at)
                        at(*this, slept);
                    return true;
                },
                .host = std::make_shared<ScriptedDesk>(*this),
                .log = [this](std::string_view line) { lines.emplace_back(line); },
            };
            dock_placement_watcher(placement, job, seams);
        }
    };

    DockLook ScriptedDesk::dock() { return watch.dock; }
    bool ScriptedDesk::run_on_main(std::function<void()> step)
    {
        if (!watch.posting)
            return false;
        step();
        return true;
    }
    void ScriptedDesk::place(platform::ScreenBox box)
    {
        ++watch.placed;
        watch.dock.rect = box;
    }

    DockWatchJob job(bool log_every = false, bool has_main = false) { return { "[dock]", 7, log_every, has_main }; }

    TEST(DockWatcher, AnUndisturbedShowIsCheckedFourTimesAndLogsNothingUnlessAsked)
    {
        Watch quiet;
        quiet.run(job());
        EXPECT_EQ(quiet.sleeps_ms, (std::vector<int> { 150, 200, 250, 900 }));
        EXPECT_TRUE(quiet.lines.empty());
        EXPECT_EQ(quiet.placed, 0);

        Watch verbose;
        verbose.run(job(true, true));
        ASSERT_EQ(verbose.lines.size(), 4u);
        EXPECT_EQ(verbose.lines[0],
            "[dock] RECHECK(150ms) rect=(1500,700,1860,1000) visible=true moved=false main=(100,80,900,680) vis=true");
        EXPECT_EQ(verbose.lines[3].substr(0, 22), "[dock] RECHECK(1500ms)");
    }

    TEST(DockWatcher, ADockMovedByTheWindowManagerIsPutBackThroughTheMainThread)
    {
        struct Case {
            const char* name;
            platform::ScreenBox moved_to;
        };
        for (auto c : { Case { "moved", { 1490, 700, 360, 300 } }, Case { "resized", { 1500, 700, 360, 299 } } }) {
            SCOPED_TRACE(c.name);
            Watch w;
            w.at = [&](Watch& watch, int slept) {
                if (slept == 350)
                    watch.dock.rect = c.moved_to;
            };
            w.run(job());
            ASSERT_EQ(w.lines.size(), 2u);
            EXPECT_EQ(w.lines[0],
                fmt::format("[dock] RECHECK(350ms) rect=({},{},{},{}) visible=true moved=true main=-", c.moved_to.x,
                    c.moved_to.y, c.moved_to.x + c.moved_to.width, c.moved_to.y + c.moved_to.height));
            EXPECT_EQ(w.lines[1], "[dock] RE-ASSERT(350ms) -> (1500,700) size=360x300");
            EXPECT_EQ(w.placed, 1);
            EXPECT_EQ(w.dock.rect, target);
        }
    }

    TEST(DockWatcher, EndsAtTheFirstCheckAfterTheDockWasHiddenOrShownAnew)
    {
        struct Case {
            const char* name;
            std::function<void(DockRecord&)> change;
        };
        for (auto& c : std::vector<Case> {
                 { "hidden", [](DockRecord& r) { r.visible = false; } },
                 { "hiding", [](DockRecord& r) { r.state = DockState::idle; } },
                 { "shown anew", [](DockRecord& r) { r.show_generation = 8; } },
             }) {
            SCOPED_TRACE(c.name);
            Watch w;
            w.at = [&](Watch& watch, int slept) {
                if (slept == 350) {
                    watch.placement.update(c.change);
                    watch.dock.rect = { 0, 0, 10, 10 }; // whatever it is now, it is not ours to fix
                }
            };
            w.run(job(true));
            EXPECT_EQ(w.sleeps_ms.size(), 2u);
            EXPECT_EQ(w.lines.size(), 1u);
            EXPECT_EQ(w.placed, 0);
        }
    }

    TEST(DockWatcher, AnUnreadableOrInvisibleDockIsNotMovedAndAnUnpostableReassertIsDropped)
    {
        Watch unreadable;
        unreadable.dock = {}; // a failed read: zeros, not visible
        unreadable.run(job());
        EXPECT_TRUE(unreadable.lines.empty());
        EXPECT_EQ(unreadable.placed, 0);

        Watch gone;
        gone.posting = false;
        gone.dock.rect.x = 1400;
        gone.run(job());
        EXPECT_EQ(gone.lines.size(), 4u); // each check finds it displaced still
        EXPECT_EQ(gone.placed, 0);
    }

    TEST(DockInUse, AskedByThePageOrAnyStateButIdle)
    {
        struct Case {
            DockState state;
            bool asked;
            bool in_use;
        };
        for (auto c : { Case { DockState::idle, false, false }, Case { DockState::idle, true, true },
                 Case { DockState::showing, false, true }, Case { DockState::shown, false, true } }) {
            DockPlacement p;
            p.update([&](DockRecord& r) {
                r.state = c.state;
                r.page_asked_shown = c.asked;
            });
            EXPECT_EQ(p.dock_in_use(), c.in_use) << int(c.state) << " " << c.asked;
        }
    }

}
}
