#include "image/adjust/adjust_engine.h"
#include "image/adjust/adjust_params.h"

#include "heal/heal_images_support.h"

#include <cstring>
#include <gtest/gtest.h>

namespace orvane::image {
namespace {

    pixels::RgbaImage make(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels)
    {
        return pixels::RgbaImage { w, h, std::move(pixels) };
    }

    // Small images whose values reach both ends of the byte range, a
    // translucent and a fully transparent pixel among them, so a stage that
    // touches alpha or rounds instead of truncating shows.
    const pixels::RgbaImage k_two_by_two
        = make(2, 2, { 10, 20, 30, 255, 200, 100, 50, 128, 0, 255, 128, 0, 90, 90, 90, 255 });
    const pixels::RgbaImage k_three_by_three = make(3, 3,
        { 0, 0, 0, 255, 40, 80, 120, 255, 255, 255, 255, 255, 30, 200, 90, 200, 128, 128, 128, 255, 250, 10, 10,
            255, 60, 60, 200, 255, 5, 250, 5, 255, 180, 170, 20, 255 });
    const pixels::RgbaImage k_one_pixel = make(1, 1, { 100, 150, 200, 77 });

    struct GoldenCase {
        const char* name;
        const char* params;
        const pixels::RgbaImage& input;
        std::vector<std::uint8_t> expected;
    };

