#include "windowing/hard_heal.h"

#include "log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace orvane::windowing {
namespace {

    using namespace std::chrono_literals;

    constexpr std::uint64_t heal_t0 = 1'700'000'000'000;

    struct HealLook {
        bool exists = true;
        bool visible = false;
        std::int32_t left = -30000;
        bool dies = true;
    };

    class FakeHealWindows final : public HealWindows {
    public:
        std::map<std::string, HealLook, std::less<>> looks;
        std::vector<std::string> destroyed;

        bool exists(std::string_view label) override
        {
            auto it = looks.find(label);
            return it != looks.end() && it->second.exists;
        }
        bool visible(std::string_view label) override { return exists(label) && looks.find(label)->second.visible; }
        std::optional<std::int32_t> left(std::string_view label) override
        {
            if (!exists(label))
                return std::nullopt;
            return looks.find(label)->second.left;
        }
        void destroy(std::string_view label) override
        {
            destroyed.emplace_back(label);
            if (auto it = looks.find(label); it != looks.end() && it->second.dies)
                it->second.exists = false;
        }
    };

    // Every label registered, each re-created hidden and parked; the rows'
    // in-use tests and failures are set per case.
    struct HealDesk {
        std::uint64_t now = heal_t0;
        bool recent = false;
        std::uint64_t generation = 1;
        FakeHealWindows windows;
        HelperRebuilds rebuilds;
        HealBusy busy;
        std::deque<std::function<void()>> threads;
        std::vector<std::string> lines;
        std::vector<std::chrono::milliseconds> slept;
        std::vector<std::string> ghost_checks;
        std::map<std::string, bool, std::less<>> in_use, fails_to_make;
        bool edge_expanded = false;
        std::function<void()> on_sleep;
        HardHeal heal { {
            .now_ms = [this] { return now; },
            .sleep = [this](std::chrono::milliseconds d) {
                slept.push_back(d);
                now += std::uint64_t(d.count());
                if (on_sleep)
                    on_sleep();
                return true;
            },
            .spawn = [this](std::function<void()> work) { threads.push_back(std::move(work)); },
            .session_recent = [this] { return recent; },
            .fullscreen = {},
            .display_generation = [this] { return generation; },
            .ping_main = [](std::chrono::milliseconds) { return true; },
            .windows = &windows,
            .rebuilds = &rebuilds,
            .busy = &busy,
            .ghost_checks = [this](std::string reason, std::vector<std::chrono::milliseconds> pauses) {
                ghost_checks.push_back(reason + " " + std::to_string(pauses.size()));
            },
            .log = [this](std::string_view line) { lines.emplace_back(line); },
        } };

        HealDesk()
        {
            std::vector<std::string> labels(healable_transparent_labels.begin(), healable_transparent_labels.end());
            labels.emplace_back(shell::edge_label);
            for (const auto& label : labels) {
                windows.looks[label] = {};
                HelperRebuild row { .label = label };
                row.shown_counts_as_use = label != "flash" && label != "shot-toast" && label != "edge";
                row.in_use = [this, label] { return label == "edge" ? edge_expanded : in_use[label]; };
                row.rebuild = [this, label]() -> std::expected<void, std::string> {
                    if (fails_to_make[label])
                        return std::unexpected(std::string("page did not load"));
                    windows.looks[label] = {};
                    return {};
                };
                rebuilds.register_rebuild(std::move(row));
            }
        }

        // Runs the started threads in order, those they start too.
        void drain()
        {
            for (int guard = 0; guard < 100 && !threads.empty(); ++guard) {
                auto work = std::move(threads.front());
                threads.pop_front();
                work();
            }
        }

        std::vector<std::string> lines_with(std::string_view part) const { return testing::lines_holding(lines, part); }
    };

    TEST(HardHeal, AFullHealRebuildsEveryIdleWindowInItsOrderWithTheEdgeLast)
    {
        HealDesk desk;
        // A visible flash is rebuilt anyway; a parked, hidden overlay is idle.
        desk.windows.looks["flash"].visible = true;
        desk.windows.looks["flash"].left = 100;
        desk.heal.request();
        desk.drain();
        EXPECT_EQ(desk.lines_with("DONE"),
            std::vector<std::string> { "[hard-heal] attempt=0 DONE: rebuilt 8 [overlay, shot-toast, clip-popup, dock, "
                                       "flash, countdown, scrollstatus, edge]" });
        EXPECT_EQ(desk.lines.front(), "[hard-heal] requested (#1)");
        EXPECT_EQ(desk.lines_with("targets"), std::vector<std::string> { "[hard-heal] attempt=0 targets=all" });
        EXPECT_EQ(desk.heal.full_done(), desk.heal.full_requested());
        EXPECT_EQ(desk.ghost_checks, std::vector<std::string> { "hard-heal 2" });
        EXPECT_FALSE(desk.busy.busy(desk.now, {}));
        EXPECT_EQ(desk.slept.front(), 2500ms);
    }

