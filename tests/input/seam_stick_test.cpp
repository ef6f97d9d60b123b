// The seam stick's rules on a standing clock: the seams found between
// monitors, the hold and its release at the thresholds, and the log lines
// of its starts and statistics. The barriers are a stand-in that records
// what was raised; the real ones are in seam_stick_x11_test.

#include "input/desktop/seam_stick.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace orvane::input {
namespace {

    using namespace std::chrono_literals;
    using platform::LineAxis;
    using platform::PushAnswer;

    struct FakeRun final : platform::BarrierRun {
        int* alive;
        explicit FakeRun(int* a)
            : alive(a)
        {
            ++*alive;
        }
        ~FakeRun() override { --*alive; }
    };

    struct FakeBarriers final : platform::PointerBarriers {
        std::vector<std::vector<platform::BarrierLine>> raised;
        std::optional<std::string> refuse;
        int alive = 0;
        std::expected<std::unique_ptr<platform::BarrierRun>, std::string> raise(
            const std::vector<platform::BarrierLine>& lines, platform::BarrierHolder&, std::chrono::milliseconds) override
        {
            if (refuse)
                return std::unexpected(*refuse);
            raised.push_back(lines);
            return std::make_unique<FakeRun>(&alive);
        }
    };

    const std::vector<platform::ScreenRect> side_by_side { { 0, 0, 1920, 1080 }, { 1920, 0, 1920, 1080 } };

    struct Rig {
        testing::FakeClock clock;
        FakeBarriers barriers;
        std::vector<std::string> log, errors;
        SeamStick stick { { .barriers = &barriers,
            .clock = clock,
            .log = [this](std::string_view line) { log.emplace_back(line); },
            .error_line = [this](std::string_view line) { errors.emplace_back(line); } } };

        PushAnswer push(std::int32_t x, std::int32_t y = 500) { return stick.pushed(0, { x, y }); }
    };

    TEST(SeamStickSeams, FoundWhereEdgesMeetExactly)
    {
        struct Case {
            const char* name;
            std::vector<platform::ScreenRect> monitors;
            std::vector<VerticalSeam> vertical;
            std::vector<HorizontalSeam> horizontal;
        };
        const std::vector<Case> cases {
            { "one monitor", { { 0, 0, 1920, 1080 } }, {}, {} },
            { "side by side", side_by_side, { { 1920, 0, 1080 } }, {} },
            { "right one taller and higher", { { 0, 0, 1920, 1080 }, { 1920, -200, 1080, 1920 } }, { { 1920, 0, 1080 } },
                {} },
            { "stacked", { { 0, 0, 1920, 1080 }, { 0, 1080, 1920, 1080 } }, {}, { { 1080, 0, 1920 } } },
            { "gap between", { { 0, 0, 1920, 1080 }, { 1921, 0, 1920, 1080 } }, {}, {} },
            { "overlapping", { { 0, 0, 1920, 1080 }, { 1900, 0, 1920, 1080 } }, {}, {} },
            { "touching only at a corner", { { 0, 0, 1920, 1080 }, { 1920, 1080, 1920, 1080 } }, {}, {} },
        };
        for (const auto& c : cases) {
            auto seams = find_monitor_seams(c.monitors);
            EXPECT_EQ(seams.vertical, c.vertical) << c.name;
            EXPECT_EQ(seams.horizontal, c.horizontal) << c.name;
        }
    }

    TEST(SeamStickStart, LogsItsSeamsAndRaisesThemOnlyWhereThereAreSome)
    {
        Rig one;
        one.stick.start({ { 0, 0, 1920, 1080 } });
        EXPECT_EQ(one.log, std::vector<std::string> { "seam-start rects=[[0, 0, 1920, 1080]] vseams=[] hseams=[]" });
        EXPECT_TRUE(one.barriers.raised.empty());
        EXPECT_FALSE(one.stick.enabled());

        Rig two;
        two.stick.start(side_by_side);
        EXPECT_EQ(two.log, std::vector<std::string> {
                               "seam-start rects=[[0, 0, 1920, 1080], [1920, 0, 1920, 1080]] vseams=[(1920, 0, 1080)] hseams=[]" });
        ASSERT_EQ(two.barriers.raised.size(), 1u);
        ASSERT_EQ(two.barriers.raised[0].size(), 1u);
        const auto& line = two.barriers.raised[0][0];
        EXPECT_EQ(line.axis, LineAxis::vertical);
        EXPECT_EQ(line.at, 1920);
        EXPECT_EQ(line.from, 0);
        EXPECT_EQ(line.to, 1080);
        EXPECT_TRUE(two.stick.enabled());

        // A second start replaces the first run's barriers.
        two.stick.start(side_by_side);
        EXPECT_EQ(two.barriers.raised.size(), 2u);
        EXPECT_EQ(two.barriers.alive, 1);
        two.stick.stop();
        EXPECT_EQ(two.barriers.alive, 0);
        EXPECT_FALSE(two.stick.enabled());
    }

    TEST(SeamStickStart, RefusedBarriersLeaveItOffAndSaySo)
    {
        Rig rig;
        rig.barriers.refuse = "the X display has no pointer barriers (XFixes 5)";
        rig.stick.start(side_by_side);
        EXPECT_FALSE(rig.stick.enabled());
        ASSERT_EQ(rig.errors.size(), 1u);
        EXPECT_EQ(rig.errors[0], "[seam] pointer barriers failed: the X display has no pointer barriers (XFixes 5)");
        EXPECT_EQ(rig.push(1925), PushAnswer::let_pass);
    }