    // Every stage on its own (and a few in combination), the expected bytes
    // worked out in single precision from the stage formulas by a separate
    // program, with truncation at every byte write.
    const std::vector<GoldenCase> golden_cases = {
        { "exposure", R"({"exposure":50})", k_two_by_two, { 16, 33, 50, 255, 255, 168, 84, 128, 0, 255, 215, 0, 151, 151, 151, 255 } },
        { "exposure_then_contrast", R"({"exposure":100,"contrast":-50})", k_two_by_two, { 77, 92, 106, 255, 255, 205, 134, 128, 63, 255, 244, 0, 191, 191, 191, 255 } },
        { "gamma", R"({"gamma":40})", k_two_by_two, { 21, 37, 50, 255, 212, 125, 74, 128, 0, 255, 151, 0, 115, 115, 115, 255 } },
        { "brightness", R"({"brightness":30})", k_two_by_two, { 48, 58, 68, 255, 238, 138, 88, 128, 38, 255, 166, 0, 128, 128, 128, 255 } },
        { "contrast", R"({"contrast":40})", k_two_by_two, { 0, 0, 0, 255, 229, 89, 18, 128, 0, 255, 128, 0, 75, 75, 75, 255 } },
        { "levels", R"({"blacks":40,"whites":-40})", k_two_by_two, { 33, 41, 49, 255, 185, 105, 65, 128, 25, 229, 127, 0, 97, 97, 97, 255 } },
        { "levels_inward", R"({"blacks":-60,"whites":60})", k_two_by_two, { 0, 0, 0, 255, 231, 88, 16, 128, 0, 255, 128, 0, 73, 73, 73, 255 } },
        { "shadows", R"({"shadows":60})", k_two_by_two, { 46, 71, 87, 255, 201, 129, 104, 128, 0, 255, 145, 0, 124, 124, 124, 255 } },
        { "highlights", R"({"highlights":60,"highlights_range":20})", k_two_by_two, { 9, 19, 29, 255, 175, 99, 49, 128, 0, 255, 125, 0, 89, 89, 89, 255 } },
        { "shadows_negative", R"({"shadows":-70})", k_two_by_two, { 1, 3, 4, 255, 198, 32, 9, 128, 0, 255, 84, 0, 25, 25, 25, 255 } },
        { "temperature_tint", R"({"temperature":50,"tint":-50})", k_two_by_two, { 25, 4, 14, 255, 215, 84, 34, 128, 15, 239, 112, 0, 105, 74, 74, 255 } },
        { "hue", R"({"hue":30})", k_two_by_two, { 22, 15, 32, 255, 111, 130, 11, 128, 27, 228, 255, 0, 90, 90, 89, 255 } },
        { "balance", R"({"balance_cr":50,"balance_mg":-40,"balance_yb":30})", k_two_by_two, { 29, 4, 41, 255, 219, 84, 61, 128, 19, 239, 139, 0, 109, 74, 101, 255 } },
        { "saturation", R"({"saturation":50})", k_two_by_two, { 5, 20, 35, 255, 237, 87, 12, 128, 0, 255, 109, 0, 90, 90, 90, 255 } },
        { "vibrance", R"({"vibrance":60})", k_two_by_two, { 5, 21, 36, 255, 218, 94, 31, 128, 0, 255, 128, 0, 90, 90, 90, 255 } },
        { "hdr_vibrance_only", R"({"hdr_enabled":true,"hdr_vibrance":60})", k_two_by_two, { 7, 20, 33, 255, 209, 97, 40, 128, 0, 255, 128, 0, 90, 90, 90, 255 } },
        { "dodge", R"({"dodge":50})", k_two_by_two, { 19, 38, 56, 255, 243, 160, 90, 128, 0, 255, 191, 0, 148, 148, 148, 255 } },
        { "burn", R"({"burn":50})", k_two_by_two, { 0, 1, 3, 255, 156, 39, 9, 128, 0, 255, 64, 0, 31, 31, 31, 255 } },
        { "vivid", R"({"vivid":70})", k_two_by_two, { 0, 0, 16, 255, 255, 79, 0, 128, 0, 255, 106, 0, 82, 82, 82, 255 } },
        { "invert", R"({"invert":true})", k_two_by_two, { 245, 235, 225, 255, 54, 155, 205, 128, 255, 0, 126, 0, 165, 165, 165, 255 } },
        { "auto_contrast", R"({"auto_contrast":true})", k_three_by_three, { 0, 0, 0, 255, 40, 80, 120, 255, 255, 255, 255, 255, 30, 200, 90, 200, 128, 128, 128, 255, 250, 10, 10, 255, 60, 60, 200, 255, 5, 250, 5, 255, 180, 170, 20, 255 } },
        { "auto_level", R"({"auto_level":true})", k_three_by_three, { 0, 0, 0, 255, 40, 80, 120, 255, 255, 255, 255, 255, 30, 200, 90, 200, 128, 128, 128, 255, 250, 10, 10, 255, 60, 60, 200, 255, 5, 250, 5, 255, 180, 170, 20, 255 } },
        { "auto_color", R"({"auto_color":true})", k_three_by_three, { 0, 0, 0, 255, 41, 67, 141, 255, 255, 215, 255, 255, 30, 169, 106, 200, 131, 108, 150, 255, 255, 8, 11, 255, 61, 50, 235, 255, 5, 211, 5, 255, 185, 143, 23, 255 } },
        { "hdr", R"({"hdr_enabled":true,"hdr":50})", k_three_by_three, { 0, 0, 0, 255, 49, 98, 147, 255, 255, 255, 255, 255, 40, 255, 122, 200, 172, 172, 172, 255, 255, 12, 12, 255, 74, 74, 248, 255, 6, 255, 6, 255, 247, 233, 27, 255 } },
        { "clarity", R"({"clarity":50})", k_three_by_three, { 0, 0, 0, 255, 27, 55, 83, 255, 255, 255, 255, 255, 32, 214, 96, 200, 133, 133, 133, 255, 195, 7, 7, 255, 43, 43, 145, 255, 5, 255, 5, 255, 202, 191, 22, 255 } },
        { "clarity_negative", R"({"clarity":-80})", k_three_by_three, { 0, 0, 0, 255, 59, 119, 178, 255, 144, 144, 144, 255, 26, 177, 79, 200, 119, 119, 119, 255, 255, 13, 13, 255, 86, 86, 255, 255, 4, 207, 4, 255, 144, 136, 16, 255 } },
        { "sharpen", R"({"sharpen":50})", k_three_by_three, { 0, 0, 0, 255, 0, 0, 102, 255, 255, 255, 255, 255, 0, 255, 46, 200, 255, 107, 255, 255, 255, 0, 0, 255, 123, 0, 255, 255, 0, 255, 0, 255, 255, 230, 38, 255 } },
        { "sharpen_one_pixel", R"({"sharpen":100})", k_one_pixel, { 100, 150, 200, 77 } },
        { "auto_contrast_one_pixel", R"({"auto_contrast":true})", k_one_pixel, { 100, 150, 200, 77 } },
        { "channel_steps_together", R"({"exposure":-20,"gamma":15,"temperature":30,"tint":20,"balance_yb":-40,"dodge":30,"burn":20,"invert":true})", k_three_by_three, { 250, 252, 255, 255, 210, 170, 167, 255, 14, 16, 42, 255, 220, 53, 198, 200, 115, 119, 159, 255, 16, 243, 255, 255, 188, 192, 87, 255, 245, 19, 255, 255, 66, 78, 255, 255 } },
        { "everything", R"({"exposure":10,"gamma":-20,"brightness":5,"contrast":10,"blacks":10,"whites":10,"shadows":30,"highlights":-30,"temperature":10,"tint":10,"hue":-20,"balance_cr":10,"saturation":-20,"vibrance":20,"dodge":10,"burn":10,"vivid":10,"clarity":20,"sharpen":20})", k_three_by_three, { 0, 0, 0, 255, 0, 74, 81, 255, 255, 255, 255, 255, 234, 255, 0, 200, 242, 218, 255, 255, 219, 0, 69, 255, 0, 20, 255, 255, 184, 255, 0, 255, 255, 255, 134, 255 } },
    };

