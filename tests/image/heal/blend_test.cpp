#include "image/heal/blend.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::image::heal {
namespace {

pixels::RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t value)
{
    pixels::RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(std::size_t { w } * h * 4, static_cast<char>(value));
    return image;
}

FloatImage solid_float(std::uint32_t w, std::uint32_t h, float value)
{
    return { w, h, std::vector<float>(std::size_t { w } * h * 4, value) };
}

std::vector<std::uint8_t> square_hole(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t side)
{
    std::vector<std::uint8_t> hole(std::size_t { w } * h, 0);
    for (std::uint32_t y = y0; y < y0 + side; ++y)
        for (std::uint32_t x = x0; x < x0 + side; ++x)
            hole[std::size_t { y } * w + x] = 1;
    return hole;
}

// The red bytes of one row.
std::vector<int> red_row(const pixels::RgbaImage& image, std::uint32_t y)
{
    std::vector<int> out;
    for (std::uint32_t x = 0; x < image.width; ++x)
        out.push_back(static_cast<std::uint8_t>(image.pixels[(std::size_t { y } * image.width + x) * 4]));
    return out;
}

TEST(FeatherComposite, BlendsByChessboardDistanceToTheRim)
{
    // 7 × 7 black input, a 5 × 5 hole at (1, 1), H white: the middle row runs
    // through distances 0, 1, 2, 3, 2, 1, 0.
    pixels::RgbaImage input = solid(7, 7, 0);
    FloatImage h = solid_float(7, 7, 255);
    std::vector<std::uint8_t> hole = square_hole(7, 7, 1, 1, 5);
    struct Case {
        std::uint32_t feather;
        std::vector<int> middle_row;
    };
    const std::vector<Case> cases {
        { 0, { 0, 255, 255, 255, 255, 255, 0 } },
        // t = 1/2 at distance 1, rounded half away from zero.
        { 1, { 0, 128, 255, 255, 255, 128, 0 } },
        { 2, { 0, 85, 170, 255, 170, 85, 0 } },
        { 5, { 0, 43, 85, 128, 85, 43, 0 } },
    };
    for (const Case& c : cases) {
        pixels::RgbaImage out = feather_composite(input, h, hole, c.feather);
        EXPECT_EQ(red_row(out, 3), c.middle_row) << "feather " << c.feather;
        EXPECT_EQ(red_row(out, 0), std::vector<int>(7, 0)) << "outside the hole";
    }
}

TEST(FeatherComposite, CapsTheFeatherAt64AndCountsTheImageBorderAsRim)
{
    // A 23 × 23 hole covering the image: the centre is 12 from the border.
    pixels::RgbaImage input = solid(23, 23, 0);
    FloatImage h = solid_float(23, 23, 255);
    std::vector<std::uint8_t> hole(23 * 23, 1);
    pixels::RgbaImage capped = feather_composite(input, h, hole, 100);
    pixels::RgbaImage at_cap = feather_composite(input, h, hole, 64);
    EXPECT_EQ(capped.pixels, at_cap.pixels);
    // Distance 10 (the pixel (9, 11)): 255 · 10 / 65 = 39.2.
    EXPECT_EQ(red_row(capped, 11)[9], 39);
    // Corner pixel: distance 1 even with no known pixel anywhere.
    EXPECT_EQ(red_row(feather_composite(input, h, hole, 1), 0)[0], 128);
}

TEST(FeatherComposite, TinyImagesGoldenBytes)
{
    // 1 × 1 and 2 × 2 holes: every pixel touches the border, t = 1/2 with feather 1.
    pixels::RgbaImage one = solid(1, 1, 10);
    FloatImage h1 { 1, 1, { 101, 0.5f, 254.5f, 255 } };
    pixels::RgbaImage out = feather_composite(one, h1, { 1 }, 1);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t> { 56, 5, 132, 133 }));

    pixels::RgbaImage two = solid(2, 2, 200);
    FloatImage h2 = solid_float(2, 2, 0);
    out = feather_composite(two, h2, { 0, 1, 1, 0 }, 2);
    std::vector<int> expected_red { 200, 133, 133, 200 };
    std::vector<int> red;
    for (int i = 0; i < 4; ++i)
        red.push_back(static_cast<std::uint8_t>(out.pixels[i * 4]));
    EXPECT_EQ(red, expected_red);
}

TEST(BoxBlur9, MeansOverTheCutWindow)
{
    // 3 × 3: every window covers the whole image.
    FloatImage small { 3, 3, {} };
    for (int i = 0; i < 9; ++i)
        for (int c = 0; c < 4; ++c)
            small.pixels.push_back(static_cast<float>(i * 9 + c));
    FloatImage blurred = box_blur_9(small);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(blurred.pixels[i * 4 + 1], 37.0f) << i;
    // A 12 × 1 row with a single 90 at x = 0: x = 0..4 see it over 5..9 pixels.
    FloatImage row = solid_float(12, 1, 0);
    row.pixels[0] = 90;
    FloatImage r = box_blur_9(row);
    std::vector<float> reds;
    for (int x = 0; x < 12; ++x)
        reds.push_back(r.pixels[x * 4]);
    EXPECT_EQ(reds, (std::vector<float> { 18, 15, 90.0f / 7, 11.25f, 10, 0, 0, 0, 0, 0, 0, 0 }));
    FloatImage single { 1, 1, { 1, 2, 3, 4 } };
    EXPECT_EQ(box_blur_9(single).pixels, single.pixels);
}

TEST(RepairBlend, TakesToneFromTheSmoothFillWhereFlatAndTextureWhereNot)
{
    std::vector<std::uint8_t> hole(20 * 20, 0);
    hole[10 * 20 + 10] = 1;
    // Flat S: M = S, o = 0, H = S − M + D = D.
    FloatImage s = solid_float(20, 20, 100);
    FloatImage d = solid_float(20, 20, 40);
    FloatImage flat = repair_blend(s, d, hole);
    EXPECT_FLOAT_EQ(flat.pixels[(10 * 20 + 10) * 4], 40);
    EXPECT_EQ(flat.pixels[(10 * 20 + 10) * 4 + 3], 100) << "alpha is S";
    EXPECT_EQ(flat.pixels[0], 100) << "outside the hole H is S";
    // A ramp of 12 per pixel: mean gradient 12 per channel, o = 12/14.
    FloatImage ramp = solid_float(20, 20, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ramp.pixels[(y * 20 + x) * 4 + c] = static_cast<float>(12 * x);
    FloatImage textured = repair_blend(ramp, d, hole);
    // S = M at the centre of a linear ramp: H = S + (1 − o)(D − M) = 120 + (2/14)(40 − 120).
    EXPECT_NEAR(textured.pixels[(10 * 20 + 10) * 4], 120 + (2.0f / 14) * (40 - 120), 1e-3);
    // A ramp of 24 per pixel clamps o at 1: H = S.
    for (float& v : ramp.pixels)
        v *= 2;
    FloatImage steep = repair_blend(ramp, d, hole);
    EXPECT_NEAR(steep.pixels[(10 * 20 + 10) * 4], 240, 1e-3);
    // The result is clamped into 0..255.
    FloatImage dark = repair_blend(s, solid_float(20, 20, -50), hole);
    EXPECT_EQ(dark.pixels[(10 * 20 + 10) * 4], 0);
}

}
}