    TEST(SeamStickHold, HoldsForThreeHundredTwentyMillisecondsFromTheFirstPush)
    {
        Rig rig;
        rig.stick.start(side_by_side);
        EXPECT_EQ(rig.push(1925), PushAnswer::hold);
        EXPECT_TRUE(rig.stick.holding());
        rig.clock.advance(200ms);
        EXPECT_EQ(rig.push(1925), PushAnswer::hold);
        rig.clock.advance(119ms);
        EXPECT_EQ(rig.push(1925), PushAnswer::hold) << "319 ms after the first push";
        rig.clock.advance(1ms);
        EXPECT_EQ(rig.push(1925), PushAnswer::let_pass) << "the first push at 320 ms passes";
        EXPECT_FALSE(rig.stick.holding());
        // Coming back over the seam later is a new hold.
        EXPECT_EQ(rig.push(1915), PushAnswer::hold);
    }

    TEST(SeamStickHold, MovingBackBeyondTwelvePixelsEndsTheHold)
    {
        struct Case {
            std::int32_t back_to;
            bool hold_kept;
        };
        for (auto [back_to, kept] : { Case { 1908, true }, Case { 1907, false }, Case { 1932, true }, Case { 1933, false } }) {
            Rig rig;
            rig.stick.start(side_by_side);
            ASSERT_EQ(rig.push(1925), PushAnswer::hold);
            rig.clock.advance(400ms);
            EXPECT_EQ(rig.stick.moved({ back_to, 500 }), kept) << back_to;
            // A kept hold has run past its time, so the push passes; an ended
            // one makes the push start a new hold.
            EXPECT_EQ(rig.push(1925), kept ? PushAnswer::let_pass : PushAnswer::hold) << back_to;
        }
    }

    TEST(SeamStickHold, AnotherSeamStartsItsOwnHold)
    {
        Rig rig;
        rig.stick.start({ { 0, 0, 1920, 1080 }, { 1920, 0, 1920, 1080 }, { 0, 1080, 1920, 1080 } });
        ASSERT_EQ(rig.barriers.raised.at(0).size(), 2u);
        EXPECT_EQ(rig.stick.pushed(0, { 1925, 500 }), PushAnswer::hold);
        rig.clock.advance(400ms);
        EXPECT_EQ(rig.stick.pushed(1, { 500, 1085 }), PushAnswer::hold) << "the horizontal seam's hold starts now";
        rig.clock.advance(100ms);
        EXPECT_EQ(rig.stick.pushed(1, { 500, 1085 }), PushAnswer::hold);
        rig.stick.stop();
        ASSERT_EQ(rig.log.size(), 2u);
        EXPECT_EQ(rig.log[1], "seam-stop: blocked=3 samples(pt.x,pt.y,axis,seam)=[(1925, 500, 'V', 1920), (500, 1085, 'H', 1080), "
                              "(500, 1085, 'H', 1080)]");
    }

    TEST(SeamStickStats, SevenHeldPushesWriteOneLineWithSixSamples)
    {
        Rig rig;
        rig.stick.start(side_by_side);
        for (int i = 0; i < 7; ++i)
            ASSERT_EQ(rig.push(1921 + i), PushAnswer::hold);
        rig.stick.stop();
        rig.stick.stop();
        ASSERT_EQ(rig.log.size(), 2u) << "the start line, then one statistics line";
        EXPECT_EQ(rig.log[1], "seam-stop: blocked=7 samples(pt.x,pt.y,axis,seam)=[(1921, 500, 'V', 1920), (1922, 500, 'V', 1920), "
                              "(1923, 500, 'V', 1920), (1924, 500, 'V', 1920), (1925, 500, 'V', 1920), (1926, 500, 'V', 1920)]");
    }

    TEST(SeamStickStats, AnUnwrittenRunIsWrittenAtTheNextStartAsCarryover)
    {
        Rig rig;
        rig.stick.start(side_by_side);
        ASSERT_EQ(rig.push(1925), PushAnswer::hold);
        ASSERT_EQ(rig.push(1926), PushAnswer::hold);
        rig.stick.ended("monitors changed"); // the run's end clears the flag, so no stop writes them
        rig.stick.stop();
        EXPECT_EQ(rig.log.size(), 1u);
        rig.stick.start(side_by_side);
        ASSERT_EQ(rig.log.size(), 3u);
        EXPECT_EQ(rig.log[2], "seam-carryover: blocked=2 samples(pt.x,pt.y,axis,seam)=[(1925, 500, 'V', 1920), (1926, 500, 'V', 1920)]");
        EXPECT_EQ(rig.errors.back(), "[seam] barriers raised, watching the pointer");
    }

    TEST(SeamStickHold, PushesWhileOffPass)
    {
        Rig rig;
        EXPECT_EQ(rig.push(1925), PushAnswer::let_pass);
        rig.stick.start(side_by_side);
        rig.stick.stop();
        EXPECT_EQ(rig.push(1925), PushAnswer::let_pass);
        EXPECT_EQ(rig.log.size(), 1u) << "nothing held, nothing written";
    }

}
}
