#include "image/batch/batch.h"
#include "paths.h"
#include "library/capture_file.h"
#include "image/decode/image_decode.h"
#include "image/resize.h"
#include "json/value.h"

#include "image/image_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace orvane::image {
namespace {

    using testing::solid;

    nlohmann::json base_opts()
    {
        return { { "resize_enabled", false }, { "resize_mode", "longEdge" }, { "long_edge", 1 }, { "percent", 100 },
            { "width", 1 }, { "height", 1 }, { "keep_aspect", false }, { "rotate", 0 }, { "format", "keep" },
            { "jpeg_quality", 90 }, { "dest_dir", "" } };
    }

    std::expected<BatchOpts, std::string> decode(const nlohmann::json& j)
    {
        auto value = json::parse(j.dump());
        if (!value)
            return std::unexpected(value.error());
        return batch_opts_from_value(*value);
    }

    TEST(BatchOptions, DecodeWithDefaultsAndRefusals)
    {
        auto plain = decode(base_opts());
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(plain->adjust.shadows_range, 0);
        EXPECT_TRUE(plain->adjust.is_identity());
        EXPECT_FALSE(plain->crop.enabled);
        EXPECT_EQ(plain->rotate_bg, "");
        auto with_adjust = base_opts();
        with_adjust["adjust"] = nlohmann::json::object();
        with_adjust["extra"] = { 1, 2 };
        EXPECT_EQ(decode(with_adjust)->adjust.shadows_range, 50);

        struct Case {
            const char* key;
            nlohmann::json value; // null: removed
            const char* error;
        } cases[] = {
            { "dest_dir", nullptr, "missing field `dest_dir`" },
            { "long_edge", 1920.0, "invalid type: floating point `1920.0`, expected u32" },
            { "long_edge", -1, "invalid value: integer `-1`, expected u32" },
            { "jpeg_quality", 256, "invalid value: integer `256`, expected u8" },
            { "crop", { { "enabled", true }, { "left", 1 } }, "missing field `top`" },
            { "resize_enabled", 1, "invalid type: integer `1`, expected a boolean" },
        };
        for (const auto& c : cases) {
            auto opts = base_opts();
            if (c.value.is_null())
                opts.erase(c.key);
            else
                opts[c.key] = c.value;
            auto decoded = decode(opts);
            EXPECT_EQ(decoded ? std::string("decoded") : decoded.error(), c.error) << c.key;
        }
        auto rotated = base_opts();
        rotated["rotate"] = 90;
        EXPECT_FLOAT_EQ(decode(rotated)->rotate, 90.0F);
    }

