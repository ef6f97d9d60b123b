#include <gtest/gtest.h>

#include "scroll/capture_flow.h"
#include "scroll/fake_desk.h"
#include "scroll/fake_host.h"
#include "scroll/strips.h"

namespace orvane::scroll {
namespace {

    using testing::DeskSpec;
    using testing::FakeDesk;
    using testing::FakeHost;
    using testing::LogCapture;
    using testing::make_band;
    using testing::make_page;
    using testing::rows_of;
    using testing::stack;

    using WheelCapture = testing::ScrollCapture;

    RgbaImage standard_page() { return make_page({ .width = 400, .height = 3000 }); }

    // A 100-column sidebar of menu rows in alternating shades, down to its
    // very first column.
    RgbaImage menu_sidebar(std::uint32_t height = 300)
    {
        RgbaImage sidebar = RgbaImage::blank(100, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < 100; ++x) {
                std::uint8_t shade = std::uint8_t((y / 23) % 2 ? 60 + (y * 7) % 40 : 200 - (x * 3) % 30);
                std::uint8_t* p = sidebar.pixels.data() + (std::size_t(y) * 100 + x) * 4;
                p[0] = shade, p[1] = shade, p[2] = std::uint8_t(shade / 2 + 100), p[3] = 255;
            }
        return sidebar;
    }

    // Pages that must come out whole, row for row: the stitched image against
    // the page rendered in one piece.
    TEST(WheelEngine, StitchesPagesWithoutMissingOrDoubledRows)
    {
        RgbaImage header = make_band(400, 60, 0x3060a0);
        RgbaImage footer = make_band(400, 40, 0xa06030);
        RgbaImage repeated = make_page({ .width = 400, .height = 3000, .repeat_at = 30, .repeat = 40 });
        RgbaImage page = standard_page();
        struct Case {
            const char* name;
            DeskSpec spec;
            RgbaImage expected;
        };
        std::vector<Case> cases;
        cases.push_back({ "plain, input only", { .page = page }, page });
        cases.push_back({ "posted wheel works", { .page = page, .posted_works = true }, page });
        cases.push_back({ "smooth scrolling", { .page = page, .glide_ms = 350 }, page });
        cases.push_back({ "40 identical lines", { .page = repeated }, repeated });
        {
            RgbaImage body = rows_of(page, 60, page.height - 60);
            cases.push_back({ "sticky header and footer", { .page = page, .header = header, .footer = footer },
                stack({ &header, &body, &footer }) });
        }
        {
            RgbaImage tall = make_page({ .width = 400, .height = 12000, .seed = 5 });
            cases.push_back({ "twenty screens", { .page = tall, .region = { 100, 100, 400, 600 }, .px_per_notch = 120 }, tall });
        }
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            WheelCapture capture(c.spec);
            capture.run();
            ASSERT_EQ(capture.host.delivered.size(), 1u) << capture.lines.all();
            capture.expect_same(capture.result(), c.expected);
            EXPECT_TRUE(capture.lines.has("[scroll] bottom reached (stall)")) << capture.lines.all();
            EXPECT_EQ(capture.lines.count("[scroll] stall: waiting for more content"), 4);
            EXPECT_TRUE(capture.lines.has("[scroll] done: "));
        }
    }

