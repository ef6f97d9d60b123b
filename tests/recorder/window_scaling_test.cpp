#include "recorder/window_scaling.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane::recorder {
namespace {

    // One channel of each canvas pixel of row `y` (0 = blue).
    std::vector<int> channel_row(const std::vector<std::uint8_t>& canvas, std::uint32_t width, std::uint32_t y, int c)
    {
        std::vector<int> row;
        for (std::uint32_t x = 0; x < width; ++x)
            row.push_back(canvas[(std::size_t(y) * width + x) * 4 + c]);
        return row;
    }

    TEST(LetterboxPlacement, FitsUpOrDownKeepingTheShapeCentred)
    {
        struct Case {
            std::uint32_t sw, sh, dw, dh;
            LetterboxPlacement placed;
        };
        const std::vector<Case> cases = {
            { 100, 50, 200, 200, { 0, 50, 200, 100 } }, // wider: bars above and below, scaled up
            { 400, 800, 200, 200, { 50, 0, 100, 200 } }, // taller: bars left and right, scaled down
            { 1920, 1080, 1280, 720, { 0, 0, 1280, 720 } }, // same shape
            { 3, 1000, 64, 64, { 31, 0, 1, 64 } }, // a sliver keeps at least one column
            { 0, 10, 64, 64, { 0, 0, 0, 0 } }, // nothing to place
        };
        for (const auto& c : cases) {
            auto got = letterbox_placement(c.sw, c.sh, c.dw, c.dh);
            EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height),
                std::tie(c.placed.x, c.placed.y, c.placed.width, c.placed.height))
                << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh;
        }
    }

    TEST(LetterboxScale, BlendsNeighboursWithRoundedFixedPointWeights)
    {
        // Two pixels, blue 0 and 255, doubled: the centres fall a quarter
        // and three quarters between them; the edges take the edge pixel.
        std::vector<std::uint8_t> source = { 0, 10, 20, 255, 255, 10, 20, 255 };
        std::vector<std::uint8_t> canvas;
        auto placed = letterbox_scale({ source.data(), source.size(), 2, 1, 8 }, canvas, 4, 2, 1);
        EXPECT_EQ(placed.width, 4u);
        EXPECT_EQ(placed.height, 2u);
        for (std::uint32_t y = 0; y < 2; ++y) {
            EXPECT_EQ(channel_row(canvas, 4, y, 0), (std::vector<int> { 0, 64, 191, 255 })) << "row " << y;
            EXPECT_EQ(channel_row(canvas, 4, y, 1), (std::vector<int> { 10, 10, 10, 10 }));
            EXPECT_EQ(channel_row(canvas, 4, y, 3), (std::vector<int> { 255, 255, 255, 255 }));
        }
    }

    TEST(LetterboxScale, ASinglePixelFillsThePlacedAreaAndTheBarsAreOpaqueBlack)
    {
        std::vector<std::uint8_t> source = { 30, 60, 90, 255 };
        std::vector<std::uint8_t> canvas;
        auto placed = letterbox_scale({ source.data(), source.size(), 1, 1, 4 }, canvas, 6, 4, 1);
        EXPECT_EQ(std::tie(placed.x, placed.y, placed.width, placed.height), std::make_tuple(1u, 0u, 4u, 4u));
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 6; ++x) {
                const std::uint8_t* p = canvas.data() + (std::size_t(y) * 6 + x) * 4;
                bool inside = x >= 1 && x < 5;
                std::vector<int> want = inside ? std::vector<int> { 30, 60, 90, 255 } : std::vector<int> { 0, 0, 0, 255 };
                EXPECT_EQ((std::vector<int> { p[0], p[1], p[2], p[3] }), want) << x << "," << y;
            }
    }

    TEST(LetterboxScale, ABadSourceGivesABlackCanvasAndPaddedRowsAreRead)
    {
        std::vector<std::uint8_t> canvas;
        std::vector<std::uint8_t> short_source(4 * 4 * 3, 200);
        (void)letterbox_scale({ short_source.data(), short_source.size(), 4, 4, 16 }, canvas, 8, 8, 1);
        ASSERT_EQ(canvas.size(), 8u * 8 * 4);
        for (std::size_t i = 0; i < canvas.size(); ++i)
            ASSERT_EQ(canvas[i], i % 4 == 3 ? 255 : 0) << i;

        // Rows 12 bytes apart for 2 pixels: the padding is never sampled.
        std::vector<std::uint8_t> padded = { 1, 2, 3, 255, 1, 2, 3, 255, 99, 99, 99, 99, 1, 2, 3, 255, 1, 2, 3, 255 };
        (void)letterbox_scale({ padded.data(), padded.size(), 2, 2, 12 }, canvas, 4, 4, 1);
        for (std::size_t i = 0; i < canvas.size(); i += 4)
            ASSERT_EQ(canvas[i], 1) << i;
    }

    TEST(LetterboxScale, BandsOnSeveralThreadsGiveTheSameCanvasAsOne)
    {
        std::mt19937 random(3);
        const std::uint32_t sw = 301, sh = 203;
        std::vector<std::uint8_t> source(std::size_t(sw) * sh * 4);
        for (auto& b : source)
            b = std::uint8_t(random());
        for (auto [dw, dh] : { std::pair { 640u, 360u }, std::pair { 150u, 100u }, std::pair { 97u, 65u } }) {
            std::vector<std::uint8_t> alone, split;
            (void)letterbox_scale({ source.data(), source.size(), sw, sh, std::size_t(sw) * 4 }, alone, dw, dh, 1);
            (void)letterbox_scale({ source.data(), source.size(), sw, sh, std::size_t(sw) * 4 }, split, dw, dh, 4);
            EXPECT_EQ(alone, split) << dw << "x" << dh;
        }
    }

}
}
