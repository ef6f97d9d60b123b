#include <gtest/gtest.h>

#include "scroll/fake_desk.h"
#include "scroll/frame_signatures.h"
#include "scroll/seam_rescues.h"

#include <cmath>
#include <limits>

namespace orvane::scroll {
namespace {

    using testing::LogCapture;
    using testing::make_page;
    using testing::rows_of;

    // A varied signature: no two nearby rows alike, far apart in value.
    Signature varied(std::size_t rows, std::uint32_t seed = 3)
    {
        Signature out(rows);
        std::uint32_t state = seed;
        for (auto& v : out) {
            state = state * 1103515245u + 12345u;
            v = double((state >> 8) % 1000);
        }
        return out;
    }

    // The view moved down by `shift`: row r of the result is row r + shift.
    Signature scrolled(const Signature& page, std::size_t from, std::size_t rows)
    {
        return Signature(page.begin() + std::ptrdiff_t(from), page.begin() + std::ptrdiff_t(from + rows));
    }

    TEST(RowDelta, FindsTheShiftOfAScrolledPage)
    {
        Signature page = varied(2000);
        struct Case {
            std::size_t shift;
            std::uint32_t top, bottom;
        };
        for (Case c : { Case { 37, 0, 0 }, Case { 120, 0, 0 }, Case { 300, 0, 0 }, Case { 120, 60, 40 } }) {
            LogCapture lines;
            auto found = row_delta(scrolled(page, 500, 600), scrolled(page, 500 + c.shift, 600), c.top, c.bottom,
                std::nullopt, {}, lines.log());
            EXPECT_EQ(found, std::optional<std::uint32_t>(c.shift)) << c.shift;
            EXPECT_TRUE(lines.has("[scroll] delta norm0=")) << lines.all();
        }
    }

    TEST(RowDelta, StandingStillIsZero)
    {
        LogCapture lines;
        Signature page = varied(600);
        EXPECT_EQ(row_delta(page, page, 0, 0, std::nullopt, {}, lines.log()), 0u);
        // One colour: every shift scores 0, and standing still wins.
        Signature flat(600, 812.0);
        EXPECT_EQ(row_delta(flat, flat, 0, 0, 120.0, {}, lines.log()), 0u);
    }

    TEST(RowDelta, RefusesWhatItCannotJudge)
    {
        LogCapture lines;
        EXPECT_EQ(row_delta(varied(100), varied(100), 30, 30, std::nullopt, {}, lines.log()), std::nullopt);
        EXPECT_TRUE(lines.has("[scroll] delta EARLY-None: thin band top=30 bot=70 h=100"));
        EXPECT_EQ(row_delta(varied(100), varied(101), 0, 0, std::nullopt, {}, lines.log()), std::nullopt);
        EXPECT_TRUE(lines.has("[scroll] delta EARLY-None: sig len mismatch prev=100 next=101"));
        // Two unrelated pages: nothing scores below 45.
        EXPECT_EQ(row_delta(varied(600, 1), varied(600, 2), 0, 0, std::nullopt, {}, lines.log()), std::nullopt);
        EXPECT_TRUE(lines.has("cands=0 exp=None -> None"));
    }

    // A page that repeats every 120 rows with a slow drift: shifts 120, 240
    // and 360 all score within the tolerance of the true 240, so the hint
    // decides among them, and without one the lowest score does.
    TEST(RowDelta, AHintPicksAmongNearEqualMatches)
    {
        Signature period = varied(120, 11);
        Signature page(2000);
        for (std::size_t r = 0; r < page.size(); ++r)
            page[r] = period[r % 120] + 0.005 * double(r);
        Signature prev = scrolled(page, 0, 800);
        Signature next = scrolled(page, 240, 800);
        struct Case {
            std::optional<double> hint;
            std::uint32_t shift;
        };
        for (Case c : { Case { 118.0, 120 }, Case { std::nullopt, 240 }, Case { 350.0, 360 }, Case { 181.0, 240 } }) {
            LogCapture lines;
            EXPECT_EQ(row_delta(prev, next, 0, 0, c.hint, {}, lines.log()), c.shift) << c.hint.value_or(-1) << lines.all();
        }
        LogCapture lines;
        (void)row_delta(prev, next, 0, 0, 118.7, {}, lines.log());
        EXPECT_TRUE(lines.has("exp=Some(118) -> Some(120)"));
    }