    // A busy page answers a turn later than the input step's own wait: the
    // engine neither gives up on the wheel nor turns again on top of a turn
    // still on its way, which would leave two frames without overlap.
    TEST(WheelEngine, APageThatAnswersTurnsLateComesOutWhole)
    {
        RgbaImage page = standard_page();
        // Whole screens of one line: only a shift measured at rest tells
        // how far the lines moved.
        RgbaImage repeated = make_page({ .width = 400, .height = 3000, .repeat_at = 30, .repeat = 40 });
        struct Case {
            const char* name;
            DeskSpec spec;
        };
        const Case cases[] = {
            { "every turn late", { .page = page, .late_ms = 400 } },
            { "posted turns late", { .page = page, .posted_works = true, .late_ms = 400 } },
            { "late once a picture comes into view", { .page = page, .late_ms = 400, .late_from = 1200 } },
            { "late and gliding", { .page = page, .glide_ms = 350, .late_ms = 300, .late_from = 900 } },
            { "40 identical lines, late and gliding", { .page = repeated, .glide_ms = 350, .late_ms = 300 } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            WheelCapture capture(c.spec);
            capture.run();
            EXPECT_FALSE(capture.lines.has("switching to manual")) << capture.lines.all();
            EXPECT_EQ(capture.lines.has("[scroll] posted wheel had no effect"), !c.spec.posted_works);
            capture.expect_result(c.spec.page);
            EXPECT_TRUE(capture.lines.has("[scroll] bottom reached (stall)")) << capture.lines.all();
        }
    }

    TEST(WheelEngine, MovesFromPostedTurnsToInputAndParksThePointer)
    {
        WheelCapture capture({ .page = standard_page() });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] posted wheel had no effect; trying SendInput"));
        EXPECT_EQ(capture.desk.posted_turns(), 1);
        EXPECT_GT(capture.desk.input_turns(), 5);
        // Between input steps the pointer rests 3 pixels inside the right edge.
        ScreenPoint edge { capture.region.x + capture.region.width - 3, capture.region.y + capture.region.height / 2 };
        int rests = 0;
        for (const auto& at : capture.desk.pointer_moves())
            rests += at == edge;
        EXPECT_GT(rests, 5);
        ASSERT_TRUE(capture.host.shown_at);
        EXPECT_EQ(capture.host.shown_at->y, capture.region.y + capture.region.height + 12);
    }

    TEST(WheelEngine, TrimsTheBrowsersOwnBarWithoutThePrePass)
    {
        RgbaImage page = standard_page();
        RgbaImage bar = make_band(400, 80, 0x808080);
        WheelCapture capture({ .page = page, .header = bar });
        capture.host.values.start_top = false;
        capture.run();
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        // No copy of the bar: the result starts with the page's rows below it.
        RgbaImage body = rows_of(page, 80, page.height - 80);
        capture.expect_same(capture.result(), body);
        EXPECT_FALSE(capture.lines.has("pre-pass sweep"));
    }

    TEST(WheelEngine, PutsAFixedSidebarBackOnce)
    {
        RgbaImage sidebar = menu_sidebar();
        struct Case {
            const char* name;
            DeskSpec spec;
        };
        // Identical lines from row 200 on, moved by whole lines at the first
        // turn: the view's last 100 rows stand still and move with the page
        // at once, which makes no footer.
        RgbaImage repeated = make_page({ .width = 400, .height = 3000, .repeat_at = 10, .repeat = 15 });
        std::vector<Case> cases {
            { "distinct lines", { .page = standard_page(), .sidebar = sidebar } },
            { "identical lines at the view's bottom, a turn of whole lines",
                { .page = repeated, .px_per_notch = 140, .sidebar = sidebar } },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            WheelCapture capture(c.spec);
            capture.run();
            ASSERT_EQ(capture.host.delivered.size(), 1u) << capture.lines.all();
            const RgbaImage& image = capture.result();
            ASSERT_TRUE(capture.lines.has("[scroll] fixed columns confirmed cl=100 cw=300")) << capture.lines.all();
            EXPECT_TRUE(capture.lines.has("[scroll] fixed columns restored: cl=100 cw=300 w=400 (L664)"));
            RgbaImage centre = crop(image, 100, 0, 300, image.height);
            capture.expect_same(centre, crop(c.spec.page, 100, 0, 300, c.spec.page.height));
            // The sidebar's rows once, its last row repeated below.
            capture.expect_same(crop(image, 0, 0, 100, 300), sidebar);
            capture.expect_same(crop(image, 0, 2000, 100, 1), rows_of(sidebar, 299, 1));
        }
    }

