#include "library/capture_file.h"
#include "platform/fakes.h"

#include <fstream>
#include <gtest/gtest.h>

namespace orvane::library {
namespace {

    RgbaImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t value)
    {
        RgbaImage image = RgbaImage::blank(width, height);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = value, image.pixels[i + 3] = 255;
        return image;
    }

    void light(RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t red)
    {
        image.pixels[(std::size_t(y) * image.width + x) * 4] = red;
    }

    std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic)
    {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                   [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
    }

    TEST(CaptureFile, ExtensionChoosesTheEncoderWhateverItsCase)
    {
        testing::ScratchFolder folder;
        auto image = filled(17, 9, 120);
        light(image, 3, 3, 250);
        struct Case {
            std::string extension;
            std::string_view magic;
        } cases[] = {
            { "png", "\x89PNG\r\n\x1a\n" },
            { "PNG", "\x89PNG\r\n\x1a\n" },
            { "bmp", "BM" },
            { "gif", "GIF8" },
            { "tif", "II*" },
            { "TIFF", "II*" },
            { "webp", "RIFF" },
            { "jpg", "\xff\xd8\xff" },
            { "JPEG", "\xff\xd8\xff" },
            { "avif", "\xff\xd8\xff" },
        };
        for (const auto& c : cases) {
            auto path = folder.path() / ("shot." + c.extension);
            auto written = write_capture_file(image, path, c.extension);
            ASSERT_TRUE(written) << c.extension << ": " << written.error();
            auto bytes = read_bytes(path);
            EXPECT_TRUE(starts_with(bytes, c.magic)) << c.extension;
            if (c.extension == "webp") {
                EXPECT_TRUE(bytes.size() > 12 && std::string(bytes.begin() + 8, bytes.begin() + 12) == "WEBP");
            }
            EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp")) << c.extension;
        }
    }

    TEST(CaptureFile, FailuresLeaveThePathAsItWas)
    {
        testing::ScratchFolder folder;
        auto path = folder.path() / "kept.png";
        std::ofstream(path) << "earlier capture";
        // An empty image cannot be encoded in any format: no empty file results.
        for (auto extension : { "png", "webp", "jpg", "gif", "bmp", "tif" }) {
            auto written = write_capture_file(RgbaImage::blank(0, 0), path, extension);
            EXPECT_FALSE(written) << extension;
        }
        auto missing = write_capture_file(filled(2, 2, 1), folder.path() / "no-such-folder" / "a.png", "png");
        EXPECT_FALSE(missing);
        EXPECT_EQ(read_bytes(path), (std::vector<std::uint8_t> { 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'c', 'a', 'p',
                                        't', 'u', 'r', 'e' }));
    }

}
}