    TEST(BatchOps, RotationFillTable)
    {
        struct Case {
            const char* bg;
            std::array<std::uint8_t, 4> fill;
        } cases[] = {
            { "#FF8000", { 255, 128, 0, 255 } }, { "#ff80", { 0, 0, 0, 0 } }, { "#abc", { 0, 0, 0, 0 } },
            { "WHITE", { 0, 0, 0, 0 } }, { "white", { 255, 255, 255, 255 } }, { "#000", { 0, 0, 0, 255 } },
            { "", { 0, 0, 0, 0 } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(rotate_fill(c.bg), c.fill) << c.bg;
    }

    TEST(BatchOps, CropRotationAndTargetSizes)
    {
        BatchOpts opts = *decode(base_opts());
        struct Rotation {
            float degrees;
            std::uint32_t w, h;
            ImageSize out;
        } rotations[] = {
            { 90, 300, 200, { 200, 300 } }, { -270, 300, 200, { 200, 300 } }, { 45, 100, 100, { 142, 142 } },
            { 360.0005F, 300, 200, { 300, 200 } }, { 180, 3, 2, { 3, 2 } },
        };
        for (const auto& r : rotations) {
            opts.rotate = r.degrees;
            auto out = apply_batch_ops(from_rgba8(solid(r.w, r.h, { 1, 2, 3, 255 })), opts, 1.0);
            EXPECT_EQ((ImageSize { out.width, out.height }), r.out) << r.degrees;
            EXPECT_EQ(batch_edit_size(r.w, r.h, opts), r.out) << r.degrees;
        }

        // A quarter turn clockwise of a 2 × 1 image: left pixel on top.
        opts.rotate = 90;
        RgbaImage pair = solid(2, 1, { 10, 0, 0, 255 });
        pair.pixels[4] = 20;
        auto turned = apply_batch_ops(from_rgba8(pair), opts, 1.0);
        EXPECT_EQ(turned.bytes, (std::vector<std::uint8_t> { 10, 0, 0, 255, 20, 0, 0, 255 }));
        // 45° of a 1 × 1 pixel: a 2 × 2 canvas whose four pixel centres all
        // fall outside the turned source, so only the fill shows.
        opts.rotate = 45;
        auto diamond = apply_batch_ops(from_rgba8(solid(1, 1, { 200, 100, 50, 255 })), opts, 1.0);
        ASSERT_EQ(diamond.width, 2u);
        EXPECT_EQ(diamond.bytes, std::vector<std::uint8_t>(16, 0));

        opts.rotate = 0;
        opts.crop = { true, 150, 0, 150, 0 };
        auto column = solid(200, 2, { 0, 0, 0, 255 });
        column.pixels[150 * 4] = 77;
        auto cut = apply_batch_ops(from_rgba8(column), opts, 1.0);
        EXPECT_EQ((ImageSize { cut.width, cut.height }), (ImageSize { 1, 2 }));
        EXPECT_EQ(cut.bytes[0], 77);

        struct Target {
            const char* mode;
            std::uint32_t long_edge, percent, width, height;
            bool keep;
            ImageSize in, out;
        } targets[] = {
            { "longEdge", 1920, 0, 0, 0, false, { 1000, 500 }, { 1920, 960 } },
            { "percent", 0, 50, 0, 0, false, { 101, 101 }, { 51, 51 } },
            { "exact", 0, 0, 800, 800, true, { 1600, 900 }, { 800, 450 } },
            { "exact", 0, 0, 800, 800, false, { 1600, 900 }, { 800, 800 } },
            { "other", 0, 0, 800, 800, false, { 16, 9 }, { 16, 9 } },
        };
        opts.resize_enabled = true;
        for (const auto& t : targets) {
            opts.resize_mode = t.mode;
            opts.long_edge = t.long_edge;
            opts.percent = t.percent;
            opts.width = t.width;
            opts.height = t.height;
            opts.keep_aspect = t.keep;
            EXPECT_EQ(batch_target_size(t.in.width, t.in.height, opts), t.out) << t.mode;
        }
    }

    TEST(BatchProgress, ThinnedToAboutTwoHundredEvents)
    {
        auto count = [](std::uint64_t total) {
            std::uint64_t events = 1;
            for (std::uint64_t i = 1; i <= total; ++i)
                events += batch_progress_due(i, total) ? 1 : 0;
            return events;
        };
        EXPECT_EQ(count(1000), 201u);
        EXPECT_EQ(count(150), 151u);
        EXPECT_EQ(count(0), 1u);
        EXPECT_TRUE(batch_progress_due(7, 7));
    }

    TEST(BatchPreview, CachedSourceSizesAndEncoding)
    {
        const auto folder = std::filesystem::temp_directory_path() / ("batch-preview-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto path = folder / "wide.png";
        auto png = pixels::encode_png(solid(1000, 500, { 50, 60, 70, 255 }));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));

        ImageServices services;
        BatchPreviewCache cache;
        BatchOpts opts = *decode(base_opts());
        opts.crop = { true, 100, 0, 100, 0 };
        opts.rotate = 90;
        opts.resize_enabled = true;
        opts.long_edge = 400;
        auto preview = batch_preview(services, cache, path.string(), opts, 100, false);
        ASSERT_TRUE(preview) << preview.error();
        EXPECT_EQ(preview->src_w, 1000u);
        EXPECT_EQ(preview->edit_w, 500u);
        EXPECT_EQ(preview->edit_h, 800u);
        EXPECT_EQ(preview->out_w, 250u);
        EXPECT_EQ(preview->out_h, 400u);
        EXPECT_TRUE(preview->url.starts_with("data:image/jpeg;base64,"));
        ASSERT_TRUE(batch_preview(services, cache, path.string(), opts, 150, true));
        EXPECT_EQ(cache.decodes(), 1u);

        opts.rotate = 30;
        opts.rotate_bg = "transparent";
        EXPECT_TRUE(batch_preview(services, cache, path.string(), opts, 200, false)->url.starts_with("data:image/png;base64,"));
        EXPECT_TRUE(batch_preview(services, cache, path.string(), opts, 200, true)->url.starts_with("data:image/jpeg;base64,"));
        opts.rotate_bg = "white";
        EXPECT_TRUE(batch_preview(services, cache, path.string(), opts, 200, false)->url.starts_with("data:image/jpeg;base64,"));
        EXPECT_EQ(cache.decodes(), 1u);
        EXPECT_TRUE(batch_preview(services, cache, path.string(), opts, std::nullopt, false));
        EXPECT_EQ(cache.decodes(), 2u);
        std::filesystem::remove_all(folder);
    }

    // The fixtures deep16.png (16-bit RGBA) and deep16.tif (16-bit RGB) hold
    // a 4 × 3 picture whose samples are (5003·i + 211·c + 7) mod 65536 for
    // pixel i = 4y + x and colour c; the PNG's alpha is 65535 − 1111·i. They
    // were written by hand, not by our encoders.
    std::uint16_t deep_sample(std::uint32_t x, std::uint32_t y, std::uint32_t c)
    {
        const std::uint32_t i = y * 4 + x;
        if (c == 3)
            return std::uint16_t(65535 - 1111 * i);
        return std::uint16_t((5003 * i + 211 * c + 7) % 65536);
    }

    std::vector<std::uint16_t> words_of(const DecodedImage& image)
    {
        std::vector<std::uint16_t> out(image.bytes.size() / 2);
        std::memcpy(out.data(), image.bytes.data(), out.size() * 2);
        return out;
    }

    class DeepBatch : public ::testing::Test {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/orvane-deep-batch-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_dir = pattern;
            const std::filesystem::path fixtures = std::filesystem::path(orvane::testing::fixtures_dir()) / "image";
            std::filesystem::copy_file(fixtures / "deep16.png", m_dir / "deep.png");
            std::filesystem::copy_file(fixtures / "deep16.tif", m_dir / "scan.tif");
            std::filesystem::create_directories(m_dir / "out");
        }
        void TearDown() override { std::filesystem::remove_all(m_dir); }

        std::expected<DecodedImage, std::string> run(const std::string& source, const BatchOpts& opts)
        {
            auto written = batch_process_file(m_services, (m_dir / source).string(), opts, m_dir / "out");
            if (!written)
                return std::unexpected(written.error());
            auto decoded = decode_image_any(*written);
            std::filesystem::remove(*written);
            return decoded;
        }

        std::filesystem::path m_dir;
        ImageServices m_services;
    };

