#include <gtest/gtest.h>

#include "scroll/fake_desk.h"
#include "scroll/strips.h"

namespace orvane::scroll {
namespace {

    using testing::make_band;
    using testing::make_page;
    using testing::rows_of;

    std::uint32_t pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
    {
        const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }

    TEST(Crop, ClampsIntoTheFrame)
    {
        RgbaImage frame = make_page({ .width = 100, .height = 50, .line_height = 5 });
        struct Case {
            std::uint32_t x, y, width, height;
            std::uint32_t out_w, out_h, from_x, from_y;
        };
        for (Case c : {
                 Case { 120, 10, 40, 100, 1, 40, 99, 10 }, // beyond the right edge: column 99
                 Case { 10, 20, 30, 10, 30, 10, 10, 20 },
                 Case { 0, 0, 0, 0, 1, 1, 0, 0 }, // at least one column and row
                 Case { 0, 60, 100, 5, 100, 1, 0, 49 },
             }) {
            RgbaImage out = crop(frame, c.x, c.y, c.width, c.height);
            ASSERT_EQ(out.width, c.out_w);
            ASSERT_EQ(out.height, c.out_h);
            EXPECT_EQ(pixel(out, 0, 0), pixel(frame, c.from_x, c.from_y));
            EXPECT_EQ(pixel(out, c.out_w - 1, c.out_h - 1), pixel(frame, c.from_x + c.out_w - 1, c.from_y + c.out_h - 1));
        }
        EXPECT_EQ(crop(RgbaImage {}, 0, 0, 10, 10).width, 0u);
    }

    TEST(StackStrips, StacksAtTheLeftEdge)
    {
        RgbaImage page = make_page({ .width = 80, .height = 300 });
        RgbaImage narrow = crop(page, 0, 100, 40, 20);
        RgbaImage stacked = stack_strips({ rows_of(page, 0, 100), narrow });
        ASSERT_EQ(stacked.width, 80u);
        ASSERT_EQ(stacked.height, 120u);
        EXPECT_EQ(pixel(stacked, 39, 110), pixel(page, 39, 110));
        EXPECT_EQ(pixel(stacked, 60, 110), 0u); // transparent black beside the narrow strip
        RgbaImage nothing = stack_strips({});
        EXPECT_EQ(nothing.width, 1u);
        EXPECT_EQ(nothing.height, 1u);
    }

    TEST(TrimStripBottoms, CutsOnlyStripsTallerThanTheRowsAndEight)
    {
        std::vector<RgbaImage> strips { RgbaImage::blank(10, 100), RgbaImage::blank(10, 30), RgbaImage::blank(10, 28) };
        EXPECT_EQ(trim_strip_bottoms(strips, 20), 40u);
        EXPECT_EQ(strips[0].height, 80u);
        EXPECT_EQ(strips[1].height, 10u);
        EXPECT_EQ(strips[2].height, 28u);
        EXPECT_EQ(strips[0].pixels.size(), 10u * 80 * 4);
    }

    // A 300-pixel sidebar from the first frame beside the stitched centre,
    // its last row repeated below the first screen.
    TEST(ComposeFixedColumns, PutsTheSidebarBackOnceAndStretchesIt)
    {
        RgbaImage sidebar = make_band(300, 200, 0x4080c0);
        RgbaImage centre = make_page({ .width = 500, .height = 700 });
        RgbaImage snapshot = RgbaImage::blank(800, 200);
        for (std::uint32_t y = 0; y < 200; ++y)
            for (std::uint32_t x = 0; x < 300; ++x)
                std::memcpy(snapshot.pixels.data() + (std::size_t(y) * 800 + x) * 4,
                    sidebar.pixels.data() + (std::size_t(y) * 300 + x) * 4, 4);
        RgbaImage out = compose_fixed_columns(centre, snapshot, 300);
        ASSERT_EQ(out.width, 800u);
        ASSERT_EQ(out.height, 700u);
        EXPECT_EQ(pixel(out, 10, 100), pixel(sidebar, 10, 100));
        EXPECT_EQ(pixel(out, 10, 650), pixel(sidebar, 10, 199));
        EXPECT_EQ(pixel(out, 300, 650), pixel(centre, 0, 650));
        EXPECT_EQ(pixel(out, 799, 650), pixel(centre, 499, 650));
    }

}
}