    // A page whose list holds 40 identical 50-row lines among distinct ones,
    // under a sticky header, above a fixed footer and beside a fixed
    // sidebar that runs down beside the footer: the list comes out row for
    // row, and the sidebar once, its rows beside the footer included.
    TEST(WheelEngine, ARunOfIdenticalLinesBetweenFixedPartsComesOutWhole)
    {
        RgbaImage header = make_band(400, 60, 0x3060a0);
        RgbaImage footer = make_band(400, 40, 0xa06030);
        RgbaImage sidebar = menu_sidebar(600);
        RgbaImage page = make_page({ .width = 400, .height = 4000, .line_height = 50, .repeat_at = 20, .repeat = 40 });
        RgbaImage body = rows_of(page, 60, page.height - 60);
        RgbaImage whole = stack({ &header, &body, &footer });
        struct Case {
            const char* name;
            std::int32_t px_per_notch;
            std::int32_t glide_ms;
        };
        std::vector<Case> cases {
            { "a turn of 90 rows", 90, 0 },
            { "a turn of whole lines", 100, 0 },
            { "a turn of one line, gliding", 50, 300 },
            { "a turn of 150 rows, gliding", 150, 500 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            WheelCapture capture({ .page = page, .region = { 100, 100, 400, 600 }, .px_per_notch = c.px_per_notch,
                .glide_ms = c.glide_ms, .header = header, .footer = footer, .sidebar = sidebar });
            capture.run();
            ASSERT_EQ(capture.host.delivered.size(), 1u) << capture.lines.all();
            const RgbaImage& image = capture.result();
            capture.expect_same(crop(image, 100, 0, 300, image.height), crop(whole, 100, 0, 300, whole.height));
            capture.expect_same(crop(image, 0, 0, 100, 600), sidebar);
        }
    }

    TEST(WheelEngine, AWindowThatIgnoresInputEndsInManualModeWithOneFrame)
    {
        RgbaImage page = standard_page();
        WheelCapture capture({ .page = page, .input_works = false, .keys_work = false });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] no auto-scroll response; switching to manual"));
        EXPECT_TRUE(capture.lines.has("[scroll] cap reached"));
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        capture.expect_same(capture.result(), rows_of(page, 0, 300));
        EXPECT_NEAR(capture.desk.elapsed_s(), 20 + 6, 4.0); // the pre-pass's sweeps, then 20 s
        ASSERT_FALSE(capture.host.reports.empty());
        EXPECT_EQ(capture.host.reports.back().phase, "manual");
    }

    // The user scrolls in manual mode: what moves is stitched.
    TEST(WheelEngine, ManualModeStitchesWhatTheUserScrolls)
    {
        RgbaImage page = standard_page();
        WheelCapture capture({ .page = page, .input_works = false, .keys_work = false });
        double next_turn = 8;
        capture.desk.on_time = [&](double seconds) {
            if (seconds >= next_turn && seconds < 18) {
                next_turn += 0.5;
                capture.desk.set_percent(capture.desk.percent() + 1.5);
            }
            if (seconds >= 18)
                capture.controls.request_manual_done();
        };
        capture.run();
        ASSERT_EQ(capture.host.delivered.size(), 1u) << capture.lines.all();
        const RgbaImage& image = capture.result();
        EXPECT_GT(image.height, 600u);
        capture.expect_same(image, rows_of(page, 0, image.height));
    }

    TEST(WheelEngine, EndsAsTheUserOrTheWindowSays)
    {
        RgbaImage page = make_page({ .width = 400, .height = 8000 });
        struct Case {
            const char* name;
            std::function<void(WheelCapture&, double)> at_time;
            std::optional<int> grabs_until_failure;
            bool delivered;
            const char* line;
        };
        std::vector<Case> cases {
            { "stop", [](WheelCapture& c, double s) { if (s > 9) c.controls.request_abort(); }, {}, false, "[scroll] aborted by user" },
            { "finish", [](WheelCapture& c, double s) { if (s > 9) c.controls.request_manual_done(); }, {}, true, "[scroll] done:" },
            { "window closes", {}, 40, true, "[scroll] capture failed mid-scroll: the window is gone" },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            WheelCapture capture({ .page = page, .grabs_until_failure = c.grabs_until_failure });
            if (c.at_time)
                capture.desk.on_time = [&capture, &c](double s) { c.at_time(capture, s); };
            capture.run();
            EXPECT_TRUE(capture.lines.has(c.line)) << capture.lines.all();
            ASSERT_EQ(capture.host.delivered.size(), c.delivered ? 1u : 0u);
            if (!c.delivered)
                continue;
            const RgbaImage& image = capture.result();
            EXPECT_GT(image.height, 300u);
            EXPECT_LT(image.height, page.height);
            capture.expect_same(image, rows_of(page, 0, image.height));
        }
    }