    // Crop and resize keep the decoder's layout and depth, and PNG output
    // writes it as it stands; adjustments and rotation work in 8-bit RGBA,
    // and JPEG, WebP and GIF output take 8 bits whatever the source.
    TEST_F(DeepBatch, SixteenBitSourcesStaySixteenBitThroughCropAndResize)
    {
        struct Case {
            const char* name;
            const char* source;
            const char* format;
            std::function<void(BatchOpts&)> step;
            PixelLayout layout;
            ImageSize size;
        };
        auto crop = [](BatchOpts& o) { o.crop = { true, 1, 1, 1, 0 }; };
        auto resize = [](BatchOpts& o) {
            o.resize_enabled = true;
            o.resize_mode = "exact";
            o.width = 7;
            o.height = 5;
        };
        const Case cases[] = {
            { "png untouched", "deep.png", "keep", [](BatchOpts&) {}, PixelLayout::rgba16, { 4, 3 } },
            { "png cropped", "deep.png", "keep", crop, PixelLayout::rgba16, { 2, 2 } },
            { "png resized", "deep.png", "png", resize, PixelLayout::rgba16, { 7, 5 } },
            { "png cropped and resized", "deep.png", "keep", [&](BatchOpts& o) { crop(o); resize(o); },
                PixelLayout::rgba16, { 7, 5 } },
            { "tiff cropped into png", "scan.tif", "keep", crop, PixelLayout::rgb16, { 2, 2 } },
            { "tiff resized into png", "scan.tif", "png", resize, PixelLayout::rgb16, { 7, 5 } },
            { "png adjusted", "deep.png", "keep", [](BatchOpts& o) { o.adjust.brightness = 10; }, PixelLayout::rgba8,
                { 4, 3 } },
            { "png turned a quarter", "deep.png", "keep", [](BatchOpts& o) { o.rotate = 90; }, PixelLayout::rgba8,
                { 3, 4 } },
            { "tiff turned freely", "scan.tif", "png", [](BatchOpts& o) { o.rotate = 30; }, PixelLayout::rgba8,
                { 5, 5 } },
            { "tiff into jpeg", "scan.tif", "jpeg", crop, PixelLayout::rgb8, { 2, 2 } },
            { "png into webp", "deep.png", "webp", resize, PixelLayout::rgba8, { 7, 5 } },
            { "png into gif", "deep.png", "gif", crop, PixelLayout::rgba8, { 2, 2 } },
        };
        for (const Case& c : cases) {
            BatchOpts opts = *decode(base_opts());
            opts.format = c.format;
            c.step(opts);
            auto out = run(c.source, opts);
            ASSERT_TRUE(out) << c.name << ": " << out.error();
            EXPECT_EQ(out->layout, c.layout) << c.name;
            EXPECT_EQ((ImageSize { out->width, out->height }), c.size) << c.name;
        }
    }

    TEST_F(DeepBatch, CroppedAndResizedSamplesAreTheSourcesAtFullDepth)
    {
        BatchOpts opts = *decode(base_opts());
        opts.crop = { true, 1, 1, 1, 0 };
        auto cut = run("deep.png", opts);
        ASSERT_TRUE(cut) << cut.error();
        std::vector<std::uint16_t> expected;
        for (std::uint32_t y = 1; y < 3; ++y)
            for (std::uint32_t x = 1; x < 3; ++x)
                for (std::uint32_t c = 0; c < 4; ++c)
                    expected.push_back(deep_sample(x, y, c));
        EXPECT_EQ(words_of(*cut), expected);

        // The resize of the written file is the 16-bit filter over the
        // source, sample for sample.
        opts = *decode(base_opts());
        opts.resize_enabled = true;
        opts.resize_mode = "percent";
        opts.percent = 250;
        auto source = decode_image_any(m_dir / "scan.tif");
        ASSERT_TRUE(source) << source.error();
        ASSERT_EQ(source->layout, PixelLayout::rgb16);
        EXPECT_EQ(words_of(*source)[5], deep_sample(1, 0, 2));
        auto grown = run("scan.tif", opts);
        ASSERT_TRUE(grown) << grown.error();
        EXPECT_EQ(grown->bytes, resize_image(*source, 10, 8, ResizeFilter::lanczos3).bytes);
    }

}
}
