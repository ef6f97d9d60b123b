#include <gtest/gtest.h>

#include "scroll/capture_flow.h"
#include "scroll/fake_desk.h"
#include "scroll/fake_host.h"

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

    struct Capture : testing::ScrollCapture {
        explicit Capture(DeskSpec spec)
            : ScrollCapture(std::move(spec), true)
        {
        }
    };

    RgbaImage long_page() { return make_page({ .width = 400, .height = 6000 }); }
    // A footer of small text: its rows vary, as a real footer's do.
    RgbaImage text_footer(std::uint32_t seed) { return make_page({ .width = 400, .height = 40, .line_height = 10, .seed = seed }); }

    TEST(FastPath, JumpsThroughThePageAndStitchesItWhole)
    {
        RgbaImage page = long_page();
        RgbaImage footer = text_footer(11);
        RgbaImage body = rows_of(page, 0, page.height);
        struct Case {
            const char* name;
            DeskSpec spec;
            RgbaImage expected;
        };
        std::vector<Case> cases;
        cases.push_back({ "plain", { .page = page, .scroller = true }, page });
        cases.push_back({ "fixed footer", { .page = page, .footer = footer, .scroller = true }, stack({ &body, &footer }) });
        cases.push_back({ "40 identical lines",
            { .page = make_page({ .width = 400, .height = 6000, .repeat_at = 50, .repeat = 40 }), .scroller = true },
            make_page({ .width = 400, .height = 6000, .repeat_at = 50, .repeat = 40 }) });
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            Capture capture(c.spec);
            capture.run();
            EXPECT_TRUE(capture.lines.has("[scroll] uia fast: engaged view=")) << capture.lines.all();
            EXPECT_TRUE(capture.lines.has("[scroll] uia fast done: "));
            EXPECT_FALSE(capture.lines.has("bailed -> classic"));
            capture.expect_result(c.expected);
        }
    }

    TEST(FastPath, GivesUpToTheClassicEngine)
    {
        RgbaImage page = long_page();
        struct Case {
            const char* name;
            DeskSpec spec;
            const char* line;
        };
        std::vector<Case> cases {
            { "no scroller", { .page = page }, "[scroll] uia fast path bailed -> classic engine" },
            { "view 98 %", { .page = page, .scroller = true, .scroller_view_override = 98 },
                "[scroll] uia fast: bail - view=98.0% out of range" },
            { "small calibration", { .page = page, .region = { 100, 100, 400, 300 }, .scroller = true, .scroller_view_override = 1.2 },
                "[scroll] uia fast: bail - calibration too small (d=" },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            Capture capture(c.spec);
            capture.run();
            EXPECT_TRUE(capture.lines.has(c.line)) << capture.lines.all();
            EXPECT_TRUE(capture.lines.has("[scroll] uia fast path bailed -> classic engine"));
            EXPECT_GT(capture.desk.input_turns(), 0);
            capture.expect_result(page);
        }
    }

    TEST(FastPath, WithTheSettingOffItIsNotTried)
    {
        Capture capture({ .page = long_page(), .scroller = true });
        capture.host.values.fast_path = false;
        capture.run();
        EXPECT_FALSE(capture.lines.has("uia fast"));
        capture.expect_result(long_page());
    }

    TEST(FastPath, AnInnerScrollerTooSmallMakesItLookFurtherOut)
    {
        RgbaImage page = long_page();
        Capture capture({ .page = page, .scroller = true, .inner_from = 80, .inner_rows = 140, .inner_range = 140,
            .inner_is_scroller = true, .inner_view = 80 });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] uia fast: scroller too small (range=")) << capture.lines.all();
        EXPECT_TRUE(capture.lines.has("skip=1"));
        EXPECT_TRUE(capture.lines.has("[scroll] uia fast done: "));
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        EXPECT_EQ(capture.host.delivered[0].height, page.height);
    }

    TEST(FastPath, FollowsAPageThatGrowsAtItsEnd)
    {
        RgbaImage page = make_page({ .width = 400, .height = 2000 });
        RgbaImage more = make_page({ .width = 400, .height = 1500, .seed = 6 });
        Capture capture({ .page = page, .growth = more, .grows = 2, .scroller = true });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] uia fast: page grew view=")) << capture.lines.all();
        capture.expect_result(capture.desk.page());
        EXPECT_EQ(capture.desk.page().height, 5000u);
    }

    // The service's range ends at a third of the page while the wheel still
    // moves it: the bottom check hands over, and the classic engine takes
    // the page from its top.
    TEST(FastPath, AStaleEndHandsOverToTheClassicEngine)
    {
        RgbaImage page = long_page();
        Capture capture({ .page = page, .posted_works = true, .scroller = true, .scroller_range = 2000 });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] uia fast: bottom check (posted) d=Some(")) << capture.lines.all();
        EXPECT_TRUE(capture.lines.has("-> page continues (UIA stale) -> classic"));
        EXPECT_TRUE(capture.lines.has("[scroll] uia fast path bailed -> classic engine"));
        capture.expect_result(page);
    }

    TEST(FastPath, ALateFooterIsTrimmedOnItsSecondSighting)
    {
        RgbaImage page = long_page();
        // A slim bar that appears once the page is scrolled, under a tall view.
        RgbaImage footer = make_page({ .width = 400, .height = 16, .line_height = 8, .seed = 12 });
        Capture capture({ .page = page, .region = { 100, 100, 400, 600 }, .footer = footer, .footer_from = 700, .scroller = true });
        capture.run();
        EXPECT_TRUE(capture.lines.has("[scroll] uia fast: late fixed-bottom candidate 16 (wait for 2nd sighting)"))
            << capture.lines.all();
        EXPECT_TRUE(capture.lines.has("[scroll] uia fast: late fixed-bottom ff=16 (trimmed"));
        EXPECT_FALSE(capture.lines.has("bailed -> classic"));
        // The bar once, at the bottom: the strips stitched while it was
        // unknown lose their bottom rows, where it stood.
        ASSERT_EQ(capture.host.delivered.size(), 1u);
        const RgbaImage& image = capture.host.delivered[0];
        capture.expect_same(rows_of(image, image.height - 16, 16), footer);
        RgbaImage bar_row = rows_of(footer, 4, 1);
        int copies = 0;
        for (std::uint32_t y = 0; y < image.height; ++y)
            copies += testing::compare_rows(rows_of(image, y, 1), bar_row).rows_differing == 0;
        EXPECT_EQ(copies, 1);
    }

    TEST(FastPath, StopDeliversNothingAndFinishKeepsTheFooter)
    {
        RgbaImage page = long_page();
        RgbaImage footer = text_footer(11);
        for (bool stop : { true, false }) {
            SCOPED_TRACE(stop ? "stop" : "finish");
            Capture capture({ .page = page, .footer = footer, .scroller = true });
            capture.desk.on_time = [&](double) {
                if (capture.desk.percent() > 40)
                    stop ? capture.controls.request_abort() : capture.controls.request_manual_done();
            };
            capture.run();
            if (stop) {
                EXPECT_TRUE(capture.host.delivered.empty());
                EXPECT_FALSE(capture.lines.has("bailed -> classic"));
                continue;
            }
            ASSERT_EQ(capture.host.delivered.size(), 1u);
            const RgbaImage& image = capture.host.delivered[0];
            EXPECT_LT(image.height, page.height);
            auto body = rows_of(page, 0, image.height - 40);
            auto difference = testing::compare_rows(image, stack({ &body, &footer }));
            EXPECT_EQ(difference.rows_differing, 0) << capture.lines.all();
        }
    }

}
}
