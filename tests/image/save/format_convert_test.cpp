#include "image/save/format_convert.h"
#include "paths.h"
#include "pictures.h"

#include "decode/image_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace orvane::image::save {
namespace {

    namespace fs = std::filesystem;

    class FormatConvert : public ::testing::Test {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/orvane-convert-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_dir = pattern;
            const fs::path fixtures = fs::path(orvane::testing::fixtures_dir()) / "image";
            fs::copy_file(fixtures / "deep16.png", m_dir / "deep.png");
            fs::copy_file(fixtures / "deep16.tif", m_dir / "scan.tif");
        }
        void TearDown() override { fs::remove_all(m_dir); }
        fs::path m_dir;
    };

    // A valid picture within every per-file limit whose conversion would
    // hold more than the whole pixel budget (at most 1 GiB) on any machine
    // is refused in the UI language before it is decoded, and nothing is
    // written.
    TEST_F(FormatConvert, APictureBeyondThePixelBudgetIsRefusedInWords)
    {
        std::ofstream(m_dir / "panorama.png", std::ios::binary) << orvane::testing::flat_png(9000, 9000, 40, 90, 200);
        base::UiLanguageFlag japanese;
        struct Case {
            const base::UiLanguageFlag* language;
            const char* refusal;
        } cases[] = {
            { nullptr, "This picture is too large to open here (9000 × 9000)." },
            { &japanese, "この画像は大きすぎるため、ここでは開けません (9000 × 9000)。" },
        };
        for (const auto& c : cases) {
            auto written = convert_image_format({ .language = c.language }, m_dir / "panorama.png", "webp");
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), c.refusal);
        }
        EXPECT_FALSE(fs::exists(m_dir / "panorama.webp"));
    }

    // PNG output is the decoded image in its own pixel format: a 16-bit
    // source converts without losing its low bytes; JPEG and WebP take 8 bits.
    TEST_F(FormatConvert, PngKeepsTheSourcesDepthAndTheOthersTakeEightBits)
    {
        struct Case {
            const char* source;
            const char* format;
            const char* written;
            decode::PixelLayout layout;
        } cases[] = {
            { "deep.png", "png", "deep (1).png", decode::PixelLayout::rgba16 },
            { "scan.tif", "PNG", "scan.png", decode::PixelLayout::rgb16 },
            { "scan.tif", "jpeg", "scan.jpg", decode::PixelLayout::rgb8 },
            { "deep.png", "webp", "deep.webp", decode::PixelLayout::rgba8 },
        };
        for (const auto& c : cases) {
            auto written = convert_image_format({}, m_dir / c.source, c.format);
            ASSERT_TRUE(written) << c.source << " " << c.format << ": " << written.error();
            EXPECT_EQ(fs::path(*written), m_dir / c.written);
            auto back = decode::decode_image_any(*written);
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->layout, c.layout) << c.written;
            if (c.layout == decode::PixelLayout::rgba16 || c.layout == decode::PixelLayout::rgb16) {
                EXPECT_EQ(back->bytes, decode::decode_image_any(m_dir / c.source)->bytes) << c.written;
            }
        }
    }

}
}
