#include <gtest/gtest.h>

#include "scroll/fake_desk.h"
#include "scroll/scroll_input.h"
#include "scroll/settle_wait.h"

namespace orvane::scroll {
namespace {

    using namespace std::chrono_literals;
    using testing::DeskSpec;
    using testing::FakeDesk;
    using testing::LogCapture;
    using testing::make_page;

    DeskSpec page_spec() { return { .page = make_page({ .width = 400, .height = 3000 }) }; }

    TEST(KeySweep, TellsWhetherThePageMovedAndCameToRest)
    {
        struct Case {
            const char* name;
            bool keys_work;
            std::int32_t glide_ms;
            bool moved;
            int grabs;
        };
        for (Case c : {
                 Case { "no keyboard input", false, 0, false, 1 + 9 },
                 Case { "jumps at once", true, 0, true, 1 + 2 },
                 Case { "keeps animating", true, 60'000, true, 1 + 27 },
             }) {
            SCOPED_TRACE(c.name);
            DeskSpec spec = page_spec();
            spec.keys_work = c.keys_work;
            spec.glide_ms = c.glide_ms;
            FakeDesk desk(spec);
            commands::ScrollControls controls;
            ASSERT_TRUE(controls.try_start());
            EXPECT_EQ(key_sweep(desk, controls, NavigationKey::end, spec.region), c.moved);
            EXPECT_EQ(desk.grabs(), c.grabs);
        }
    }

    TEST(KeySweep, AStopBeforeItSendsTheKeyButLooksNoMore)
    {
        FakeDesk desk(page_spec());
        commands::ScrollControls controls;
        ASSERT_TRUE(controls.try_start());
        controls.request_abort();
        EXPECT_FALSE(key_sweep(desk, controls, NavigationKey::end, page_spec().region));
        EXPECT_EQ(desk.grabs(), 1);
        EXPECT_EQ(desk.offset(), desk.max_offset());
    }

    TEST(KeySweep, AFailedGrabEndsTheLooks)
    {
        DeskSpec spec = page_spec();
        spec.glide_ms = 60'000;
        spec.grabs_until_failure = 4;
        FakeDesk desk(spec);
        commands::ScrollControls controls;
        EXPECT_TRUE(key_sweep(desk, controls, NavigationKey::end, spec.region));
        spec.grabs_until_failure = 0;
        FakeDesk gone(spec);
        EXPECT_FALSE(key_sweep(gone, controls, NavigationKey::end, spec.region));
    }

    TEST(WheelSteps, PostedStepsLeaveThePointerAndInputStepsRestIt)
    {
        DeskSpec spec = page_spec();
        spec.posted_works = true;
        FakeDesk desk(spec);
        WheelSteps wheel(desk);
        ScreenPoint target { 300, 250 }, rest { 497, 250 };
        auto before = desk.now();
        wheel.step(rest, -wheel_notch, WheelMode::posted, target);
        EXPECT_EQ(desk.now() - before, 160ms);
        EXPECT_TRUE(desk.pointer_moves().empty());
        EXPECT_EQ(desk.offset(), 90);
        wheel.step(rest, -2 * wheel_notch, WheelMode::input, target);
        EXPECT_EQ(desk.now() - before, 320ms);
        ASSERT_EQ(desk.pointer_moves().size(), 2u);
        EXPECT_EQ(desk.pointer_moves()[0], target);
        EXPECT_EQ(desk.pointer_moves()[1], rest);
        EXPECT_EQ(desk.offset(), 270);
    }

    // A wheel turns in whole notches here: a third of a notch waits until
    // three steps make one.
    TEST(WheelSteps, SubNotchStepsAddUpToWholeNotches)
    {
        DeskSpec spec = page_spec();
        spec.posted_works = true;
        FakeDesk desk(spec);
        WheelSteps wheel(desk);
        std::vector<std::int64_t> offsets;
        for (int i = 0; i < 6; ++i) {
            wheel.step({}, -wheel_notch / 3, WheelMode::posted, { 300, 250 });
            offsets.push_back(desk.offset());
        }
        EXPECT_EQ(offsets, (std::vector<std::int64_t> { 0, 0, 90, 90, 90, 180 }));
        EXPECT_EQ(desk.posted_turns(), 2);
    }

    TEST(SettleWait, ReturnsOnceTwoGrabsAgree)
    {
        LogCapture lines;
        commands::ScrollControls controls;
        {
            FakeDesk desk(page_spec());
            auto start = desk.now();
            RgbaImage settled = settle_wait(desk, controls, page_spec().region, desk.frame(), {}, lines.log());
            EXPECT_EQ(desk.now() - start, 120ms);
            EXPECT_EQ(settled, desk.frame());
            EXPECT_FALSE(lines.has("settle waited"));
        }
        DeskSpec spec = page_spec();
        spec.animated_from = 100;
        spec.animated_rows = 30;
        FakeDesk desk(spec);
        auto start = desk.now();
        (void)settle_wait(desk, controls, spec.region, desk.frame(), {}, lines.log());
        EXPECT_EQ(desk.now() - start, 1200ms);
        EXPECT_TRUE(lines.has("[scroll] settle waited 1200ms (10 rounds)")) << lines.all();
        // Masked, the same animation does not hold the wait.
        RowMask mask(300, 0);
        std::fill(mask.begin() + 100, mask.begin() + 130, 1);
        FakeDesk masked_desk(spec);
        start = masked_desk.now();
        (void)settle_wait(masked_desk, controls, spec.region, masked_desk.frame(), mask, lines.log());
        EXPECT_EQ(masked_desk.now() - start, 120ms);
    }

}
}
