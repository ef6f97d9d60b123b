#include "library/capture_file.h"
#include "paths.h"
#include "decode/decoded_image.h"
#include "decode/image_decode.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <jpeglib.h>
#include <unistd.h>
#include <zlib.h>

namespace orvane::decode {
namespace {

    namespace fs = std::filesystem;
    using Bytes = std::vector<std::uint8_t>;

    class ImageDecode : public ::testing::Test {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/orvane-decode-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_dir = pattern;
        }
        void TearDown() override { fs::remove_all(m_dir); }

        fs::path write(const std::string& name, const Bytes& bytes)
        {
            const fs::path path = m_dir / name;
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return path;
        }

        fs::path m_dir;
    };

    // width × height with a distinct colour per pixel: red grows along x,
    // green along y, blue marks the row parity.
    RgbaImage pattern(std::uint32_t w, std::uint32_t h)
    {
        RgbaImage image { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4) };
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* px = &image.pixels[(std::size_t(y) * w + x) * 4];
                px[0] = std::uint8_t(x * 40);
                px[1] = std::uint8_t(y * 40);
                px[2] = std::uint8_t((y % 2) * 200);
                px[3] = 255;
            }
        return image;
    }

    Bytes png_of(const RgbaImage& image)
    {
        auto encoded = pixels::encode_png(image);
        EXPECT_TRUE(encoded) << encoded.error();
        return encoded ? *encoded : Bytes {};
    }

    // TIFF-structured EXIF whose IFD0 holds only the orientation tag.
    Bytes exif_with_orientation(std::uint16_t orientation)
    {
        return { 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, std::uint8_t(orientation), 0, 0, 0,
            0, 0, 0, 0 };
    }

    void put32be(Bytes& out, std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(v >> shift));
    }

    Bytes png_chunk(const char* type, const Bytes& data)
    {
        Bytes out;
        put32be(out, std::uint32_t(data.size()));
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        put32be(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
        return out;
    }

    // The PNG with an eXIf chunk before its IEND.
    Bytes png_with_orientation(const RgbaImage& image, std::uint16_t orientation)
    {
        Bytes png = png_of(image);
        const Bytes chunk = png_chunk("eXIf", exif_with_orientation(orientation));
        png.insert(png.end() - 12, chunk.begin(), chunk.end());
        return png;
    }

    // The JPEG with an APP1 EXIF segment right after its SOI marker.
    Bytes jpeg_with_orientation(const RgbaImage& image, std::uint16_t orientation)
    {
        auto encoded = pixels::encode_jpeg(image, 95);
        EXPECT_TRUE(encoded) << encoded.error();
        Bytes jpeg = encoded ? *encoded : Bytes {};
        Bytes segment = { 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0 };
        const Bytes exif = exif_with_orientation(orientation);
        segment.insert(segment.end(), exif.begin(), exif.end());
        const std::size_t length = segment.size() - 2;
        segment[2] = std::uint8_t(length >> 8);
        segment[3] = std::uint8_t(length);
        jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
        return jpeg;
    }

    Bytes cmyk_jpeg(std::uint32_t w, std::uint32_t h, const std::uint8_t cmyk[4])
    {
        jpeg_compress_struct info {};
        jpeg_error_mgr error {};
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = w;
        info.image_height = h;
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 95, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::vector<std::uint8_t> row(std::size_t(w) * 4);
        for (std::uint32_t x = 0; x < w; ++x)
            std::memcpy(&row[x * 4], cmyk, 4);
        while (info.next_scanline < h) {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&info, &r, 1);
        }
        jpeg_finish_compress(&info);
        Bytes bytes(out, out + size);
        jpeg_destroy_compress(&info);
        std::free(out);
        return bytes;
    }

    int channel_near(const RgbaImage& image, std::uint32_t x, std::uint32_t y, int c)
    {
        return image.pixels[(std::size_t(y) * image.width + x) * 4 + c];
    }

    TEST(LowercaseExtension, FollowsThePathRules)
    {
        struct Case {
            const char* path;
            const char* extension;
        };
        const Case cases[] = {
            { "/a/b/photo.JPG", "jpg" },
            { "photo.Jpe", "jpe" },
            { "archive.tar.GZ", "gz" },
            { "/a.b/noext", "" },
            { ".bashrc", "" },
            { "name.", "" },
            { "x.\xC3\x84" "B", "\xC3\x84" "b" },
            { "x.\xFF" "png", "" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(lowercase_extension(c.path), c.extension) << c.path;
    }

    TEST(ApplyOrientation, TurnsEachOfTheEightWays)
    {
        // 3 × 2 grey pixels numbered in row order.
        const DecodedImage stored { 3, 2, PixelLayout::grey8, { 1, 2, 3, 4, 5, 6 } };
        struct Case {
            int orientation;
            std::uint32_t width;
            Bytes bytes;
        };
        const Case cases[] = {
            { 1, 3, { 1, 2, 3, 4, 5, 6 } },
            { 0, 3, { 1, 2, 3, 4, 5, 6 } },
            { 9, 3, { 1, 2, 3, 4, 5, 6 } },
            { 2, 3, { 3, 2, 1, 6, 5, 4 } },
            { 3, 3, { 6, 5, 4, 3, 2, 1 } },
            { 4, 3, { 4, 5, 6, 1, 2, 3 } },
            { 5, 2, { 1, 4, 2, 5, 3, 6 } },
            { 6, 2, { 4, 1, 5, 2, 6, 3 } },
            { 7, 2, { 6, 3, 5, 2, 4, 1 } },
            { 8, 2, { 3, 6, 2, 5, 1, 4 } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.orientation);
            const DecodedImage out = apply_orientation(stored, c.orientation);
            EXPECT_EQ(out.width, c.width);
            EXPECT_EQ(out.height, 6 / c.width);
            EXPECT_EQ(out.bytes, c.bytes);
        }
    }

    TEST(FlattenRgbaToRgb, CompositesOverWhite)
    {
        const RgbaImage image { 4, 1, { 0, 0, 0, 128, 10, 20, 30, 0, 10, 20, 30, 255, 200, 100, 0, 64 } };
        EXPECT_EQ(flatten_rgba_to_rgb(image).pixels,
            (Bytes { 127, 127, 127, 255, 255, 255, 10, 20, 30, 241, 216, 191 }));
    }

    TEST(ToRgba8, SpreadsGreyAndRoundsDeepSamples)
    {
        const float floats[] = { -1.0f, 0.5f, 2.0f, 0.25f };
        DecodedImage f { 1, 1, PixelLayout::rgba_f32, Bytes(16) };
        std::memcpy(f.bytes.data(), floats, 16);
        EXPECT_EQ(to_rgba8(f).pixels, (Bytes { 0, 128, 255, 64 }));
        EXPECT_EQ(to_rgba8(DecodedImage { 1, 1, PixelLayout::grey8, { 9 } }).pixels, (Bytes { 9, 9, 9, 255 }));
        EXPECT_EQ(to_rgba8(DecodedImage { 1, 1, PixelLayout::rgb8, { 1, 2, 3 } }).pixels, (Bytes { 1, 2, 3, 255 }));
    }

    TEST_F(ImageDecode, SignatureWinsOverTheExtension)
    {
        const RgbaImage image = pattern(5, 3);
        const fs::path path = write("really-a-png.jpg", png_of(image));
        auto decoded = decode_image_any(path);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(to_rgba8(*decoded), image);
        // The JPEG header read fails first, then the general path answers.
        auto size = image_dimensions(path);
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(*size, (ImageSize { 5, 3 }));
        auto by_extension = decode_image_by_extension(path, 2);
        ASSERT_TRUE(by_extension) << by_extension.error();
        EXPECT_EQ(to_rgba8(*by_extension), image);
    }

    // width × height in four opaque quadrants: red, green, blue, white.
    RgbaImage quadrants(std::uint32_t w, std::uint32_t h)
    {
        RgbaImage image = RgbaImage::blank(w, h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* px = &image.pixels[(std::size_t(y) * w + x) * 4];
                const int quadrant = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
                px[0] = quadrant == 0 || quadrant == 3 ? 255 : 0;
                px[1] = quadrant == 1 || quadrant == 3 ? 255 : 0;
                px[2] = quadrant >= 2 ? 255 : 0;
                px[3] = 255;
            }
        return image;
    }

    TEST_F(ImageDecode, ReducedDecodesStreamPngAndTiffRowsAndScaleStillWebpsWithoutTheWholePicture)
    {
        const RgbaImage source = quadrants(400, 200);
        struct Case {
            const char* name;
            Bytes bytes;
            int tolerance;
        } cases[] = {
            { "rows.png", png_of(source), 0 },
            { "strips.tiff", *pixels::encode_tiff(source), 0 },
            { "lossy.webp", *pixels::encode_webp(source, 90.0f), 12 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto reduced = decode_image_reduced(write(c.name, c.bytes), 40, nullptr);
            ASSERT_TRUE(reduced) << reduced.error();
            EXPECT_EQ(reduced->hold.bytes(), 0u);
            const RgbaImage image = to_rgba8(reduced->image);
            ASSERT_EQ(image.width, 40u);
            ASSERT_EQ(image.height, 20u);
            for (auto [x, y] : { std::pair(5u, 5u), std::pair(35u, 5u), std::pair(5u, 15u), std::pair(35u, 15u) })
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(channel_near(image, x, y, ch), channel_near(source, x * 10, y * 10, ch), c.tolerance)
                        << x << "," << y << " channel " << ch;
        }
        // The orientation turns the reduced picture as it turns the whole one.
        const fs::path turned = write("turned.png", png_with_orientation(source, 6));
        auto reduced = decode_image_reduced(turned, 40, nullptr);
        ASSERT_TRUE(reduced) << reduced.error();
        const RgbaImage image = to_rgba8(reduced->image);
        const RgbaImage whole = to_rgba8(*decode_image_any(turned));
        ASSERT_EQ(image.width, 20u);
        ASSERT_EQ(image.height, 40u);
        for (auto [x, y] : { std::pair(5u, 5u), std::pair(15u, 5u), std::pair(5u, 35u), std::pair(15u, 35u) })
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(channel_near(image, x, y, ch), channel_near(whole, x * 10, y * 10, ch)) << x << "," << y;
    }

    TEST_F(ImageDecode, AReducedPngAveragesAreasWeightingColoursByTheirAlpha)
    {
        // Every pair of pixels is a clear red beside an opaque blue: the
        // halved picture is half-covered blue, with no red bleeding in.
        RgbaImage source = RgbaImage::blank(200, 100);
        source.source_alpha = pixels::SourceAlpha::present;
        for (std::size_t p = 0; p < source.pixels.size(); p += 8) {
            source.pixels[p] = 255;
            source.pixels[p + 6] = 255;
            source.pixels[p + 7] = 255;
        }
        auto reduced = decode_image_reduced(write("pairs.png", png_of(source)), 100, nullptr);
        ASSERT_TRUE(reduced) << reduced.error();
        ASSERT_EQ(reduced->image.layout, PixelLayout::rgba8);
        ASSERT_EQ(reduced->image.width, 100u);
        ASSERT_EQ(reduced->image.height, 50u);
        for (std::size_t p = 0; p < reduced->image.bytes.size(); p += 4)
            ASSERT_EQ(Bytes(reduced->image.bytes.begin() + p, reduced->image.bytes.begin() + p + 4),
                (Bytes { 0, 0, 255, 128 }))
                << "pixel " << p / 4;
    }

    TEST_F(ImageDecode, WholeDecodesForAThumbnailHoldTheirShareOfThePixelBudget)
    {
        const RgbaImage source = quadrants(300, 200);
        struct Case {
            const char* name;
            Bytes bytes;
            std::uint32_t size;
            std::uint32_t width, height;
            std::uint64_t held;
        } cases[] = {
            // A format without a row-wise road is decoded whole.
            { "whole.bmp", *pixels::encode_bmp(source), 40, 300, 200, 300 * 200 * k_whole_decode_bytes_per_pixel },
            // A picture within the square needs no reduction.
            { "small.png", png_of(source), 400, 300, 200, 300 * 200 * k_whole_decode_bytes_per_pixel },
            { "reduced.png", png_of(source), 40, 40, 27, 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::uint64_t before = base::pixel_budget().held_bytes();
            {
                auto decoded = decode_image_reduced(write(c.name, c.bytes), c.size, nullptr);
                ASSERT_TRUE(decoded) << decoded.error();
                EXPECT_EQ(decoded->image.width, c.width);
                EXPECT_EQ(decoded->image.height, c.height);
                EXPECT_EQ(decoded->hold.bytes(), c.held);
                EXPECT_EQ(base::pixel_budget().held_bytes(), before + c.held);
            }
            EXPECT_EQ(base::pixel_budget().held_bytes(), before);
        }
    }

    TEST_F(ImageDecode, EveryEncodedFormatReadsBack)
    {
        const RgbaImage image = pattern(6, 4);
        struct Case {
            const char* name;
            std::expected<pixels::EncodedImage, std::string> (*encode)(const RgbaImage&);
        };
        const Case cases[] = {
            { "a.png", pixels::encode_png },
            { "a.bmp", pixels::encode_bmp },
            { "a.tiff", pixels::encode_tiff },
            { "a.gif", pixels::encode_gif },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto encoded = c.encode(image);
            ASSERT_TRUE(encoded) << encoded.error();
            // No extension: the signature alone must find the decoder.
            const fs::path path = write(std::string(c.name) + ".data", *encoded);
            auto decoded = decode_image_any(path);
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(to_rgba8(*decoded), image);
            auto size = image_dimensions(path);
            ASSERT_TRUE(size) << size.error();
            EXPECT_EQ(*size, (ImageSize { 6, 4 }));
        }
        // Lossy WebP of one flat colour: the size and roughly the colour.
        RgbaImage flat { 16, 16, {} };
        for (int i = 0; i < 256; ++i)
            flat.pixels.insert(flat.pixels.end(), { 200, 40, 90, 255 });
        auto webp = pixels::encode_webp(flat, 100);
        ASSERT_TRUE(webp) << webp.error();
        auto decoded = decode_image_any(write("a.webp", *webp));
        ASSERT_TRUE(decoded) << decoded.error();
        const RgbaImage rgba = to_rgba8(*decoded);
        EXPECT_EQ(rgba.width, 16u);
        EXPECT_NEAR(channel_near(rgba, 5, 3, 0), 200, 8);
        EXPECT_NEAR(channel_near(rgba, 5, 3, 1), 40, 8);
        EXPECT_NEAR(channel_near(rgba, 5, 3, 2), 90, 8);
    }

    TEST_F(ImageDecode, ExifOrientationSixTurnsQuarterClockwise)
    {
        // Exact pixels through PNG's eXIf chunk.
        const RgbaImage image = pattern(3, 2);
        auto decoded = decode_image_any(write("turned.png", png_with_orientation(image, 6)));
        ASSERT_TRUE(decoded) << decoded.error();
        const DecodedImage expected
            = apply_orientation(DecodedImage { 3, 2, PixelLayout::rgba8, image.pixels }, 6);
        EXPECT_EQ(decoded->width, 2u);
        EXPECT_EQ(decoded->height, 3u);
        EXPECT_EQ(to_rgba8(*decoded).pixels, expected.bytes);
        auto size = image_dimensions(m_dir / "turned.png");
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(*size, (ImageSize { 2, 3 }));
    }

    TEST_F(ImageDecode, ALargePngsSizeComesFromItsFirstAndLastBytes)
    {
        // Noise does not compress: the image data runs far past the part
        // of the file a size read takes first, and the orientation follows it.
        RgbaImage noise { 160, 120, std::vector<std::uint8_t>(160 * 120 * 4) };
        std::uint32_t seed = 7;
        for (auto& byte : noise.pixels)
            byte = std::uint8_t((seed = seed * 1103515245 + 12345) >> 24);
        const Bytes turned = png_with_orientation(noise, 6);
        ASSERT_GT(turned.size(), 64u << 10);
        EXPECT_EQ(image_dimensions(write("turned.png", turned)), (ImageSize { 120, 160 }));
        EXPECT_EQ(image_dimensions(write("plain.png", png_of(noise))), (ImageSize { 160, 120 }));
        // Chunks after the image data longer than the end that is read: the
        // whole file is.
        Bytes padded = png_of(noise);
        Bytes text = { 'C', 'o', 'm', 'm', 'e', 'n', 't', 0 };
        text.resize(40 << 10, 'x');
        const Bytes comment = png_chunk("tEXt", text);
        const Bytes exif = png_chunk("eXIf", exif_with_orientation(8));
        padded.insert(padded.end() - 12, exif.begin(), exif.end());
        padded.insert(padded.end() - 12, comment.begin(), comment.end());
        EXPECT_EQ(image_dimensions(write("padded.png", padded)), (ImageSize { 120, 160 }));
    }

    TEST_F(ImageDecode, AChunkClaimingMoreThanTheFileHoldsIsRefusedBeforeItIsRead)
    {
        // libpng allocates an ancillary chunk at the length it claims as soon
        // as it has the length and the type, checksum or not: a claim past the
        // end is refused here whether the chunk's tail is whole or cut off.
        const Bytes picture = png_of(pattern(4, 3));
        const Bytes body(16, 'x');
        Bytes claim = png_chunk("tEXt", body);
        claim[0] = 0x25; // ~620 MB
        struct Case {
            const char* name;
            std::size_t kept; // bytes of the claiming chunk left at the end
        };
        const Case cases[] = {
            { "the whole chunk", claim.size() },
            { "its length, type and a few bytes", 11 },
            { "its length and type only", 8 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes bytes(picture.begin(), picture.end() - 12); // without the end mark
            bytes.insert(bytes.end(), claim.begin(), claim.begin() + std::ptrdiff_t(c.kept));
            auto decoded = decode_image_any(write("claims.png", bytes));
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), "PNG chunk longer than the file");
        }
    }

    TEST_F(ImageDecode, JpegOrientationAppliesToEveryJpegPath)
    {
        // 32 × 16: left half red, right half blue, in whole 8 × 8 blocks so
        // the colours survive compression.
        RgbaImage image { 32, 16, std::vector<std::uint8_t>(32 * 16 * 4) };
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 32; ++x) {
                std::uint8_t* px = &image.pixels[(y * 32 + x) * 4];
                px[0] = x < 16 ? 255 : 0;
                px[2] = x < 16 ? 0 : 255;
                px[3] = 255;
            }
        const fs::path six = write("six.jpg", jpeg_with_orientation(image, 6));
        const fs::path three = write("three.jpeg", jpeg_with_orientation(image, 3));

        auto full = decode_image_any(six);
        ASSERT_TRUE(full) << full.error();
        const RgbaImage turned = to_rgba8(*full);
        ASSERT_EQ(turned.width, 16u);
        ASSERT_EQ(turned.height, 32u);
        // A quarter turn clockwise puts the left (red) half on top.
        EXPECT_GT(channel_near(turned, 8, 4, 0), 200);
        EXPECT_GT(channel_near(turned, 8, 28, 2), 200);
        EXPECT_EQ(image_dimensions(six), (ImageSize { 16, 32 }));
        EXPECT_EQ(read_jpeg_size(six), (ImageSize { 16, 32 }));

        auto reduced = decode_jpeg_scaled(six, 1);
        ASSERT_TRUE(reduced);
        EXPECT_EQ(reduced->width, 2u);
        EXPECT_EQ(reduced->height, 4u);

        auto half = decode_image_any(three);
        ASSERT_TRUE(half) << half.error();
        const RgbaImage rotated = to_rgba8(*half);
        ASSERT_EQ(rotated.width, 32u);
        // 180°: red moves to the right.
        EXPECT_GT(channel_near(rotated, 28, 8, 0), 200);
        EXPECT_GT(channel_near(rotated, 4, 8, 2), 200);
        EXPECT_EQ(read_jpeg_size(three), (ImageSize { 32, 16 }));
    }

    TEST(JpegReduction, PicksTheSmallestScaleThatCoversTheEdge)
    {
        struct Case {
            std::uint32_t size;
            unsigned eighths;
        };
        const Case cases[] = { { 240, 1 }, { 500, 1 }, { 501, 2 }, { 600, 2 }, { 1000, 2 }, { 1001, 4 },
            { 2000, 4 }, { 2500, 8 }, { 0, 1 }, { 100000, 8 } };
        for (const Case& c : cases)
            EXPECT_EQ(jpeg_reduction_eighths(4000, 3000, c.size), c.eighths) << c.size;
        // The output side rounds up: a 9 × 9 JPEG at 1/8 is 2 × 2.
        EXPECT_EQ(jpeg_reduction_eighths(9, 9, 2), 1u);
        EXPECT_EQ(jpeg_reduction_eighths(9, 9, 3), 2u);
        EXPECT_EQ(jpeg_reduction_eighths(9, 9, 4), 4u);
    }

    TEST_F(ImageDecode, ReducedJpegRoundsItsSidesUp)
    {
        auto encoded = pixels::encode_jpeg(pattern(400, 300), 80);
        ASSERT_TRUE(encoded);
        const fs::path path = write("photo.JPEG", *encoded);
        auto reduced = decode_image_by_extension(path, 30);
        ASSERT_TRUE(reduced) << reduced.error();
        EXPECT_EQ(reduced->width, 50u);
        EXPECT_EQ(reduced->height, 38u);
        // "jpe" is not on the reduced list.
        const fs::path jpe = write("photo.Jpe", *encoded);
        auto whole = decode_image_by_extension(jpe, 30);
        ASSERT_TRUE(whole) << whole.error();
        EXPECT_EQ(whole->width, 400u);
    }

    TEST_F(ImageDecode, CmykJpegFallsBackToTheFullDecoder)
    {
        // Adobe-style inverted CMYK as libjpeg writes it: cyan full, no black.
        const std::uint8_t ink[4] = { 0, 255, 255, 255 };
        const fs::path path = write("print.jpg", cmyk_jpeg(16, 8, ink));
        EXPECT_FALSE(decode_jpeg_scaled(path, 4));
        auto decoded = decode_image_by_extension(path, 4);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, 16u);
        const RgbaImage rgba = to_rgba8(*decoded);
        // libjpeg marks CMYK with the Adobe segment, whose samples are
        // inverted: 0 is full ink. Full cyan, nothing else: cyan on screen.
        EXPECT_LT(channel_near(rgba, 8, 4, 0), 30);
        EXPECT_GT(channel_near(rgba, 8, 4, 1), 225);
        EXPECT_GT(channel_near(rgba, 8, 4, 2), 225);
    }

    TEST_F(ImageDecode, UnknownFormatAndMissingFileAreErrors)
    {
        const fs::path junk = write("notes.qqq", Bytes { 'h', 'e', 'l', 'l', 'o' });
        EXPECT_EQ(decode_image_any(junk).error(), k_format_unknown_text);
        EXPECT_EQ(image_dimensions(junk).error(), k_format_unknown_text);
        EXPECT_FALSE(decode_image_any(m_dir / "absent.png"));
        EXPECT_FALSE(decode_image_any(m_dir));
        // A damaged file of a known format carries its decoder's text.
        const fs::path broken = write("broken.png", Bytes { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0 });
        auto decoded = decode_image_any(broken);
        ASSERT_FALSE(decoded);
        EXPECT_FALSE(decoded.error().empty());
    }

    void put32le(Bytes& out, std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(std::uint8_t(v >> shift));
    }
    void put16le(Bytes& out, std::uint32_t v)
    {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    }

    Bytes huge_png()
    {
        Bytes png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        Bytes ihdr;
        put32be(ihdr, 100000);
        put32be(ihdr, 100000);
        ihdr.insert(ihdr.end(), { 8, 6, 0, 0, 0 });
        for (const Bytes& chunk : { png_chunk("IHDR", ihdr), png_chunk("IDAT", { 0x78, 0x9c, 0x03, 0, 0, 0, 0, 1 }),
                 png_chunk("IEND", {}) })
            png.insert(png.end(), chunk.begin(), chunk.end());
        return png;
    }

    Bytes huge_gif()
    {
        Bytes gif = { 'G', 'I', 'F', '8', '9', 'a' };
        put16le(gif, 65535);
        put16le(gif, 65535);
        gif.insert(gif.end(), { 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4c, 0x01, 0, ';' });
        return gif;
    }

    Bytes huge_bmp(std::uint16_t bits = 24, std::uint32_t compression = 0)
    {
        Bytes bmp = { 'B', 'M' };
        put32le(bmp, 54);
        put32le(bmp, 0);
        put32le(bmp, 54);
        put32le(bmp, 40);
        put32le(bmp, 60000);
        put32le(bmp, 60000);
        put16le(bmp, 1);
        put16le(bmp, bits);
        put32le(bmp, compression);
        for (int i = 0; i < 5; ++i)
            put32le(bmp, 0);
        return bmp;
    }

    // A run-length coded BMP of 8 or 4 bits over a palette of four colours:
    // (10, 20, 30), red, green and blue; `data` holds its coded pixels.
    Bytes rle_bmp(std::uint16_t bits, std::int32_t width, std::int32_t height, const Bytes& data)
    {
        const Bytes palette = { 30, 20, 10, 0, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 0 };
        const auto offset = std::uint32_t(54 + palette.size());
        Bytes bmp = { 'B', 'M' };
        put32le(bmp, offset + std::uint32_t(data.size()));
        put32le(bmp, 0);
        put32le(bmp, offset);
        put32le(bmp, 40);
        put32le(bmp, std::uint32_t(width));
        put32le(bmp, std::uint32_t(height));
        put16le(bmp, 1);
        put16le(bmp, bits);
        put32le(bmp, bits == 8 ? 1 : 2);
        put32le(bmp, std::uint32_t(data.size()));
        put32le(bmp, 2835);
        put32le(bmp, 2835);
        put32le(bmp, 4);
        put32le(bmp, 0);
        bmp.insert(bmp.end(), palette.begin(), palette.end());
        bmp.insert(bmp.end(), data.begin(), data.end());
        return bmp;
    }

    Bytes huge_tiff()
    {
        Bytes tiff = { 'I', 'I', 42, 0 };
        put32le(tiff, 8);
        const std::uint32_t entries[][3] = { { 256, 4, 100000 }, { 257, 4, 100000 }, { 258, 3, 8 }, { 259, 3, 1 },
            { 262, 3, 1 }, { 273, 4, 8 }, { 277, 3, 1 }, { 278, 4, 100000 }, { 279, 4, 1 } };
        put16le(tiff, std::size(entries));
        for (const auto& e : entries) {
            put16le(tiff, e[0]);
            put16le(tiff, e[1]);
            put32le(tiff, 1);
            if (e[1] == 3) {
                put16le(tiff, e[2]);
                put16le(tiff, 0);
            } else {
                put32le(tiff, e[2]);
            }
        }
        put32le(tiff, 0);
        return tiff;
    }

    // A real JPEG whose frame header claims 65000 × 65000.
    Bytes huge_jpeg()
    {
        auto encoded = pixels::encode_jpeg(pattern(8, 8), 80);
        EXPECT_TRUE(encoded);
        Bytes jpeg = encoded ? *encoded : Bytes {};
        for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                jpeg[i + 5] = jpeg[i + 7] = 65000 >> 8;
                jpeg[i + 6] = jpeg[i + 8] = 65000 & 0xFF;
                break;
            }
        return jpeg;
    }

    Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

    // The 4 × 3 picture the fixtures tiny.jxl (lossless) and tiny.avif hold:
    // red 60·x, green 100·y, blue 255 − 60·x, opaque.
    RgbaImage tiny_fixture_pixels()
    {
        RgbaImage image { 4, 3, {} };
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                image.pixels.insert(image.pixels.end(),
                    { std::uint8_t(x * 60), std::uint8_t(y * 100), std::uint8_t(255 - x * 60), 255 });
        return image;
    }

    TEST_F(ImageDecode, JpegXlAndAvifFixturesDecode)
    {
        const fs::path fixtures = fs::path(orvane::testing::fixtures_dir()) / "image";
        const RgbaImage expected = tiny_fixture_pixels();
        auto jxl = decode_image_any(fixtures / "tiny.jxl");
        ASSERT_TRUE(jxl) << jxl.error();
        EXPECT_EQ(to_rgba8(*jxl), expected);
        EXPECT_EQ(image_dimensions(fixtures / "tiny.jxl"), (ImageSize { 4, 3 }));

        // AV1 is lossy through YUV: each sample within a few steps. Under a
        // PNG's name the signature still finds the AVIF decoder.
        const fs::path renamed = m_dir / "avif-named.png";
        fs::copy_file(fixtures / "tiny.avif", renamed);
        for (const fs::path& path : { fixtures / "tiny.avif", renamed }) {
            SCOPED_TRACE(path);
            auto avif = decode_image_any(path);
            ASSERT_TRUE(avif) << avif.error();
            const RgbaImage rgba = to_rgba8(*avif);
            ASSERT_EQ(rgba.width, 4u);
            ASSERT_EQ(rgba.height, 3u);
            for (std::size_t i = 0; i < rgba.pixels.size(); ++i)
                EXPECT_NEAR(rgba.pixels[i], expected.pixels[i], 12) << i;
            EXPECT_EQ(image_dimensions(path), (ImageSize { 4, 3 }));
        }

        // A cut file is an error, not a crash or a half image.
        std::ifstream in(fixtures / "tiny.avif", std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        bytes.resize(bytes.size() / 2);
        EXPECT_FALSE(decode_image_any(write("cut.avif", bytes)));
    }

    // Two 3 × 2 PNG fixtures whose eXIf chunk, written before the image data
    // as cameras and editors place it, says orientation 8; one holds the bare
    // TIFF structure, the other the "Exif\0\0" header some tools put first.
    // Stored rows: red green blue / white black grey.
    TEST_F(ImageDecode, PngExifOrientationBeforeTheImageDataTurnsThePicture)
    {
        using Px = std::array<std::uint8_t, 3>;
        const Px red { 255, 0, 0 }, green { 0, 255, 0 }, blue { 0, 0, 255 }, white { 255, 255, 255 },
            black { 0, 0, 0 }, grey { 128, 128, 128 };
        // A quarter turn counter-clockwise: the right column comes to the top.
        const std::vector<Px> displayed { blue, grey, green, black, red, white };
        const fs::path fixtures = fs::path(orvane::testing::fixtures_dir()) / "image";
        for (const char* name : { "orientation8.png", "orientation8-exif-prefix.png" }) {
            SCOPED_TRACE(name);
            auto decoded = decode_image_any(fixtures / name);
            ASSERT_TRUE(decoded) << decoded.error();
            const RgbaImage rgba = to_rgba8(*decoded);
            ASSERT_EQ(rgba.width, 2u);
            ASSERT_EQ(rgba.height, 3u);
            std::vector<Px> got;
            for (std::size_t i = 0; i < rgba.pixels.size(); i += 4)
                got.push_back({ rgba.pixels[i], rgba.pixels[i + 1], rgba.pixels[i + 2] });
            EXPECT_EQ(got, displayed);
            EXPECT_EQ(image_dimensions(fixtures / name), (ImageSize { 2, 3 }));
        }
    }

    TEST_F(ImageDecode, OpenExrKeepsItsFloats)
    {
        const fs::path path = m_dir / "light.exr";
        {
            Imf::RgbaOutputFile file(path.c_str(), 2, 1, Imf::WRITE_RGBA);
            Imf::Rgba pixels[2] = { Imf::Rgba(0.25f, 0.5f, 2.0f, 1.0f), Imf::Rgba(0.0f, 1.0f, -1.0f, 0.5f) };
            file.setFrameBuffer(pixels, 1, 2);
            file.writePixels(1);
        }
        auto decoded = decode_image_any(path);
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_EQ(decoded->layout, PixelLayout::rgba_f32);
        std::vector<float> floats(8);
        ASSERT_EQ(decoded->bytes.size(), 32u);
        std::memcpy(floats.data(), decoded->bytes.data(), 32);
        EXPECT_EQ(floats, (std::vector<float> { 0.25f, 0.5f, 2.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.5f }));
        EXPECT_EQ(to_rgba8(*decoded).pixels, (Bytes { 64, 128, 255, 255, 0, 255, 0, 128 }));
        EXPECT_EQ(image_dimensions(path), (ImageSize { 2, 1 }));
    }

    TEST_F(ImageDecode, OpenExrScanLineBlocksTilesAndLuminanceDecode)
    {
        // 6 × 20 pixels whose red is the column and green the row: blocks of
        // 16 lines (ZIP) end inside the picture, 4 × 4 tiles at its edges.
        constexpr int w = 6, h = 20;
        std::vector<Imf::Rgba> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels.emplace_back(float(x), float(y), 0.5f, 1.0f);
        auto expect_grid = [&](const fs::path& path, bool grey) {
            SCOPED_TRACE(path.filename().string());
            auto decoded = decode_image_any(path);
            ASSERT_TRUE(decoded) << decoded.error();
            ASSERT_EQ(decoded->width, std::uint32_t(w));
            ASSERT_EQ(decoded->height, std::uint32_t(h));
            std::vector<float> floats(decoded->bytes.size() / 4);
            std::memcpy(floats.data(), decoded->bytes.data(), decoded->bytes.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float* px = &floats[(std::size_t(y) * w + x) * 4];
                    EXPECT_EQ(px[0], float(x)) << x << "," << y;
                    EXPECT_EQ(px[1], grey ? float(x) : float(y)) << x << "," << y;
                    EXPECT_EQ(px[3], 1.0f);
                }
        };
        const fs::path blocks = m_dir / "blocks.exr";
        {
            Imf::RgbaOutputFile file(blocks.c_str(), Imf::Header(w, h, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                Imf::ZIP_COMPRESSION), Imf::WRITE_RGBA);
            file.setFrameBuffer(pixels.data(), 1, w);
            file.writePixels(h);
        }
        expect_grid(blocks, false);
        const fs::path tiles = m_dir / "tiles.exr";
        {
            Imf::TiledRgbaOutputFile file(tiles.c_str(), w, h, 4, 4, Imf::ONE_LEVEL, Imf::ROUND_DOWN, Imf::WRITE_RGBA);
            file.setFrameBuffer(pixels.data(), 1, w);
            file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
        }
        expect_grid(tiles, false);
        // Luminance alone: the library writes Y = its luminance of the RGB,
        // so a grey input comes back as itself on all three colours.
        for (auto& px : pixels)
            px.g = px.b = px.r;
        const fs::path grey = m_dir / "grey.exr";
        {
            Imf::RgbaOutputFile file(grey.c_str(), w, h, Imf::WRITE_Y);
            file.setFrameBuffer(pixels.data(), 1, w);
            file.writePixels(h);
        }
        expect_grid(grey, true);
    }

    TEST_F(ImageDecode, OpenExrWithSubsampledChromaIsRefusedAsAVariantNotRead)
    {
        // The library writes luminance and chroma with the chroma channels
        // at half resolution both ways; with and without alpha.
        for (const Imf::RgbaChannels kind : { Imf::WRITE_YC, Imf::WRITE_YCA }) {
            SCOPED_TRACE(int(kind));
            const fs::path path = m_dir / "chroma.exr";
            {
                std::vector<Imf::Rgba> pixels(16, Imf::Rgba(0.25f, 0.5f, 0.75f, 1.0f));
                Imf::RgbaOutputFile file(path.c_str(), 4, 4, kind);
                file.setFrameBuffer(pixels.data(), 1, 4);
                file.writePixels(4);
            }
            auto decoded = decode_image_any(path);
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), "Unsupported OpenEXR variant");
        }
    }

    TEST_F(ImageDecode, TgaHdrAndIcoDecode)
    {
        // TGA has no signature: the extension names it. Bottom-up BGR rows.
        const Bytes tga = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0, //
            1, 2, 3, 4, 5, 6, /* bottom row */ 7, 8, 9, 10, 11, 12 };
        auto flat = decode_image_any(write("a.tga", tga));
        ASSERT_TRUE(flat) << flat.error();
        EXPECT_EQ(to_rgba8(*flat).pixels, (Bytes { 9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255 }));
        // Run-length BGRA, top-down: a run of two, then two literal pixels.
        const Bytes rle = { 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28, //
            0x81, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12 };
        auto packed = decode_image_any(write("b.TGA", rle));
        ASSERT_TRUE(packed) << packed.error();
        EXPECT_EQ(to_rgba8(*packed).pixels, (Bytes { 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12 }));
        // A run that claims more than the file holds is damage, not a read past its end.
        Bytes cut = rle;
        cut.resize(cut.size() - 3);
        EXPECT_FALSE(decode_image_any(write("c.tga", cut)));

        // Radiance RGBE: exponent 129 scales by 2^-7.
        Bytes hdr = text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n");
        hdr.insert(hdr.end(), { 128, 64, 0, 129, 0, 0, 0, 0 });
        auto light = decode_image_any(write("light.data", hdr));
        ASSERT_TRUE(light) << light.error();
        ASSERT_EQ(light->layout, PixelLayout::rgb_f32);
        std::vector<float> floats(6);
        std::memcpy(floats.data(), light->bytes.data(), 24);
        EXPECT_EQ(floats, (std::vector<float> { 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f }));

        // ICO: a PNG entry, and a headless 32-bit BMP whose height counts its mask.
        const RgbaImage image = pattern(2, 2);
        const Bytes png = png_of(image);
        Bytes ico = { 0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0 };
        put32le(ico, std::uint32_t(png.size()));
        put32le(ico, 22);
        ico.insert(ico.end(), png.begin(), png.end());
        auto icon = decode_image_any(write("a.ico", ico));
        ASSERT_TRUE(icon) << icon.error();
        EXPECT_EQ(to_rgba8(*icon), image);

        Bytes dib;
        for (std::uint32_t v : { 40u, 1u, 2u })
            put32le(dib, v);
        put16le(dib, 1);
        put16le(dib, 32);
        for (int i = 0; i < 6; ++i)
            put32le(dib, 0);
        dib.insert(dib.end(), { 30, 20, 10, 255, /* mask row */ 0, 0, 0, 0 });
        Bytes bmp_icon = { 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0 };
        put32le(bmp_icon, std::uint32_t(dib.size()));
        put32le(bmp_icon, 22);
        bmp_icon.insert(bmp_icon.end(), dib.begin(), dib.end());
        auto old_icon = decode_image_any(write("b.ico", bmp_icon));
        ASSERT_TRUE(old_icon) << old_icon.error();
        EXPECT_EQ(to_rgba8(*old_icon).pixels, (Bytes { 10, 20, 30, 255 }));
    }

    // Run-length coded BMP: runs, literal pixels, moves and line ends land
    // where they say, what a move or an early end skips is transparent, and a
    // run past its row's end is cut there; damage is an error, never a write
    // outside the picture or a read past the file.
    TEST_F(ImageDecode, RunLengthBmpDrawsEachCodeInsideThePictureAndRefusesDamage)
    {
        const Bytes c0 = { 10, 20, 30, 255 }, r = { 200, 0, 0, 255 }, g = { 0, 200, 0, 255 }, b = { 0, 0, 200, 255 },
                    t = { 0, 0, 0, 0 };
        auto rows = [](std::initializer_list<Bytes> pixels) {
            Bytes out;
            for (const auto& pixel : pixels)
                out.insert(out.end(), pixel.begin(), pixel.end());
            return out;
        };
        struct Drawn {
            const char* name;
            std::uint16_t bits;
            std::int32_t width, height;
            Bytes data;
            Bytes pixels; // top row first
        };
        const Drawn drawn[] = {
            { "a run, a line end, literals", 8, 3, 2, { 3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 1 }, rows({ g, c0, r, r, r, r }) },
            { "a move right and up", 8, 4, 2, { 1, 1, 0, 2, 2, 1, 1, 2, 0, 1 }, rows({ t, t, t, g, r, t, t, t }) },
            { "a run longer than its row", 8, 2, 1, { 5, 1, 0, 1 }, rows({ r, r }) },
            { "an early end", 8, 2, 2, { 2, 3, 0, 1 }, rows({ t, t, b, b }) },
            { "the last line's end and nothing more", 8, 1, 1, { 1, 2, 0, 0 }, rows({ g }) },
            { "top-down rows", 8, 1, -2, { 1, 1, 0, 0, 1, 2, 0, 1 }, rows({ r, g }) },
            { "four bits by turns", 4, 3, 1, { 3, 0x12, 0, 1 }, rows({ r, g, r }) },
            { "four-bit literals padded to 16 bits", 4, 5, 2, { 0, 5, 0x12, 0x30, 0x10, 0, 0, 0, 2, 0x33, 0, 1 },
                rows({ b, b, t, t, t, r, g, b, c0, r }) },
        };
        int file = 0;
        for (const auto& c : drawn) {
            SCOPED_TRACE(c.name);
            auto decoded = decode_image_any(write(fmt::format("{}.bmp", ++file), rle_bmp(c.bits, c.width, c.height, c.data)));
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(std::pair(decoded->width, decoded->height),
                std::pair(std::uint32_t(c.width), std::uint32_t(std::abs(c.height))));
            EXPECT_EQ(to_rgba8(*decoded).pixels, c.pixels);
        }

        struct Damaged {
            const char* name;
            std::uint16_t bits;
            std::int32_t width, height;
            Bytes data;
        };
        const Damaged damaged[] = {
            { "bytes that end before the picture", 8, 2, 2, { 2, 1, 0, 0 } },
            { "a code cut in half", 8, 2, 1, { 2 } },
            { "a move past the right edge", 8, 2, 2, { 1, 1, 0, 2, 2, 0, 0, 1 } },
            { "a move above the top", 8, 2, 2, { 0, 2, 0, 3, 0, 1 } },
            { "a move cut short", 8, 2, 2, { 0, 2, 1 } },
            { "literals the file does not hold", 8, 4, 1, { 0, 4, 1, 2 } },
            { "a colour outside the palette", 8, 2, 1, { 2, 9, 0, 1 } },
            { "four-bit literals without their padding", 4, 5, 1, { 0, 5, 0x12, 0x30, 0x10 } },
        };
        for (const auto& c : damaged) {
            SCOPED_TRACE(c.name);
            auto decoded = decode_image_any(write(fmt::format("{}.bmp", ++file), rle_bmp(c.bits, c.width, c.height, c.data)));
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), "Damaged BMP data");
        }
    }

    TEST_F(ImageDecode, HugeHeadersAreRefusedBeforeAnyPixelMemory)
    {
        // Each claims tens of gigabytes: a decoder that allocated first would
        // throw or be killed instead of answering.
        struct Case {
            const char* name;
            Bytes bytes;
            ImageSize claimed;
        };
        Bytes farbfeld = text_bytes("farbfeld");
        put32be(farbfeld, 100000);
        put32be(farbfeld, 100000);
        const Case cases[] = {
            { "huge.png", huge_png(), { 100000, 100000 } },
            { "huge.gif", huge_gif(), { 65535, 65535 } },
            { "huge.bmp", huge_bmp(), { 60000, 60000 } },
            { "huge-rle.bmp", huge_bmp(8, 1), { 60000, 60000 } },
            { "huge.tif", huge_tiff(), { 100000, 100000 } },
            { "huge.jpg", huge_jpeg(), { 65000, 65000 } },
            { "huge.ppm", text_bytes("P6\n100000 100000\n255\n"), { 100000, 100000 } },
            { "huge.ff", farbfeld, { 100000, 100000 } },
            { "huge.tga", { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 0 }, { 65535, 65535 } },
            { "huge.hdr", text_bytes("#?RADIANCE\n\n-Y 100000 +X 100000\n"), { 100000, 100000 } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path path = write(c.name, c.bytes);
            auto decoded = decode_image_any(path);
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), k_memory_limit_text);
            // The header alone is fine to report.
            auto size = image_dimensions(path);
            ASSERT_TRUE(size) << size.error();
            EXPECT_EQ(*size, c.claimed);
        }
        EXPECT_FALSE(decode_jpeg_scaled(m_dir / "huge.jpg", 100000));
    }

    TEST_F(ImageDecode, FileLargerThanTheAllowanceIsNotRead)
    {
        const fs::path path = write("sparse.png", huge_png());
        // A sparse tail: the size says 600 MiB, the disk holds nothing.
        fs::resize_file(path, 600u << 20);
        EXPECT_EQ(decode_image_any(path).error(), k_memory_limit_text);
        const std::vector<std::uint8_t> bytes = huge_png();
        EXPECT_EQ(decode_image_bytes(bytes).error(), k_memory_limit_text);
    }

}
}
