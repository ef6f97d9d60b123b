#include "image/batch/batch.h"
#include "capture/capture_file.h"
#include "json/value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <unistd.h>

namespace orvane::image {
namespace {

    RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba)
    {
        auto image = RgbaImage::blank(w, h);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + std::ptrdiff_t(i));
        return image;
    }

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
            auto out = apply_batch_ops(solid(r.w, r.h, { 1, 2, 3, 255 }), opts, 1.0);
            EXPECT_EQ((ImageSize { out.width, out.height }), r.out) << r.degrees;
            EXPECT_EQ(batch_edit_size(r.w, r.h, opts), r.out) << r.degrees;
        }

        // A quarter turn clockwise of a 2 × 1 image: left pixel on top.
        opts.rotate = 90;
        RgbaImage pair = solid(2, 1, { 10, 0, 0, 255 });
        pair.pixels[4] = 20;
        auto turned = apply_batch_ops(pair, opts, 1.0);
        EXPECT_EQ(turned.pixels, (std::vector<std::uint8_t> { 10, 0, 0, 255, 20, 0, 0, 255 }));
        // 45° of a 1 × 1 pixel: a 2 × 2 canvas whose four pixel centres all
        // fall outside the turned source, so only the fill shows.
        opts.rotate = 45;
        auto diamond = apply_batch_ops(solid(1, 1, { 200, 100, 50, 255 }), opts, 1.0);
        ASSERT_EQ(diamond.width, 2u);
        EXPECT_EQ(diamond.pixels, std::vector<std::uint8_t>(16, 0));

        opts.rotate = 0;
        opts.crop = { true, 150, 0, 150, 0 };
        auto column = solid(200, 2, { 0, 0, 0, 255 });
        column.pixels[150 * 4] = 77;
        auto cut = apply_batch_ops(column, opts, 1.0);
        EXPECT_EQ((ImageSize { cut.width, cut.height }), (ImageSize { 1, 2 }));
        EXPECT_EQ(cut.pixels[0], 77);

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
        auto png = capture::encode_png(solid(1000, 500, { 50, 60, 70, 255 }));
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

}
}
