#include "image/heal/heal.h"

#include "heal_images_support.h"
#include "pixels/base64.h"
#include "image/heal/pyramid.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::image::heal {
namespace {

using testing::fnv1a;
using testing::level_from;
using testing::paint;
using testing::rect_hole;
using testing::Rgb;

std::vector<int> bytes_of(const pixels::RgbaImage& image)
{
    std::vector<int> out;
    for (char c : image.pixels)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

pixels::RgbaImage from_bytes(std::uint32_t w, std::uint32_t h, const std::vector<int>& bytes)
{
    pixels::RgbaImage image;
    image.width = w;
    image.height = h;
    for (int b : bytes)
        image.pixels.push_back(static_cast<char>(b));
    return image;
}

TEST(BuildPyramid, AddsLevelsWhileTheHoleBoxAndTheLevelAreLargeEnough)
{
    struct Case {
        std::uint32_t w, h, box;
        std::size_t levels;
    };
    // The box halves rounding up: 49 → 25 still adds a level, 48 → 24 does not.
    const std::vector<Case> cases {
        { 100, 100, 1, 1 },
        { 100, 100, 24, 1 },
        { 100, 100, 25, 2 },
        { 100, 100, 48, 2 },
        { 100, 100, 49, 3 },
        { 100, 100, 50, 3 },
        { 400, 15, 200, 1 },
        // 31 → 16 → 8: no fourth level after one under 16, whatever the box.
        { 31, 200, 120, 3 },
        { 2000, 2000, 2000, 6 },
    };
    for (const Case& c : cases) {
        auto pyramid = build_pyramid(make_level(c.w, c.h), c.box, c.box);
        EXPECT_EQ(pyramid.size(), c.levels) << c.w << "×" << c.h << " box " << c.box;
    }
}

TEST(FinestSearchLevel, QuartersTheHoleUntilItFitsTheLimit)
{
    struct Case {
        std::uint64_t holes;
        std::size_t levels, finest;
    };
    const std::vector<Case> cases {
        { 1, 6, 0 },
        { 420'000, 6, 0 },
        { 420'001, 6, 1 },
        { 420'001, 1, 0 },
        { 1'680'003, 6, 1 },
        { 1'680'004, 6, 2 },
        { 1'680'004, 2, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(finest_search_level(c.holes, c.levels), c.finest) << c.holes << " in " << c.levels;
}

TEST(ExpandHoleByRings, GrowsRingPixelsFarFromTheirLabelsMedian)
{
    // 20 × 20 grey 100 with a 2 × 2 hole at (9, 9); rings 1..6 hold plenty of samples.
    auto image = paint(20, 20, [](std::uint32_t, std::uint32_t) { return Rgb { 100, 100, 100 }; });
    HealLevel level = level_from(image, rect_hole(20, 20, 9, 9, 2, 2));
    auto set_grey = [&](std::size_t i, float v) {
        for (int c = 0; c < 3; ++c)
            level.pixels[i * 4 + c] = v;
    };
    set_grey(9 * 20 + 8, 170);   // ring 1, 70 above: grown
    set_grey(9 * 20 + 5, 150);   // ring 4, 50 above: kept
    set_grey(9 * 20 + 2, 170);   // ring 7: outside the rings
    set_grey(3 * 20 + 9, 20);    // ring 6, 80 below: grown
    set_grey(12 * 20 + 12, 170); // ring 2 but near: never grown
    level.near[12 * 20 + 12] = 1;
    std::vector<std::uint8_t> grown = expand_hole_by_rings(level);
    EXPECT_EQ(grown[9 * 20 + 8], 1);
    EXPECT_EQ(grown[9 * 20 + 5], 0);
    EXPECT_EQ(grown[9 * 20 + 2], 0);
    EXPECT_EQ(grown[3 * 20 + 9], 1);
    EXPECT_EQ(grown[12 * 20 + 12], 0);
    EXPECT_EQ(grown[9 * 20 + 9], 1) << "the hole stays";

    // A 3 × 3 image has 8 ring samples: fewer than 20, nothing grows.
    auto small = paint(3, 3, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x * 120), 0, 0 }; });
    EXPECT_EQ(expand_hole_by_rings(level_from(small, rect_hole(3, 3, 1, 1, 1, 1))), rect_hole(3, 3, 1, 1, 1, 1));
}

TEST(HealRegion, TinyImagesGoldenBytes)
{
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::vector<int> input;
        std::vector<std::uint8_t> holes;
        bool remove;
        std::uint32_t feather;
        std::vector<int> expected;
    };
    const std::vector<int> two_by_two { 10, 20, 30, 255, 50, 60, 70, 255, 90, 100, 110, 255, 130, 140, 150, 255 };
    const std::vector<Case> cases {
        // Nothing known: mid grey, half blended at the image border.
        { "1×1 remove", 1, 1, { 0, 0, 0, 0 }, { 1 }, true, 1, { 64, 64, 64, 128 } },
        { "1×1 feather 0", 1, 1, { 9, 9, 9, 9 }, { 1 }, false, 0, { 128, 128, 128, 255 } },
        // (0, 0) takes the mean of its two neighbours, (70, 80, 90).
        { "2×2 remove", 2, 2, two_by_two, { 1, 0, 0, 0 }, true, 1,
            { 40, 50, 60, 255, 50, 60, 70, 255, 90, 100, 110, 255, 130, 140, 150, 255 } },
        // Repair: M is the mean of S over the image, flat, so H = S − M + D.
        { "2×2 repair", 2, 2, two_by_two, { 1, 0, 0, 0 }, false, 1,
            { 33, 43, 53, 255, 50, 60, 70, 255, 90, 100, 110, 255, 130, 140, 150, 255 } },
        { "2×2 no hole", 2, 2, two_by_two, { 0, 0, 0, 0 }, false, 2, two_by_two },
        { "3×3 all holes", 3, 3, std::vector<int>(36, 200), std::vector<std::uint8_t>(9, 1), true, 1,
            std::vector<int> { 164, 164, 164, 228, 164, 164, 164, 228, 164, 164, 164, 228, 164, 164, 164, 228, 128,
                128, 128, 255, 164, 164, 164, 228, 164, 164, 164, 228, 164, 164, 164, 228, 164, 164, 164, 228 } },
    };
    for (const Case& c : cases) {
        pixels::RgbaImage out = heal_region(from_bytes(c.w, c.h, c.input), c.holes, c.remove, c.feather);
        EXPECT_EQ(bytes_of(out), c.expected) << c.name;
    }
}

// A photo-like fixture: smooth shading with a fine texture and a hole.
pixels::RgbaImage textured(std::uint32_t w, std::uint32_t h)
{
    return paint(w, h, [](std::uint32_t x, std::uint32_t y) {
        auto n = static_cast<std::uint8_t>((x * 7919u + y * 104729u) % 23u);
        return Rgb { std::uint8_t(60 + x + n), std::uint8_t(90 + y / 2 + n), std::uint8_t(140 - x / 2 + n) };
    });
}

TEST(HealRegion, IsDeterministicToTheByteAndMatchesItsGoldenOutput)
{
    pixels::RgbaImage image = textured(48, 48);
    std::vector<std::uint8_t> holes = rect_hole(48, 48, 18, 20, 12, 9);
    pixels::RgbaImage a = heal_region(image, holes, false, 2);
    pixels::RgbaImage b = heal_region(image, holes, false, 2);
    EXPECT_EQ(a.pixels, b.pixels);
    pixels::RgbaImage removed = heal_region(image, holes, true, 1);
    // Golden: any change of float evaluation (contraction, reordering) or of the
    // random stream shows here.
    EXPECT_EQ(fnv1a(a.pixels), 0x9007b2c1b7ef94dfull);
    EXPECT_EQ(fnv1a(removed.pixels), 0xd60cf279463c50a3ull);
    for (std::size_t i = 0; i < holes.size(); ++i) {
        if (!holes[i]) {
            ASSERT_TRUE(std::equal(a.pixels.begin() + i * 4, a.pixels.begin() + i * 4 + 4, image.pixels.begin() + i * 4))
                << "pixel " << i << " outside the hole";
        }
    }
}

// Larger pictures than the golden above, with structure the search has to
// respect (a sloping edge and a bar) and thin holes across them, so the
// pyramid has several levels and the search runs on each: the speed-ups of
// the search and the voting must leave every byte as it was.
TEST(HealRegion, PicturesWithStructureKeepTheirGoldenBytes)
{
    auto scene = paint(200, 140, [](std::uint32_t x, std::uint32_t y) {
        auto n = static_cast<std::uint8_t>((x * 7919u + y * 104729u) % 19u);
        bool below = y * 3 > x + 180;
        bool bar = x >= 120 && x < 128;
        if (bar)
            return Rgb { std::uint8_t(30 + n), std::uint8_t(30 + n), std::uint8_t(90 + n) };
        return below ? Rgb { std::uint8_t(180 + n), std::uint8_t(150 + y / 4), std::uint8_t(90 + n) }
                     : Rgb { std::uint8_t(70 + x / 4), std::uint8_t(110 + n), std::uint8_t(200 - y / 2) };
    });
    std::vector<std::uint8_t> line(200 * 140, 0);
    for (std::uint32_t y = 60; y < 66; ++y)
        for (std::uint32_t x = 20; x < 180; ++x)
            line[y * 200 + x] = 1;
    std::vector<std::uint8_t> blob = rect_hole(200, 140, 110, 30, 26, 40);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& holes;
        bool remove;
        std::uint32_t feather;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { "line, remove", line, true, 1, 0x7a466974dacf3f88ull },
        { "line, repair", line, false, 2, 0x8e7c878dc16835e6ull },
        { "over the bar, remove", blob, true, 1, 0x1b702bf64c94dd35ull },
    };
    for (const Case& c : cases) {
        pixels::RgbaImage out = heal_region(scene, c.holes, c.remove, c.feather);
        EXPECT_EQ(fnv1a(out.pixels), c.expected) << c.name << std::hex << " got 0x" << fnv1a(out.pixels);
    }
}

// Cases where the search takes its less common paths: windows clipped by the
// image border, a one-pixel hole, a narrow picture with few sources, and a
// periodic texture in which many sources match equally well, so that only
// the strict "better than" and the visiting order decide between them.
TEST(HealRegion, BordersTinyHolesAndTiesKeepTheirGoldenBytes)
{
    platform::RgbaImage photo = textured(60, 50);
    platform::RgbaImage narrow = textured(12, 80);
    auto checker = paint(64, 64, [](std::uint32_t x, std::uint32_t y) {
        return (x / 2 + y / 2) % 2 ? Rgb { 210, 190, 40 } : Rgb { 30, 60, 150 };
    });
    struct Case {
        const char* name;
        const platform::RgbaImage& image;
        std::vector<std::uint8_t> holes;
        bool remove;
        std::uint32_t feather;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { "top-left corner, remove", photo, rect_hole(60, 50, 0, 0, 9, 7), true, 1, 0xefa0d293bcae7e40ull },
        { "top-left corner, repair", photo, rect_hole(60, 50, 0, 0, 9, 7), false, 2, 0x467242b0e202a060ull },
        { "bottom-right edge, repair", photo, rect_hole(60, 50, 55, 42, 5, 8), false, 3, 0x9f2bdfa7b225d66eull },
        { "one pixel", photo, rect_hole(60, 50, 30, 25, 1, 1), true, 1, 0xb782eae8f9317d04ull },
        { "narrow picture", narrow, rect_hole(12, 80, 4, 30, 4, 12), true, 1, 0x35351f24b4c42831ull },
        { "periodic texture, remove", checker, rect_hole(64, 64, 27, 25, 10, 12), true, 1, 0xd9aae4fcc950f325ull },
        { "periodic texture, repair", checker, rect_hole(64, 64, 27, 25, 10, 12), false, 2, 0xcfd31c4fca2b1c96ull },
    };
    for (const Case& c : cases) {
        platform::RgbaImage out = heal_region(c.image, c.holes, c.remove, c.feather);
        EXPECT_EQ(fnv1a(out.pixels), c.expected) << c.name << std::hex << " got 0x" << fnv1a(out.pixels);
    }
}

TEST(HealRegion, FillsEachSideOfAnEdgeFromItsOwnSide)
{
    auto image = paint(100, 100, [](std::uint32_t, std::uint32_t y) { return y < 50 ? Rgb { 40, 40, 40 } : Rgb { 200, 200, 200 }; });
    std::vector<std::uint8_t> holes = rect_hole(100, 100, 40, 40, 20, 20);
    for (bool remove : { true, false }) {
        pixels::RgbaImage out = heal_region(image, holes, remove, 1);
        for (std::uint32_t y = 42; y < 58; ++y) {
            if (y == 49 || y == 50)
                continue;
            auto red = static_cast<std::uint8_t>(out.pixels[(std::size_t { y } * 100 + 50) * 4]);
            EXPECT_NEAR(red, y < 50 ? 40 : 200, 6) << "row " << y << (remove ? " remove" : " repair");
        }
    }
}

TEST(HealRegion, FillsAHoleInAFlatAreaWithTheSurroundingColour)
{
    auto image = paint(64, 64, [](std::uint32_t, std::uint32_t) { return Rgb { 12, 140, 230 }; });
    pixels::RgbaImage out = heal_region(image, rect_hole(64, 64, 20, 20, 24, 24), false, 2);
    EXPECT_EQ(out.pixels, image.pixels);
}

std::string png_url(const platform::ImageCodec& codec, const pixels::RgbaImage& image)
{
    pixels::RgbaImage copy = image;
    copy.source_alpha = pixels::SourceAlpha::present;
    return pixels::data_url("image/png", codec.encode_png(copy).value());
}

pixels::RgbaImage grey_mask(std::uint32_t w, std::uint32_t h, const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& v)
{
    return paint(w, h, [&](std::uint32_t x, std::uint32_t y) {
        std::uint8_t g = v(x, y);
        return Rgb { g, g, g };
    });
}

pixels::RgbaImage decode_url(const platform::ImageCodec& codec, const std::string& url)
{
    auto bytes = pixels::decode_data_url(url);
    EXPECT_TRUE(bytes.has_value());
    return orvane::testing::decode_picture_bytes(*bytes).value();
}

TEST(HealImage, DecodesThresholdsTheMaskAndAnswersAPngDataUrl)
{
    auto codec = platform::make_linux_image_codec();
    pixels::RgbaImage image = textured(32, 32);
    std::string image_url = png_url(*codec, image);

    // Grey 127 everywhere: untouched, re-encoded.
    auto untouched = heal_image(image_url, png_url(*codec, grey_mask(32, 32, [](auto, auto) { return 127; })), "repair", 0);
    ASSERT_TRUE(untouched.has_value()) << untouched.error();
    EXPECT_TRUE(untouched->starts_with("data:image/png;base64,"));
    EXPECT_EQ(decode_url(*codec, *untouched).pixels, image.pixels);

    // 128 in a square heals exactly that square, in either mode spelling.
    auto square = [](std::uint32_t x, std::uint32_t y) -> std::uint8_t { return x >= 10 && x < 20 && y >= 12 && y < 18 ? 128 : 127; };
    std::string mask_url = png_url(*codec, grey_mask(32, 32, square));
    auto healed = heal_image(image_url, mask_url, "repair", 0);
    ASSERT_TRUE(healed.has_value()) << healed.error();
    pixels::RgbaImage direct = heal_region(image, rect_hole(32, 32, 10, 12, 10, 6), false, 2);
    EXPECT_EQ(decode_url(*codec, *healed).pixels, direct.pixels);
    for (const char* mode : { "Remove", "", "anything" })
        EXPECT_EQ(heal_image(image_url, mask_url, mode, 0), healed) << mode;
    auto removed = heal_image(image_url, mask_url, "remove", 0);
    EXPECT_EQ(decode_url(*codec, *removed).pixels, heal_region(image, rect_hole(32, 32, 10, 12, 10, 6), true, 1).pixels);
    EXPECT_EQ(decode_url(*codec, heal_image(image_url, mask_url, "remove", 5).value()).pixels,
        heal_region(image, rect_hole(32, 32, 10, 12, 10, 6), true, 5).pixels);

    // Plain base64 without a header is accepted.
    std::string bare = image_url.substr(image_url.find(',') + 1);
    EXPECT_EQ(heal_image(bare, mask_url, "repair", 0), healed);
}

TEST(HealImage, RefusesBadInputWithTheDecodersText)
{
    auto codec = platform::make_linux_image_codec();
    pixels::RgbaImage image = textured(8, 8);
    std::string image_url = png_url(*codec, image);
    std::string mask_url = png_url(*codec, grey_mask(8, 8, [](auto, auto) { return 255; }));
    // Same pixel count, other shape: still a mismatch.
    EXPECT_EQ(heal_image(image_url, png_url(*codec, grey_mask(9, 8, [](auto, auto) { return 255; })), "remove", 0),
        std::unexpected(std::string("mask size mismatch")));
    EXPECT_EQ(heal_image(png_url(*codec, textured(4, 16)), png_url(*codec, grey_mask(8, 8, [](auto, auto) { return 255; })), "remove", 0),
        std::unexpected(std::string("mask size mismatch")));
    std::string unpadded = image_url;
    while (unpadded.back() == '=')
        unpadded.pop_back();
    if (unpadded.size() % 4 == 0)
        unpadded.pop_back();
    auto bad = heal_image(unpadded, mask_url, "remove", 0);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "Invalid input length");
    auto not_an_image = heal_image("data:image/png;base64,aGVsbG8=", mask_url, "remove", 0);
    ASSERT_FALSE(not_an_image.has_value());
    EXPECT_FALSE(not_an_image.error().empty());
}

}
}
