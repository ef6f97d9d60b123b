#include <gtest/gtest.h>

#include "scroll/fake_desk.h"
#include "scroll/seam_rescues.h"
#include "scroll/strips.h"

namespace orvane::scroll {
namespace {

    using testing::DeskSpec;
    using testing::FakeDesk;
    using testing::LogCapture;
    using testing::make_band;
    using testing::make_page;
    using testing::rows_of;

    // One step of the classic engine frozen at its rescue chain: the frame
    // before (at `prev_at`), the new frame (the desk's view at `next_at`,
    // which the mask refresh grabs again), the strips stitched so far.
    struct Step {
        FakeDesk desk;
        commands::ScrollControls controls;
        LogCapture lines;
        CaptureRun run;
        StitchState state;
        StepFrames frames;

        Step(DeskSpec spec, std::int64_t prev_at, std::int64_t next_at, std::vector<RgbaImage> strips, double expected)
            : desk(spec)
            , run(desk, controls, lines.log(), spec.region)
        {
            state.width = std::uint32_t(spec.region.width);
            state.height = std::uint32_t(spec.region.height);
            state.cw = state.width;
            state.f0 = !strips.empty();
            state.strips = std::move(strips);
            state.total_h = std::uint32_t(stacked_height(state.strips));
            desk.scroll_to(prev_at);
            state.prev = desk.frame();
            desk.scroll_to(next_at);
            frames.next = desk.frame();
            frames.sig_prev = row_signature(state.prev);
            frames.sig_next = row_signature(frames.next);
            frames.expected = expected;
        }
        StepShift rescue() { return rescue_chain(run, state, frames); }
    };

    TEST(RescueChain, AHeaderThatGrewIntoAStickyHeadingIsSearchedBelowIt)
    {
        RgbaImage page = make_page({ .width = 400, .height = 3000 });
        DeskSpec spec { .page = page, .header = make_band(400, 60, 0x204080), .taller_header = make_band(400, 140, 0x802040),
            .taller_from = 100 };
        Step step(spec, 0, 120, { rows_of(page, 0, 300) }, 120);
        step.state.fh = 60;
        auto found = step.rescue();
        EXPECT_EQ(found.shift, 120u) << step.lines.all();
        EXPECT_EQ(found.source, ShiftSource::sticky_top);
        EXPECT_TRUE(step.lines.has("[scroll] mask refresh still None (0/300 rows animated)"));
        EXPECT_TRUE(step.lines.has("[scroll] sticky-top rescue: fh 60(+80) -> Some(120)"));
    }

    TEST(RescueChain, AWholeScreenJumpIsSnappedWithoutAGap)
    {
        RgbaImage page = make_page({ .width = 400, .height = 3000 });
        Step step({ .page = page }, 0, 300, { rows_of(page, 0, 300) }, 90);
        auto found = step.rescue();
        EXPECT_EQ(found.shift, 300u) << step.lines.all();
        EXPECT_EQ(found.source, ShiftSource::snap);
        EXPECT_TRUE(step.lines.has("[scroll] SNAP-stitch seam-verified (band=300 anim=0 exp=90)"));
        EXPECT_EQ(step.state.notches, 1);
    }

    TEST(RescueChain, TheStitchedTailFoundInTheFrameGivesTheNewRows)
    {
        RgbaImage page = make_page({ .width = 400, .height = 3000 });
        // Stitched down to row 410; the reference frame is from elsewhere.
        Step step({ .page = page }, 1507, 210, { rows_of(page, 0, 300), rows_of(page, 300, 110) }, 90);
        auto found = step.rescue();
        EXPECT_EQ(found.shift, 100u) << step.lines.all();
        EXPECT_EQ(found.source, ShiftSource::tail);
        EXPECT_TRUE(step.lines.has("[scroll] seam-stitch: tail matched, 100 new rows"));
        // The tail at the frame's bottom: nothing new.
        Step at_bottom({ .page = page }, 1507, 110, { rows_of(page, 0, 410) }, 90);
        EXPECT_EQ(at_bottom.rescue().shift, 0u);
        EXPECT_TRUE(at_bottom.lines.has("[scroll] seam-stitch: tail at bottom edge (nothing new)"));
    }

    TEST(RescueChain, ALateFixedFooterIsCutFromTheStripsStitched)
    {
        RgbaImage page = make_page({ .width = 400, .height = 3000 });
        RgbaImage footer = make_page({ .width = 400, .height = 40, .line_height = 10, .seed = 7 });
        DeskSpec spec { .page = page, .footer = footer };
        FakeDesk with_footer(spec);
        with_footer.scroll_to(0);
        RgbaImage first = with_footer.frame();
        Step step(spec, 1507, 213, { first, rows_of(first, 200, 100) }, 90);
        auto found = step.rescue();
        EXPECT_TRUE(step.lines.has("[scroll] late fixed-bottom adopted ff=40 (turnover evidence; trimmed 80px across 2 strips)"))
            << step.lines.all();
        EXPECT_EQ(step.state.ff, 40u);
        EXPECT_EQ(step.state.strips[0].height, 260u);
        EXPECT_EQ(step.state.total_h, 320u);
        EXPECT_TRUE(found.shift.has_value());
    }

    TEST(RescueChain, AFailedGrabEndsItWithNothing)
    {
        RgbaImage page = make_page({ .width = 400, .height = 3000 });
        DeskSpec spec { .page = page, .grabs_until_failure = 0 };
        Step step(spec, 0, 300, { rows_of(page, 0, 300) }, 90);
        EXPECT_EQ(step.rescue().shift, std::nullopt);
        EXPECT_FALSE(step.lines.has("SNAP"));
    }

}
}