    TEST(ApplyAdjustments, EveryStageMatchesItsGoldenBytes)
    {
        for (const GoldenCase& c : golden_cases) {
            SCOPED_TRACE(c.name);
            auto params = adjust_params_from_text(c.params);
            ASSERT_TRUE(params) << params.error();
            const pixels::RgbaImage out = apply_adjustments(c.input, *params);
            EXPECT_EQ(out.width, c.input.width);
            EXPECT_EQ(out.height, c.input.height);
            EXPECT_EQ(out.pixels, c.expected);
        }
    }

    TEST(ApplyAdjustments, AlphaSurvivesEveryStage)
    {
        for (const GoldenCase& c : golden_cases) {
            SCOPED_TRACE(c.name);
            for (std::size_t i = 3; i < c.expected.size(); i += 4)
                EXPECT_EQ(c.expected[i], c.input.pixels[i]);
        }
    }

    TEST(ApplyAdjustments, IdentityReturnsThe8BitConversion)
    {
        // 16-bit grey with alpha: the identity gives the rounded 8-bit RGBA.
        decode::DecodedImage deep { 2, 1, decode::PixelLayout::grey_alpha16, {} };
        const std::uint16_t words[] = { 0x1234, 0xFFFF, 0x8080, 0x0101 };
        deep.bytes.resize(sizeof words);
        std::memcpy(deep.bytes.data(), words, sizeof words);
        const pixels::RgbaImage out = apply_adjustments(deep, AdjustParams {});
        EXPECT_EQ(out.pixels, (std::vector<std::uint8_t> { 0x12, 0x12, 0x12, 255, 0x80, 0x80, 0x80, 1 }));

        // Ranges alone change nothing, and the pass leaves the bytes as they are.
        AdjustParams ranges;
        ranges.shadows_range = 0;
        ranges.highlights_range = 100;
        EXPECT_EQ(apply_adjustments(k_two_by_two, ranges), k_two_by_two);
    }

    TEST(ApplyAdjustments, NeutralValuesThatAreNotAnIdentityStillGiveThePlainImage)
    {
        // sharpen -5 and negative HDR values are ignored by their stages.
        for (const char* text : { R"({"sharpen":-5})", R"({"hdr_enabled":true,"hdr":-3,"hdr_vibrance":-3})" }) {
            SCOPED_TRACE(text);
            auto params = adjust_params_from_text(text);
            ASSERT_TRUE(params) << params.error();
            EXPECT_FALSE(params->is_identity());
            EXPECT_EQ(apply_adjustments(k_three_by_three, *params), k_three_by_three);
        }
    }