    // A match is repeating only where the frames fit as well a line or more
    // away: inside a run of identical lines, not where distinct lines show in
    // the band, however few.
    TEST(RowDelta, TellsAMatchInsideARunOfIdenticalLinesFromAUniqueOne)
    {
        Signature line = varied(50, 5);
        Signature distinct = varied(3000, 6);
        // Rows 1000 to 2999 are one line of 50 rows, forty times over.
        Signature page = distinct;
        for (std::size_t r = 1000; r < 3000; ++r)
            page[r] = line[r % 50];
        struct Case {
            const char* name;
            std::size_t from;
            std::size_t shift;
            std::optional<double> hint;
            std::uint32_t found;
            bool repeating;
        };
        for (Case c : {
                 Case { "distinct lines", 200, 130, std::nullopt, 130, false },
                 Case { "the run's first lines at the bottom", 500, 130, std::nullopt, 130, false },
                 Case { "inside the run, no hint: the smallest fit", 1200, 130, std::nullopt, 30, true },
                 Case { "inside the run, the hint near the true shift", 1200, 130, 122.0, 130, true },
                 Case { "inside the run, the hint a line off", 1200, 130, 172.0, 180, true },
             }) {
            SCOPED_TRACE(c.name);
            LogCapture lines;
            auto match = shift_match(
                scrolled(page, c.from, 600), scrolled(page, c.from + c.shift, 600), 0, 0, c.hint, {}, lines.log());
            EXPECT_EQ(match.shift, std::optional<std::uint32_t>(c.found)) << lines.all();
            EXPECT_EQ(match.repeating, c.repeating) << lines.all();
            EXPECT_EQ(lines.has("(repeating)"), c.repeating) << lines.all();
        }
    }

    TEST(RowDelta, MaskedRowsStayOutAndEndTheSearch)
    {
        Signature page = varied(1200);
        Signature prev = scrolled(page, 0, 500);
        Signature next = scrolled(page, 200, 500);
        // A ticker in rows 100 to 139 of both frames.
        RowMask mask(500, 0);
        for (std::size_t r = 100; r < 140; ++r) {
            prev[r] = double(r * 7 % 1000);
            next[r] = double(r * 13 % 1000);
            mask[r] = 1;
        }
        LogCapture lines;
        EXPECT_EQ(row_delta(prev, next, 0, 0, std::nullopt, mask, lines.log()), 200u);
        // With every row from 12 on masked, no shift finds 12 usable pairs.
        RowMask most(500, 1);
        std::fill(most.begin(), most.begin() + 11, 0);
        EXPECT_EQ(row_delta(prev, next, 0, 0, std::nullopt, most, lines.log()), std::nullopt);
    }

    TEST(FixedBands, FooterAndHeaderNeedStillRowsWithContent)
    {
        Signature a = varied(1000, 8);
        Signature b = varied(1000, 9);
        for (std::size_t r = 800; r < 1000; ++r)
            b[r] = a[r] + 5;
        EXPECT_EQ(fixed_footer_rows(a, b), 200u);
        Signature flat_a = a, flat_b = b;
        for (std::size_t r = 800; r < 1000; ++r)
            flat_a[r] = flat_b[r] = 1020;
        EXPECT_EQ(fixed_footer_rows(flat_a, flat_b), 0u);
        EXPECT_EQ(fixed_footer_rows(a, a), 450u);
        Signature c = varied(1000, 10);
        for (std::size_t r = 0; r < 80; ++r)
            c[r] = a[r];
        EXPECT_EQ(fixed_header_rows(a, c), 80u);
    }

