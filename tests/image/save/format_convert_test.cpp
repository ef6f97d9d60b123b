#include "image/save/format_convert.h"
#include "paths.h"

#include "image/decode/image_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

    // PNG output is the decoded image in its own pixel format: a 16-bit
    // source converts without losing its low bytes; JPEG and WebP take 8 bits.
    TEST_F(FormatConvert, PngKeepsTheSourcesDepthAndTheOthersTakeEightBits)
    {
        struct Case {
            const char* source;
            const char* format;
            const char* written;
            PixelLayout layout;
        } cases[] = {
            { "deep.png", "png", "deep (1).png", PixelLayout::rgba16 },
            { "scan.tif", "PNG", "scan.png", PixelLayout::rgb16 },
            { "scan.tif", "jpeg", "scan.jpg", PixelLayout::rgb8 },
            { "deep.png", "webp", "deep.webp", PixelLayout::rgba8 },
        };
        for (const auto& c : cases) {
            auto written = convert_image_format({}, m_dir / c.source, c.format);
            ASSERT_TRUE(written) << c.source << " " << c.format << ": " << written.error();
            EXPECT_EQ(fs::path(*written), m_dir / c.written);
            auto back = decode_image_any(*written);
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->layout, c.layout) << c.written;
            if (c.layout == PixelLayout::rgba16 || c.layout == PixelLayout::rgb16) {
                EXPECT_EQ(back->bytes, decode_image_any(m_dir / c.source)->bytes) << c.written;
            }
        }
    }

}
}