    TEST(HardHeal, AWindowInUseIsDeferredAndTheRetryWalksOnlyIt)
    {
        struct Case {
            const char* name;
            std::function<void(HealDesk&)> set_up;
            std::string label;
        };
        for (const auto& c : {
                 Case { "a shown, on-screen dock",
                     [](HealDesk& d) {
                         d.windows.looks["dock"].visible = true;
                         d.windows.looks["dock"].left = 10;
                     },
                     "dock" },
                 Case { "a shot toast marked shown while parked", [](HealDesk& d) { d.in_use["shot-toast"] = true; },
                     "shot-toast" },
                 Case { "a countdown running with its window hidden", [](HealDesk& d) { d.in_use["countdown"] = true; },
                     "countdown" },
                 Case { "an expanded edge launcher", [](HealDesk& d) { d.edge_expanded = true; }, "edge" },
             }) {
            SCOPED_TRACE(c.name);
            HealDesk desk;
            c.set_up(desk);
            desk.heal.request();
            // The first pass only: its retry waits in the queue.
            auto first = std::move(desk.threads.front());
            desk.threads.pop_front();
            first();
            EXPECT_EQ(desk.heal.deferred(), std::vector<std::string> { c.label });
            EXPECT_EQ(desk.lines_with("DONE").back().find("1 skipped — scheduling retry") != std::string::npos, true);
            // Still in use at the retry, then free at the one after.
            desk.drain();
            EXPECT_EQ(desk.lines_with("targets=").at(1),
                "[hard-heal] attempt=1 targets=deferred [\"" + c.label + "\"]");
            std::erase_if(desk.slept, [](auto d) { return d != 8000ms; });
            EXPECT_EQ(desk.slept.size(), 3u); // three retries, then the budget ends
            EXPECT_EQ(desk.lines.back(),
                "[hard-heal] retry budget exhausted (3) — giving up (full rebuild still pending=false)");
        }
    }

    TEST(HardHeal, AFailedReCreationStaysDeferredAndTheRetryMakesTheWindowAgain)
    {
        for (std::string label : { "dock", "edge" }) {
            SCOPED_TRACE(label);
            HealDesk desk;
            desk.fails_to_make[label] = true;
            desk.heal.request();
            auto first = std::move(desk.threads.front());
            desk.threads.pop_front();
            first();
            EXPECT_FALSE(desk.windows.exists(label));
            EXPECT_EQ(desk.heal.deferred(), std::vector<std::string> { label });
            auto done = desk.lines_with("DONE").back();
            EXPECT_NE(done.find("rebuilt 7"), std::string::npos) << done;
            EXPECT_NE(done.find("1 skipped — scheduling retry"), std::string::npos) << done;
            EXPECT_EQ(desk.lines_with("FAILED").size(), 1u);
            // The owner's routine works again by the retry 8 s later, which
            // finds the window absent and makes it all the same.
            desk.fails_to_make[label] = false;
            desk.drain();
            EXPECT_TRUE(desk.windows.exists(label));
            EXPECT_TRUE(desk.heal.deferred().empty());
            EXPECT_EQ(desk.lines_with("DONE").back(), "[hard-heal] attempt=1 DONE: rebuilt 1 [" + label + "]");
        }
    }

    TEST(HardHeal, ARoutineThatLeavesNoWindowIsNotCountedAsRebuilt)
    {
        HealDesk desk;
        HelperRebuild row { .label = "countdown" };
        row.rebuild = []() -> std::expected<void, std::string> { return {}; }; // says yes, makes nothing
        desk.rebuilds.register_rebuild(std::move(row));
        desk.heal.request();
        auto first = std::move(desk.threads.front());
        desk.threads.pop_front();
        first();
        EXPECT_EQ(desk.lines_with("FAILED"),
            std::vector<std::string> { "[hard-heal] 'countdown' re-creation FAILED: the window is not there after its "
                                       "re-creation — kept deferred" });
        EXPECT_EQ(desk.heal.deferred(), std::vector<std::string> { "countdown" });
    }