    TEST(ApplyAdjustments, AutoColourKeepsAnEmptyChannel)
    {
        // Blue is 0 everywhere: its mean is not above 1, so its gain stays 1.
        const pixels::RgbaImage input = make(2, 1, { 200, 40, 0, 255, 100, 20, 0, 255 });
        AdjustParams params;
        params.auto_color = true;
        const pixels::RgbaImage out = apply_adjustments(input, params);
        EXPECT_EQ(out.pixels[2], 0);
        EXPECT_EQ(out.pixels[6], 0);
        // Red and green are stretched to 0..255 first (means 127.5), then both
        // pulled to the grey mean 85: gain 2/3.
        EXPECT_EQ(out.pixels, (std::vector<std::uint8_t> { 170, 170, 0, 255, 0, 0, 0, 255 }));
    }

    TEST(ApplyAdjustments, EmptyImageIsReturnedAsItIs)
    {
        AdjustParams params;
        params.auto_contrast = true;
        params.clarity = 30;
        params.sharpen = 30;
        const pixels::RgbaImage empty = make(0, 0, {});
        EXPECT_EQ(apply_adjustments(empty, params), empty);
    }

    // A picture large enough to be split into row bands, with values at both
    // ends of the range: the pass must give the same bytes however it is
    // divided. The hashes were taken from the plain single-threaded form.
    TEST(ApplyAdjustments, LargePicturesGiveTheSameBytesHoweverThePassIsDivided)
    {
        pixels::RgbaImage picture { 613, 419, std::vector<std::uint8_t>(613 * 419 * 4) };
        std::uint32_t state = 99;
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            picture.pixels[i] = (i / 4) % 97 == 0 ? 255 : std::uint8_t(state >> 24);
        }
        struct Case {
            const char* params;
            std::uint64_t expected;
        };
        const Case cases[] = {
            { R"({"brightness":10,"contrast":40})", 0x5dcb634f5b02dfbdull },
            { R"({"contrast":40,"brightness":10,"saturation":20,"shadows":30,"temperature":10})", 0xd6219288e992cffeull },
            { R"({"hue":35,"vibrance":-30,"vivid":40,"invert":true})", 0xc9061796b55f4315ull },
            { R"({"auto_contrast":true,"auto_color":true,"hdr_enabled":true,"hdr":60,"clarity":-45,"sharpen":70})", 0x31daebd407fd1e3aull },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.params);
            auto params = adjust_params_from_text(c.params);
            ASSERT_TRUE(params) << params.error();
            const pixels::RgbaImage out = apply_adjustments(picture, *params);
            const std::uint64_t hash = heal::testing::fnv1a(std::string(out.pixels.begin(), out.pixels.end()));
            EXPECT_EQ(hash, c.expected) << std::hex << "got 0x" << hash;
        }
    }

    TEST(BoxBlur, AveragesTheWindowCutAtTheEdges)
    {
        const std::vector<float> values = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
        // Corners average 2 × 2 windows, edges 2 × 3, the centre all nine.
        EXPECT_EQ(box_blur(values, 3, 3, 1),
            (std::vector<float> { 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f }));
        // A radius beyond the image is the mean of everything.
        EXPECT_EQ(box_blur(values, 3, 3, 50), std::vector<float>(9, 5.0f));
        EXPECT_EQ(box_blur(values, 3, 3, 0), values);
        EXPECT_TRUE(box_blur({ 1, 2 }, 3, 3, 1).empty());
    }

    TEST(ChannelClipPoints, ClipHalfAPercentAtEachEnd)
    {
        std::array<Histogram, 3> histograms {};
        // 1000 values: t = 5, so the 5 lowest and 5 highest are clipped.
        histograms[0][0] = 5;
        histograms[0][10] = 495;
        histograms[0][240] = 495;
        histograms[0][250] = 5;
        histograms[1][3] = 5;
        histograms[1][200] = 995;
        histograms[2][3] = 6;
        histograms[2][200] = 994;
        const auto points = channel_clip_points(histograms, 1000);
        EXPECT_EQ(points[0], (ClipPoints { 10, 240 }));
        EXPECT_EQ(points[1], (ClipPoints { 0, 255 })) << "995 of 1000 in one bin leaves high ≤ low";
        EXPECT_EQ(points[2], (ClipPoints { 3, 200 }));
        EXPECT_EQ(channel_clip_points(histograms, 0)[2], (ClipPoints { 0, 255 }));
    }

}
}