    TEST(WheelEngine, AnEndlessFeedEndsAtACap)
    {
        RgbaImage page = make_page({ .width = 300, .height = 2000 });
        RgbaImage more = make_page({ .width = 300, .height = 1000, .seed = 3 });
        WheelCapture capture({ .page = page, .region = { 0, 0, 300, 400 }, .growth = more, .grows = -1 });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] cap reached")) << capture.lines.all();
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        const RgbaImage& image = capture.result();
        EXPECT_GT(image.height, 10000u);
        capture.expect_same(image, rows_of(capture.desk.page(), 0, image.height));
    }

    TEST(WheelEngine, APageThatLoadsMoreAtItsEndIsFollowed)
    {
        RgbaImage page = make_page({ .width = 400, .height = 1500 });
        RgbaImage more = make_page({ .width = 400, .height = 600, .seed = 4 });
        WheelCapture capture({ .page = page, .growth = more, .grows = 3 });
        capture.run();
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        capture.expect_same(capture.result(), capture.desk.page());
        EXPECT_EQ(capture.desk.page().height, 1500u + 3 * 600);
    }

    TEST(WheelEngine, ARegionOfAnimationOnlyGivesOneFrame)
    {
        WheelCapture capture({ .page = standard_page(), .animated_from = 0, .animated_rows = 290 });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] animation mask: 290/300 rows animated (dominated=true)"));
        EXPECT_TRUE(capture.lines.has("[scroll] region dominated by animation; saving single frame"));
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        EXPECT_EQ(capture.result().height, 300u);
    }

    TEST(WheelEngine, AnAnimatedBandIsMaskedOut)
    {
        RgbaImage page = standard_page();
        RgbaImage bar = make_band(400, 50, 0x506070);
        // A ticker inside the fixed top bar.
        WheelCapture capture({ .page = page, .header = bar, .animated_from = 10, .animated_rows = 20 });
        capture.host.values.start_top = false;
        capture.run();
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        capture.expect_same(capture.result(), rows_of(page, 50, page.height - 50));
    }

    // From row 1500 on a notch jumps 330 rows, and the step's three notches
    // leave no overlap. A ticker in the top rows keeps the engine from
    // taking the jump for a page that turned over: it reverses, and the
    // next stitch joins at the stitched tail.
    TEST(WheelEngine, OvershootsAreReversedAndRejoinedAtTheTail)
    {
        RgbaImage page = make_page({ .width = 400, .height = 6000 });
        WheelCapture capture({ .page = page, .region = { 100, 100, 400, 500 }, .faster_from = 1500, .faster_px = 330,
            .animated_from = 0, .animated_rows = 30 });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] OVERSHOOT reverse (os=1 notches=3)")) << capture.lines.all();
        EXPECT_TRUE(capture.lines.has("[scroll] re-anchor: seam found, stitching"));
        EXPECT_FALSE(capture.lines.has("SNAP-stitch"));
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        const RgbaImage& image = capture.result();
        ASSERT_EQ(image.height, page.height);
        capture.expect_same(crop(image, 0, 30, 400, image.height - 30), rows_of(page, 30, page.height - 30));
    }

    TEST(WheelEngine, InputMovesOffAnInnerScrollerAtTheCentre)
    {
        RgbaImage page = standard_page();
        // Rows 100 to 199 of the 300-row region scroll on their own: the
        // centre, the insets (all at mid-height) move only them.
        WheelCapture capture({ .page = page, .inner_from = 100, .inner_rows = 100 });
        capture.host.values.start_top = false;
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] center LOOKS_INNER")) << capture.lines.all();
        EXPECT_TRUE(capture.lines.has("[scroll] retarget rejected; trying candidate 2"));
        EXPECT_TRUE(capture.lines.has("[scroll] retarget candidate 3 kept"));
    }

    TEST(WheelEngine, AllRetargetsRejectedRevertsToTheCentre)
    {
        WheelCapture capture({ .page = standard_page(), .inner_from = 60, .inner_rows = 100 });
        capture.desk.on_time = [&](double s) {
            if (s > 30)
                capture.controls.request_manual_done();
        };
        capture.host.values.start_top = false;
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] all retargets rejected; reverting to center")) << capture.lines.all();
    }

}
}