    TEST(HardHeal, RequestsCoalesceAndAPassMeetingABusyMarkWaitsForIt)
    {
        HealDesk desk;
        desk.heal.request();
        desk.heal.request();
        EXPECT_EQ(desk.lines_with("coalesced"),
            std::vector<std::string> { "[hard-heal] attempt=0 coalesced (already pending)" });
        EXPECT_EQ(desk.threads.size(), 1u);
        // A rebuild outside the passes holds the mark.
        ASSERT_TRUE(desk.busy.stamp_rebuild(desk.now, {}));
        auto run_next = [&] {
            auto work = std::move(desk.threads.front());
            desk.threads.pop_front();
            work();
        };
        run_next();
        EXPECT_EQ(desk.lines_with("WAIT"),
            std::vector<std::string> { "[hard-heal] attempt=0 WAIT: another pass is running -> run again after it" });
        ASSERT_EQ(desk.threads.size(), 1u); // the waiter
        desk.heal.spawn_pass(0);
        auto pass = std::move(desk.threads.back());
        desk.threads.pop_back();
        pass();
        EXPECT_EQ(desk.lines_with("already waiting"),
            std::vector<std::string> { "[hard-heal] attempt=0 left to the pass already waiting" });
        desk.busy.clear_rebuild_stamp();
        desk.drain();
        EXPECT_EQ(desk.lines_with("running pass ended"),
            std::vector<std::string> { "[hard-heal] the running pass ended after 1s -> run attempt=0 again" });
        EXPECT_EQ(desk.lines_with("DONE").size(), 1u);
    }

    TEST(HardHeal, APassStopsAtTheNextLabelWhenSomethingChangesUnderIt)
    {
        struct Case {
            const char* name;
            std::function<void(HealDesk&)> change;
            std::string line;
            std::size_t followers; // the wait or retry threads it leaves
        };
        for (const auto& c : {
                 Case { "a region session starts",
                     [](HealDesk& d) { d.recent = true; },
                     "[hard-heal] attempt=0 ABORTED at 'shot-toast': capture session started -> wait for it to end",
                     1 },
                 Case { "the display configuration changes", [](HealDesk& d) { ++d.generation; },
                     "[hard-heal] attempt=0 ABORTED at 'shot-toast': display config changed mid-heal", 1 },
                 Case { "the stale rule disowns the pass", [](HealDesk& d) { d.now += 121'000; (void)d.busy.busy(d.now, {}); },
                     "[hard-heal] attempt=0 DISOWNED at 'shot-toast' (watchdog) — bailing out", 0 },
             }) {
            SCOPED_TRACE(c.name);
            HealDesk desk;
            // The change comes while the overlay's old window is awaited.
            bool changed = false;
            desk.on_sleep = [&] {
                if (!changed && desk.slept.back() == 20ms) {
                    changed = true;
                    c.change(desk);
                }
            };
            desk.windows.looks["overlay"].dies = false;
            desk.heal.request();
            auto first = std::move(desk.threads.front());
            desk.threads.pop_front();
            first();
            EXPECT_EQ(desk.lines.back(), c.line);
            EXPECT_TRUE(desk.lines_with("DONE").empty());
            EXPECT_NE(desk.heal.full_done(), desk.heal.full_requested());
            EXPECT_EQ(desk.threads.size(), c.followers);
        }
    }

    TEST(HardHeal, ADeferredToastIsRebuiltOnceItHides)
    {
        HealDesk desk;
        desk.heal.rebuild_when_hidden("shot-toast");
        EXPECT_TRUE(desk.threads.empty()); // not deferred: nothing to heal

        desk.heal.note_deferred("shot-toast");
        desk.heal.rebuild_when_hidden("shot-toast");
        desk.heal.rebuild_when_hidden("shot-toast"); // one rebuild at a time
        ASSERT_EQ(desk.threads.size(), 1u);
        desk.drain();
        EXPECT_EQ(desk.slept.front(), 1200ms);
        EXPECT_EQ(desk.lines, std::vector<std::string> { "[hard-heal] deferred rebuild 'shot-toast' done (was in use during heal)" });
        EXPECT_TRUE(desk.heal.deferred().empty());
        EXPECT_FALSE(desk.busy.busy(desk.now, {}));

        // A pass holding the mark leaves the label deferred.
        desk.heal.note_deferred("clip-popup");
        auto owner = desk.busy.try_begin(desk.now, {});
        ASSERT_TRUE(owner);
        desk.heal.rebuild_when_hidden("clip-popup");
        desk.drain();
        EXPECT_EQ(desk.lines.back(), "[hard-heal] deferred 'clip-popup' left: a heal pass is running");
        EXPECT_EQ(desk.heal.deferred(), std::vector<std::string> { "clip-popup" });
    }

    TEST(HardHeal, TheSummaryLineNamesTheRebuiltWindowsAndTheSkips)
    {
        EXPECT_EQ(heal_summary_line(2, {}, 0), "[hard-heal] attempt=2 DONE: nothing rebuilt");
        EXPECT_EQ(heal_summary_line(0, { "dock", "edge" }, 1),
            "[hard-heal] attempt=0 DONE: rebuilt 2 [dock, edge], 1 skipped — scheduling retry");
    }

}
}