    // Still rows that line up with the page moved by the shift as well are
    // repeated content, not a band fixed to the view.
    TEST(FixedBands, ABandThatAlsoMovesWithThePageIsNone)
    {
        Signature lines(1000);
        for (std::size_t r = 0; r < lines.size(); ++r)
            lines[r] = double((r % 20) * 40);
        Signature page = varied(1000, 12);
        Signature footer = varied(40, 13);
        Signature prev = scrolled(page, 0, 300), next = scrolled(page, 120, 300);
        for (std::size_t r = 0; r < 40; ++r)
            prev[260 + r] = next[260 + r] = footer[r];
        struct Case {
            const char* name;
            Signature prev, next;
            std::uint32_t first, count, shift;
            bool follows;
        };
        std::vector<Case> cases {
            { "identical lines moved by whole lines, at the bottom", scrolled(lines, 0, 300), scrolled(lines, 120, 300), 200, 100, 120, true },
            { "identical lines moved by whole lines, at the top", scrolled(lines, 0, 300), scrolled(lines, 120, 300), 0, 60, 120, true },
            { "a footer over moving content", prev, next, 260, 40, 120, false },
            { "no movement", scrolled(lines, 0, 300), scrolled(lines, 0, 300), 200, 100, 0, false },
            { "too few rows to tell", scrolled(lines, 0, 300), scrolled(lines, 120, 300), 295, 5, 120, false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(band_follows_shift(c.prev, c.next, c.first, c.count, c.shift), c.follows) << c.name;
    }

    TEST(Signatures, SampleEveryColumnOfANarrowBandAndFewOfAWideOne)
    {
        RgbaImage frame = RgbaImage::blank(400, 2);
        // Row 0: one white column at x = 1; row 1: white at x = 0.
        for (int c = 0; c < 3; ++c) {
            frame.pixels[(0 * 400 + 1) * 4 + c] = 255;
            frame.pixels[(1 * 400 + 0) * 4 + c] = 255;
        }
        Signature narrow = row_signature(frame, 0, 100);
        EXPECT_DOUBLE_EQ(narrow[0], 1020.0 / 100);
        // 400 columns: every fourth is read, so x = 1 is not.
        Signature wide = row_signature(frame);
        EXPECT_DOUBLE_EQ(wide[0], 0.0);
        EXPECT_DOUBLE_EQ(wide[1], 1020.0 / 100);
    }

    TEST(TailSignature, TakesTheLast120RowsAcrossStrips)
    {
        RgbaImage page = make_page({ .width = 200, .height = 400 });
        std::vector<RgbaImage> strips { rows_of(page, 0, 300), rows_of(page, 300, 50) };
        Signature tail = tail_signature(strips);
        ASSERT_EQ(tail.size(), 120u);
        EXPECT_EQ(tail, row_signature(rows_of(page, 230, 120)));
        EXPECT_EQ(tail_signature({}), Signature { 0.0 });
    }

    TEST(TailSearch, FindsTheNewRowsBelowTheStitchedTail)
    {
        Signature page = varied(1000);
        Signature tail = scrolled(page, 380, 120); // rows 380 … 499 stitched last
        struct Case {
            std::size_t frame_top;
            std::uint32_t fh, ff;
            std::optional<std::uint32_t> rows;
        };
        for (Case c : {
                 Case { 200, 0, 0, 200u }, // frame 200 … 699: 200 rows below 499
                 Case { 380, 0, 0, 380u },
                 Case { 200, 0, 100, 100u }, // the footer hides the bottom 100
                 Case { 0, 0, 0, 0u }, // the tail ends at the band's bottom
                 Case { 600, 0, 0, std::nullopt }, // not in the frame at all
             }) {
            auto found = tail_new_rows(tail, scrolled(page, c.frame_top, 500), c.fh, c.ff, {});
            EXPECT_EQ(found, c.rows) << c.frame_top;
        }
        EXPECT_EQ(tail_new_rows(scrolled(page, 0, 39), scrolled(page, 0, 500), 0, 0, {}), std::nullopt);
    }

}
}
