#include "app/module_bodies_support.h"
#include "library/capture_file.h"
#include "image/adjust/adjust_engine.h"
#include "image/decode/image_decode.h"
#include "pixels/base64.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using testing::BodiesOf;
    using testing::ModuleCalls;

    // A solid w × h image of one colour.
    capture::RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba)
    {
        auto image = capture::RgbaImage::blank(w, h);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + std::ptrdiff_t(i));
        return image;
    }

    std::string png_bytes(const capture::RgbaImage& image)
    {
        auto encoded = pixels::encode_png(image);
        return std::string(encoded->begin(), encoded->end());
    }

    std::string png_url(const capture::RgbaImage& image)
    {
        return pixels::data_url("image/png", png_bytes(image));
    }

    using testing::quoted;

    // The pixels of a PNG data URL a command answered.
    capture::RgbaImage decode_url(const std::string& reply_json)
    {
        auto url = nlohmann::json::parse(reply_json).get<std::string>();
        EXPECT_TRUE(url.starts_with("data:image/png;base64,")) << url.substr(0, 40);
        auto bytes = pixels::decode_data_url(url);
        EXPECT_TRUE(bytes) << bytes.error();
        auto decoded = image::decode_image_bytes(*bytes);
        EXPECT_TRUE(decoded) << decoded.error();
        return image::to_rgba8(*decoded);
    }

    TEST(ImageBodies, HealAndAdjustAnswerThroughTheDispatcher)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        const auto picture = solid(3, 3, { 200, 100, 50, 255 });
        auto mask = solid(3, 3, { 0, 0, 0, 255 });
        std::copy_n(std::array<std::uint8_t, 4> { 255, 255, 255, 255 }.begin(), 4, mask.pixels.begin() + 16);
        auto healed = decode_url(calls.harness->call("heal_image",
            R"({"base64Png":)" + quoted(png_url(picture)) + R"(,"maskPng":)" + quoted(png_url(mask))
                + R"(,"mode":"remove","feather":0})"));
        EXPECT_EQ(healed.width, 3u);
        EXPECT_EQ(healed.height, 3u);

        // An empty record is the neutral adjustment: the pixels come back.
        auto same = decode_url(
            calls.harness->call("adjust_image", R"({"base64Png":)" + quoted(png_url(picture)) + R"(,"params":{}})"));
        EXPECT_EQ(same.pixels, picture.pixels);
        // Bare base64 is accepted, and the record reaches the engine.
        auto inverted = decode_url(calls.harness->call("adjust_image",
            R"({"base64Png":)" + quoted(pixels::encode_base64(png_bytes(picture)))
                + R"(,"params":{"invert":true}})"));
        image::AdjustParams invert;
        invert.invert = true;
        EXPECT_EQ(inverted.pixels, image::apply_adjustments(picture, invert).pixels);
        EXPECT_NE(inverted.pixels, picture.pixels);
    }

    TEST(ImageBodies, BadArgumentsAndPayloadsAreRefusedWithTheirTexts)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        const auto url = quoted(png_url(solid(4, 2, { 1, 2, 3, 255 })));
        struct Case {
            const char* command;
            std::string payload;
            std::string starts;
        } cases[] = {
            { "heal_image", R"({"base64Png":)" + url + R"(,"maskPng":)" + quoted(png_url(solid(3, 2, {})))
                  + R"(,"mode":"repair","feather":2})",
                "mask size mismatch" },
            { "heal_image", R"({"base64Png":)" + url + R"(,"maskPng":)" + url + R"(,"mode":"x","feather":-1})",
                "invalid args `feather` for command `heal_image`" },
            { "adjust_image", R"({"base64Png":"data:image/png;base64,AAAA","params":{}})", "" },
            { "adjust_image", R"({"base64Png":)" + url + R"(,"params":{"invert":1}})",
                "invalid args `params` for command `adjust_image`" },
            { "combine_save", R"({"paths":["a","b"],"opts":{"direction":"vertical","size_match":"first"},"destDir":"","format":"png","jpegQuality":300})",
                "invalid args `jpegQuality` for command `combine_save`" },
            { "combine_preview", R"({"paths":[],"opts":["vertical","first"],"previewMax":0})",
                "Select at least two images to combine." },
            { "combine_preview", R"({"paths":["a","b"],"opts":["vertical"],"previewMax":0})",
                "invalid args `opts` for command `combine_preview`: invalid length 1, expected struct CombineOpts with 11 elements" },
            { "batch_process", R"({"paths":[],"opts":{"resize_enabled":false}})",
                "invalid args `opts` for command `batch_process`: missing field `resize_mode`" },
        };
        for (const auto& c : cases) {
            auto text = calls.harness->error(c.command, c.payload);
            EXPECT_TRUE(text.starts_with(c.starts)) << c.command << ": " << text;
            EXPECT_FALSE(text.empty()) << c.command;
        }
        EXPECT_TRUE(fs::is_empty(calls.save_dir()));
    }

    std::string batch_opts(std::string extra)
    {
        return R"({"resize_enabled":true,"resize_mode":"longEdge","long_edge":8,"percent":100,"width":1,"height":1,)"
               R"("keep_aspect":true,"rotate":90,"format":"keep","jpeg_quality":90,"dest_dir":"")"
            + extra + "}";
    }

    TEST(ImageBodies, BatchRunOverTwentyFilesWritesNamedOutputsReportsOneFailureAndProgress)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        std::vector<std::string> paths;
        const auto inbox = calls.home.home() / "inbox";
        for (int i = 0; i < 20; ++i) {
            // Every fifth file is a JPEG, the eighth is no image at all.
            std::string name = i % 5 == 0 ? fmt::format("shot{:02}.JPEG", i) : fmt::format("shot{:02}.png", i);
            auto image = solid(16, 4, { std::uint8_t(i * 10), 0, 0, 255 });
            std::string bytes = png_bytes(image);
            if (i % 5 == 0) {
                auto jpeg = pixels::encode_jpeg(image, 90);
                bytes.assign(jpeg->begin(), jpeg->end());
            }
            if (i == 8)
                bytes = "not an image";
            paths.push_back(calls.write(inbox / name, bytes).string());
        }
        // A name already taken in the output folder moves the new file on.
        calls.write(calls.save_dir() / "processed" / "shot01.png", "older");
        calls.effects.clear();
        // The files were dropped on the window.
        std::string args = nlohmann::json { { "paths", paths }, { "tokens", { calls.hand_over({ inbox }) } } }.dump();
        args.pop_back();
        auto result = nlohmann::ordered_json::parse(
            calls.harness->call("batch_process", args + R"(,"opts":)" + batch_opts("") + "}"));

        std::vector<std::string> keys;
        for (const auto& item : result.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string> { "ok", "errors", "out_dir" }));
        EXPECT_EQ(result["ok"], 19);
        ASSERT_EQ(result["errors"].size(), 1u);
        EXPECT_TRUE(result["errors"][0].get<std::string>().starts_with("shot08.png: Failed to load: "))
            << result["errors"][0];
        EXPECT_EQ(result["out_dir"], (calls.save_dir() / "processed").string());

        const auto out = calls.save_dir() / "processed";
        EXPECT_EQ(fs::file_size(out / "shot01.png"), 5u);
        EXPECT_TRUE(fs::exists(out / "shot01_1.png"));
        EXPECT_TRUE(fs::exists(out / "shot00.jpg"));
        EXPECT_TRUE(fs::exists(out / "shot15.jpg"));
        EXPECT_FALSE(fs::exists(out / "shot08.png"));
        // Rotated a quarter turn, then the long edge brought to 8.
        auto size = image::image_dimensions(out / "shot02.png");
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(*size, (image::ImageSize { 2, 8 }));
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(out)) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
            ++files;
        }
        EXPECT_EQ(files, 20u);

        // Below 400 files every file reports, the first event before any.
        auto events = calls.progress();
        ASSERT_EQ(events.size(), 21u);
        EXPECT_EQ(events.front(), R"({"kind":"process","phase":"run","done":0,"total":20})");
        EXPECT_EQ(events.back(), R"({"kind":"process","phase":"run","done":20,"total":20})");
        auto made = calls.effects.calls();
        EXPECT_EQ(std::count(made.begin(), made.end(), "bump_library_rev"), 1);
    }

    TEST(ImageBodies, CombineSavesAKeptFormatUnderTheFirstFreeNameAndPreviewsAtFullSize)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        const auto a = calls.write(calls.home.home() / "a.png", png_bytes(solid(4, 2, { 255, 0, 0, 255 })));
        const auto b = calls.write(calls.home.home() / "b.png", png_bytes(solid(2, 2, { 0, 0, 255, 128 })));
        calls.write(calls.save_dir() / "combined.png", "x");
        fs::create_directories(calls.save_dir() / "combined_1.png");
        calls.effects.clear();
        // The two were dropped on the window; so is the broken one below.
        const auto bad = calls.write(calls.home.home() / "bad.png", "nope");
        const std::string paths = R"({"paths":[)" + quoted(a.string()) + "," + quoted(b.string()) + R"(],"tokens":[)"
            + quoted(calls.hand_over({ a, b, bad })) + "]";
        const std::string opts = R"(,"opts":{"direction":"vertical","size_match":"original","bg":"#ffffff","bg_opacity":100})";
        auto saved = nlohmann::json::parse(calls.harness->call(
                         "combine_save", paths + opts + R"(,"destDir":"   ","format":"keep","jpegQuality":0})"))
                         .get<std::string>();
        EXPECT_EQ(saved, (calls.save_dir() / "combined_2.png").string());
        auto written = image::decode_image_any(saved);
        ASSERT_TRUE(written) << written.error();
        auto pixels = image::to_rgba8(*written);
        ASSERT_EQ(pixels.width, 4u);
        ASSERT_EQ(pixels.height, 4u);
        // The narrow input sits centred on the white canvas, half-covering it.
        const std::size_t at = (std::size_t(2) * 4 + 1) * 4;
        EXPECT_EQ(std::vector<std::uint8_t>(pixels.pixels.begin() + at, pixels.pixels.begin() + at + 4),
            (std::vector<std::uint8_t> { 127, 127, 255, 255 }));
        EXPECT_EQ(calls.progress(), (std::vector<std::string> {
                                        R"({"kind":"combine","phase":"run","done":0,"total":2})",
                                        R"({"kind":"combine","phase":"run","done":1,"total":2})",
                                        R"({"kind":"combine","phase":"run","done":2,"total":2})",
                                        R"({"kind":"combine","phase":"encode","done":0,"total":0})",
                                    }));

        auto preview = nlohmann::ordered_json::parse(calls.harness->call("combine_preview", paths + opts + R"(,"previewMax":0})"));
        EXPECT_EQ(preview["width"], 4);
        EXPECT_EQ(preview["height"], 4);
        EXPECT_EQ(decode_url(preview["url"].dump()).pixels, pixels.pixels);

        // A broken third input stops the save before any name is taken.
        auto text = calls.harness->error("combine_save",
            R"({"paths":[)" + quoted(a.string()) + "," + quoted(b.string()) + "," + quoted(bad.string()) + R"(],"tokens":[)"
                + quoted(calls.hand_over({ a, b, bad })) + "]" + opts + R"(,"destDir":"","format":"jpeg","jpegQuality":90})");
        EXPECT_TRUE(text.starts_with(bad.string() + ": ")) << text;
        EXPECT_FALSE(fs::exists(calls.save_dir() / "combined.jpg"));
    }

}
}
