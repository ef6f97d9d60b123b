#include "capture/feedback/hint_queue.h"

#include "hint_support.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace orvane::capture {
namespace {

    using namespace hint_event;
    using namespace std::chrono_literals;

    Hint normal(std::string title) { return { std::move(title), "body", false, false, false }; }
    Hint priority(std::string title) { return { std::move(title), "body", false, true, false }; }

    struct Step {
        std::uint64_t at_ms;
        HintQueueEvent event;
        const char* shown = nullptr; // the title the step shows, or none
        bool hold = false;
    };

    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };

    // Times start well past the quiet pause, so only the steps' own changes count.
    constexpr std::uint64_t t = 100000;

    const Scenario scenarios[] = {
        { "a hint with nothing under way shows at once",
            { { t, Show { normal("A") }, "A" } } },
        { "during a region session it waits, then shows on the first tick after it",
            { { t, Show { normal("A") }, nullptr, true },
                { t + 500, Tick {}, nullptr, true },
                { t + 1000, Tick {}, "A", false } } },
        { "a waiting hint needs the quiet pause on a tick",
            { { t, CaptureStarted { 7 } },
                { t + 100, Show { normal("A") } },
                { t + 200, Finished { 7 } },
                { t + 1699, Tick {} },
                { t + 1700, Tick {}, "A" } } },
        { "a capture toast puts the hint back once, the toast's end shows it again, a second interruption drops it",
            { { t, Show { normal("A") }, "A" },
                { t + 100, ToastTaken {} },
                { t + 2000, Tick {} },
                { t + 2100, ToastGone {}, "A" },
                { t + 5100, ToastTaken {} },
                { t + 9000, ToastGone {} },
                { t + 20000, Tick {} } } },
        { "two normal hints during a capture: only the second shows afterwards",
            { { t, CaptureStarted { 1 } },
                { t + 10, Show { normal("first") } },
                { t + 20, Show { normal("second") } },
                { t + 30, Finished { 1 } },
                { t + 2000, Tick {}, "second" },
                { t + 6000, ToastGone {} },
                { t + 9000, Tick {} } } },
        { "a normal hint waits for the video to stop and 1,500 ms more; a priority hint does not wait for it",
            { { t, VideoInUse { true } },
                { t + 10, Show { normal("normal") } },
                { t + 20, Show { priority("urgent") }, "urgent" },
                { t + 3000, ToastGone {} },
                { t + 5000, Tick {} },
                { t + 6000, VideoInUse { false } },
                { t + 7499, Tick {} },
                { t + 7500, Tick {}, "normal" } } },
        { "a capture never reported finished stops holding 30 s after its start",
            { { t, CaptureStarted { 9 } },
                { t + 10, Show { normal("A") } },
                { t + 30000, Tick {} },
                { t + 30001, Tick {}, "A" } } },
        { "a toast that never reports its end stops counting as busy after 20 s",
            { { t, ToastTaken {} },
                { t + 10, Show { normal("A") } },
                { t + 19999, Tick {} },
                { t + 20010, Tick {}, "A" } } },
        { "a recording stop holds normal hints until it finishes",
            { { t, JobStarted { 4 } },
                { t + 10, Show { normal("A") } },
                { t + 5000, Tick {} },
                { t + 6000, Finished { 4 } },
                { t + 7500, Tick {}, "A" } } },
        { "a dismissal clears toast busy without showing anything",
            { { t, ToastTaken {} },
                { t + 10, Show { normal("A") } },
                { t + 20, ToastDismissed {} },
                { t + 1519, Tick {} },
                { t + 1520, Tick {}, "A" } } },
    };

    TEST(HintQueue, Scenarios)
    {
        for (const auto& s : scenarios) {
            SCOPED_TRACE(s.name);
            HintQueue queue;
            for (std::size_t i = 0; i < s.steps.size(); ++i) {
                const auto& step = s.steps[i];
                SCOPED_TRACE(::testing::Message() << "step " << i << " at +" << (step.at_ms - t));
                auto shown = queue.step(step.event, step.at_ms, step.hold);
                if (step.shown) {
                    ASSERT_TRUE(shown);
                    EXPECT_EQ(shown->title, step.shown);
                } else {
                    EXPECT_FALSE(shown) << shown->title;
                }
            }
        }
    }

    TEST(HintQueue, AHintPutBackLosesItsNotificationAndIsMarkedShown)
    {
        HintQueue queue;
        Hint h = normal("A");
        h.os_notification = true;
        ASSERT_TRUE(queue.step(Show { h }, t, false));
        queue.step(ToastTaken {}, t + 10, false);
        EXPECT_TRUE(queue.waiting());
        // The toast that interrupted it is gone: the put-back hint returns at
        // once, without its notification.
        auto again = queue.step(ToastGone {}, t + 20, false);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->shown_before);
        EXPECT_FALSE(again->os_notification);
    }

    struct GateFixture {
        orvane::testing::FakeClock clock;
        std::shared_ptr<testing::FakeHintHost> host = std::make_shared<testing::FakeHintHost>();
        bool& hold = host->held;
        std::vector<std::string>& toasts = host->toasts;
        std::vector<std::string>& notes = host->notes;
        std::vector<std::string> logs;
        std::vector<std::function<void()>> pumps;
        HintGate gate { {
            .clock = &clock,
            .host = host,
            .spawn = [this](std::function<void()> work) { pumps.push_back(std::move(work)); },
            .log = [this](std::string_view line) { logs.emplace_back(line); },
        } };
    };

    TEST(HintGate, AHeldHintStartsOnePumpThatShowsItAfterTheCaptureAndEnds)
    {
        GateFixture f;
        f.clock.advance(100000ms);
        f.gate.request(CaptureStarted { 1 });
        Hint h = normal("elevated");
        h.os_notification = true;
        f.gate.request(Show { h });
        f.gate.request(Show { normal("newer") });
        EXPECT_EQ(f.pumps.size(), 1u) << "a second waiting hint starts no second pump";
        EXPECT_EQ(f.logs.back(), "[hint] held until the capture toast is gone");
        f.gate.request(Finished { 1 });
        ASSERT_EQ(f.pumps.size(), 1u);
        f.pumps[0]();
        EXPECT_EQ(f.toasts, (std::vector<std::string> { "newer" }));
        EXPECT_TRUE(f.notes.empty()) << "only the shown hint's own flag asks for a notification";
        EXPECT_EQ(f.logs.back(), "[hint] shown after the capture settled");
        EXPECT_FALSE(f.gate.pump_running());
        // Its passes came every 500 ms until the quiet pause had passed.
        for (auto s : f.clock.sleeps())
            EXPECT_EQ(s, 500ms);
    }

    TEST(HintGate, AShownHintWithTheNotificationFlagAlsoNotifies)
    {
        GateFixture f;
        f.clock.advance(100000ms);
        Hint h = normal("elevated");
        h.os_notification = true;
        f.gate.request(Show { h });
        EXPECT_EQ(f.notes, (std::vector<std::string> { "elevated" }));
        EXPECT_EQ(f.toasts, (std::vector<std::string> { "elevated" }));
        EXPECT_EQ(f.logs, (std::vector<std::string> { "[hint] shown" }));
        EXPECT_TRUE(f.pumps.empty());
    }

}
}
