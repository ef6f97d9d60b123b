// The 200 KB PNG that declares 40,000 × 40,000 pixels on every road of the
// image operations: each answers with the decoders' refusal instead of
// taking gigabytes.

#include "image/batch/batch.h"
#include "image/combine/combine.h"
#include "image/heal/heal.h"
#include "image/save/format_convert.h"

#include "image_support.h"
#include "pictures.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"
#include "platform/image_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace orvane::image {
namespace {

    namespace fs = std::filesystem;

    class ImageDecoderBomb : public ::testing::Test {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/orvane-bomb-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_dir = pattern;
            std::ofstream(bomb(), std::ios::binary) << testing::bomb_png();
            auto small = pixels::encode_png(testing::solid(8, 6, { 10, 20, 30, 255 }));
            std::ofstream(m_dir / "small.png", std::ios::binary).write(
                reinterpret_cast<const char*>(small->data()), std::streamsize(small->size()));
            m_services.save_dir = [this]() -> std::expected<fs::path, std::string> { return m_dir; };
            m_services.resolve_with_stash = [](std::string_view path) { return fs::path(path); };
            m_services.english = [] { return true; };
        }
        void TearDown() override { fs::remove_all(m_dir); }

        fs::path bomb() const { return m_dir / "bomb.png"; }
        std::string small() const { return (m_dir / "small.png").string(); }

        fs::path m_dir;
        ImageServices m_services;
    };

    TEST_F(ImageDecoderBomb, EveryOperationRefusesIt)
    {
        const std::string refusal = k_memory_limit_text;
        auto codec = platform::make_linux_image_codec();
        BatchOpts batch;
        batch.resize_mode = "longEdge";
        batch.long_edge = 100;
        batch.percent = 100;
        batch.format = "png";
        batch.jpeg_quality = 90;
        CombineOpts combine;
        combine.direction = "horizontal";
        combine.size_match = "original";
        auto text_of = [](auto result) -> std::expected<std::string, std::string> {
            if (!result)
                return std::unexpected(result.error());
            return std::string("opened");
        };
        BatchPreviewCache batch_cache;
        CombinePreviewCache combine_cache;
        const std::string bomb_url = pixels::data_url("image/png", testing::bomb_png());
        const std::string mask_url
            = pixels::data_url("image/png", *codec->encode_png(testing::solid(8, 6, { 255, 255, 255, 255 })));
        struct Road {
            const char* name;
            std::function<std::expected<std::string, std::string>()> open;
        };
        const Road roads[] = {
            { "decode", [&] { return text_of(decode_image_any(bomb())); } },
            { "decode toward a size", [&] { return text_of(decode_image_by_extension(bomb(), 240)); } },
            { "decode of bytes", [&] { return text_of(decode_image_bytes(testing::bomb_png_bytes())); } },
            { "heal", [&] { return heal::heal_image(bomb_url, mask_url, "repair", 0); } },
            { "batch", [&] { return text_of(batch_process_file(m_services, bomb().string(), batch, m_dir / "out")); } },
            { "batch preview",
                [&] { return text_of(batch_preview(m_services, batch_cache, bomb().string(), batch, 400, false)); } },
            { "combine", [&] { return text_of(combine_decode_all({ small(), bomb().string() })); } },
            { "combine preview",
                [&] { return text_of(combine_preview(m_services, combine_cache, { small(), bomb().string() }, combine, 800)); } },
            { "combine save",
                [&] { return combine_save(m_services, { small(), bomb().string() }, combine, m_dir.string(), "png", 90); } },
            { "conversion", [&] { return save::convert_image_format({}, bomb(), "webp"); } },
        };
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            auto answer = road.open();
            ASSERT_FALSE(answer);
            EXPECT_TRUE(answer.error().ends_with(refusal)) << answer.error();
        }
        EXPECT_FALSE(fs::exists(m_dir / "bomb.webp"));
        EXPECT_FALSE(fs::exists(m_dir / "combined.png"));
    }

}
}
