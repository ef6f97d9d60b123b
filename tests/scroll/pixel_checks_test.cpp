#include <gtest/gtest.h>

#include "scroll/fake_desk.h"
#include "scroll/pixel_checks.h"

#include <cstring>

namespace orvane::scroll {
namespace {

    using testing::LogCapture;
    using testing::make_page;
    using testing::rows_of;

    void fill_rows(RgbaImage& image, std::uint32_t from, std::uint32_t to, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        for (std::uint32_t y = from; y < to; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x) {
                std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
    }

    struct Pair {
        RgbaImage prev, next;
        Signature sig_prev, sig_next;
    };
    Pair shifted_pair(std::uint32_t shift, std::uint32_t seed = 1)
    {
        RgbaImage page = make_page({ .width = 300, .height = 1200, .seed = seed });
        Pair p { rows_of(page, 100, 400), rows_of(page, 100 + shift, 400), {}, {} };
        p.sig_prev = row_signature(p.prev);
        p.sig_next = row_signature(p.next);
        return p;
    }

    TEST(MatchPixelCheck, KeepsATrueShiftAndRejectsOneWhosePixelsDiffer)
    {
        LogCapture lines;
        Pair p = shifted_pair(120);
        EXPECT_EQ(match_pixel_check(120u, p.prev, p.next, p.sig_prev, p.sig_next, 0, 300, 0, 0, {}, lines.log()), 120u);
        EXPECT_FALSE(lines.has("REJECTED"));
        // Unrelated text in the overlap: same layout of lines, other marks.
        Pair other = shifted_pair(120);
        RgbaImage foreign = rows_of(make_page({ .width = 300, .height = 1200, .seed = 2 }), 100 + 120, 400);
        EXPECT_EQ(match_pixel_check(120u, other.prev, foreign, other.sig_prev, row_signature(foreign), 0, 300, 0, 0, {},
                      lines.log()),
            std::nullopt);
        EXPECT_TRUE(lines.has("[scroll] match d=120 REJECTED by pixel check: mad="));
        EXPECT_TRUE(lines.has("(L610)"));
    }

    TEST(MatchPixelCheck, PassesWhatItCannotJudge)
    {
        LogCapture lines;
        Pair p = shifted_pair(120);
        RgbaImage other = RgbaImage::blank(300, 399);
        struct Case {
            std::optional<std::uint32_t> shift;
            const RgbaImage* next;
            std::uint32_t top, bottom;
        };
        for (Case c : {
                 Case { std::nullopt, &p.next, 0, 0 },
                 Case { 0u, &p.next, 0, 0 },
                 Case { 120u, &other, 0, 0 }, // another size
                 Case { 300u, &p.next, 40, 50 }, // 40 + 300 + 20 > 350: too thin
             }) {
            EXPECT_EQ(match_pixel_check(c.shift, p.prev, *c.next, p.sig_prev, p.sig_next, 0, 300, c.top, c.bottom, {},
                          lines.log()),
                c.shift);
        }
        EXPECT_FALSE(lines.has("REJECTED"));
    }

    TEST(FixedBottomPxCheck, ConfirmsFooterRowsThatMatchAndCarryContent)
    {
        LogCapture lines;
        RgbaImage page = make_page({ .width = 300, .height = 1400 });
        RgbaImage footer = make_page({ .width = 300, .height = 50, .line_height = 10, .seed = 4 });
        RgbaImage a = rows_of(page, 0, 400), b = rows_of(page, 300, 400);
        for (auto* frame : { &a, &b })
            std::memcpy(frame->pixels.data() + std::size_t(350) * 300 * 4, footer.pixels.data(), footer.pixels.size());
        EXPECT_EQ(fixed_bottom_px_check(a, b, 0, 300, 0, 80, lines.log()), 50u);
        EXPECT_TRUE(lines.has("[scroll] fixed-bottom px-check: candidate 80 -> 50 (rows differ in pixels)"));
        // The same 50 rows flat white: they only look fixed.
        fill_rows(a, 350, 400, 255, 255, 255);
        fill_rows(b, 350, 400, 255, 255, 255);
        EXPECT_EQ(fixed_bottom_px_check(a, b, 0, 300, 0, 80, lines.log()), 0u);
        EXPECT_TRUE(lines.has("candidate 80 -> 0 (grown rows are uniform, varied=0)"));
        EXPECT_EQ(fixed_bottom_px_check(a, b, 0, 300, 30, 20, lines.log()), 20u);
    }

    TEST(BandIsBlank, JudgesFlatBandsOnly)
    {
        RgbaImage white = RgbaImage::blank(200, 200);
        fill_rows(white, 0, 200, 255, 255, 255);
        EXPECT_TRUE(band_is_blank(white, 0, 200, 0, 0));
        RgbaImage line = white;
        // One dark text line: its row spreads by more than 10.
        for (std::uint32_t x = 10; x < 60; ++x)
            std::memset(line.pixels.data() + (std::size_t(100) * 200 + x) * 4, 0, 3);
        EXPECT_FALSE(band_is_blank(line, 0, 200, 0, 0));
        RgbaImage gradient = white;
        for (std::uint32_t y = 0; y < 200; ++y)
            fill_rows(gradient, y, y + 1, std::uint8_t(255 - y / 2), std::uint8_t(255 - y / 2), std::uint8_t(255 - y / 2));
        EXPECT_FALSE(band_is_blank(gradient, 0, 200, 0, 0));
        EXPECT_FALSE(band_is_blank(white, 0, 200, 80, 80)); // 40 rows: too small to judge
    }

    TEST(FirstContentRow, SkipsRowsOfTheStartColour)
    {
        RgbaImage frame = RgbaImage::blank(100, 200);
        fill_rows(frame, 0, 200, 240, 240, 240);
        fill_rows(frame, 80, 81, 20, 20, 20);
        EXPECT_EQ(first_content_row(frame, 0, 100, 50, 0), 80u);
        EXPECT_EQ(first_content_row(frame, 0, 100, 81, 0), 200u);
        EXPECT_EQ(first_content_row(frame, 0, 100, 81, 30), 170u);
    }

    TEST(ColumnTests, ContentAndDifference)
    {
        RgbaImage a = make_page({ .width = 100, .height = 400 });
        RgbaImage flat = RgbaImage::blank(100, 400);
        EXPECT_TRUE(column_has_content(a, 40, 2));
        EXPECT_FALSE(column_has_content(flat, 40, 2));
        EXPECT_DOUBLE_EQ(column_difference(a, a, 40, 2), 0.0);
        EXPECT_GT(column_difference(a, flat, 40, 2), 14.0);
    }

}
}
