#include "app/module_bodies_support.h"
#include "capture/delivery/capture_file.h"
#include "pixels/base64.h"
#include "image/save/editing_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using testing::BodiesOf;
    using testing::ModuleCalls;

    std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }
    std::string json_text(const fs::path& path) { return json_text(path.string()); }

    std::string png_of(std::uint8_t alpha)
    {
        capture::RgbaImage image = capture::RgbaImage::blank(2, 2);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            image.pixels[i] = 40;
            image.pixels[i + 3] = alpha;
        }
        auto png = pixels::encode_png(image);
        return std::string(png->begin(), png->end());
    }

    std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    TEST(ImageBodies, SavingOverAFileNeedsTheLibraryOrTheOpensToken)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        auto png = png_of(255);
        auto url = json_text(pixels::data_url("image/png", png));
        auto outside = calls.home.home() / "elsewhere.png";
        calls.write(outside, "mine");
        auto refused = calls.harness->error("save_edited_image", R"({"base64Png":)" + url + R"(,"overwritePath":)" + json_text(outside) + "}");
        EXPECT_NE(refused.find("not in the library"), std::string::npos) << refused;
        EXPECT_EQ(read(outside), "mine");

        auto token = image::save::grant_editor_open(calls.states, outside.string());
        ASSERT_FALSE(token.empty());
        EXPECT_EQ(calls.harness->call("save_edited_image",
                      R"({"base64Png":)" + url + R"(,"overwritePath":)" + json_text(outside) + R"(,"openToken":)" + json_text(token) + "}"),
            json_text(outside));
        EXPECT_EQ(read(outside), png);

        auto inside = calls.save_dir() / "shot.png";
        calls.write(inside, "old");
        EXPECT_EQ(calls.harness->call("save_edited_image", R"({"base64Png":)" + url + R"(,"overwritePath":)" + json_text(inside) + "}"),
            json_text(inside));
        auto made = calls.effects.calls();
        EXPECT_EQ(std::count(made.begin(), made.end(), "bump_library_rev"), 1);
    }

    TEST(ImageBodies, ConvertWritesBesideTheSourceUnderAFreeName)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        auto source = calls.save_dir() / "a.png";
        calls.write(source, png_of(0));
        auto path = [&](const char* name) { return json_text(calls.save_dir() / name); };
        auto args = [&](const char* format) { return R"({"path":)" + json_text(source) + R"(,"format":")" + format + R"("})"; };
        EXPECT_EQ(calls.harness->call("convert_image_format", args("png")), path("a (1).png"));
        EXPECT_EQ(calls.harness->call("convert_image_format", args("png")), path("a (2).png"));
        EXPECT_EQ(calls.harness->call("convert_image_format", args("JPEG")), path("a.jpg"));
        EXPECT_EQ(calls.harness->call("convert_image_format", args("webp")), path("a.webp"));
        EXPECT_EQ(calls.harness->error("convert_image_format", args("gif")), "Unsupported format: gif");
        // A transparent source is white in JPEG.
        auto decoded = calls.codec->decode_file(calls.save_dir() / "a.jpg");
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_GE(static_cast<unsigned char>(decoded->pixels[0]), 250);
        calls.write(calls.save_dir() / "bad.png", "not an image");
        EXPECT_TRUE(calls.harness->error("convert_image_format", R"({"path":)" + path("bad.png") + R"(,"format":"gif"})")
                        .starts_with("Failed to load the image: "));
        auto outside = calls.home.home() / "x.png";
        calls.write(outside, png_of(255));
        EXPECT_EQ(calls.harness->error("convert_image_format", R"({"path":)" + json_text(outside) + R"(,"format":"jpg"})"),
            "The file is outside the library: " + outside.string());
        EXPECT_FALSE(fs::exists(calls.home.home() / "x.jpg"));
    }

    TEST(ImageBodies, BackupsAndProjectsThroughTheCommands)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        auto image = calls.save_dir() / "shot.png";
        calls.write(image, "before");
        auto path = json_text(image);
        EXPECT_EQ(calls.harness->call("get_original", R"({"imagePath":)" + path + "}"), "null");
        EXPECT_EQ(calls.harness->call("ensure_original_backup", R"({"imagePath":)" + path + R"(,"originalPng":"data:image/png;base64,QQ=="})"), "null");
        EXPECT_EQ(calls.harness->call("get_original", R"({"imagePath":)" + path + "}"), R"("data:image/png;base64,QQ==")");

        // The editor's own save over the file keeps the backup matched even
        // before the page renews it.
        auto url = json_text(pixels::data_url("image/png", png_of(255)));
        calls.harness->call("save_edited_image", R"({"base64Png":)" + url + R"(,"overwritePath":)" + path + "}");
        EXPECT_EQ(calls.harness->call("validate_original_backup", R"({"imagePath":)" + path + "}"), "null");
        EXPECT_EQ(calls.harness->call("get_original", R"({"imagePath":)" + path + "}"), R"("data:image/png;base64,QQ==")");

        EXPECT_EQ(calls.harness->call("save_edit_project", R"({"imagePath":)" + path + R"(,"basePng":"Qg==","project":"{\"v\":1}"})"), "null");
        EXPECT_EQ(calls.harness->call("load_edit_project", R"({"imagePath":)" + path + "}"),
            R"({"base":"data:image/png;base64,Qg==","project":"{\"v\":1}"})");
        EXPECT_EQ(calls.harness->error("save_edit_project", R"({"imagePath":)" + path + R"(,"basePng":"Q","project":""})").substr(0, 15),
            "base64 decode: ");

        calls.write(image, "changed by another program");
        EXPECT_EQ(calls.harness->call("load_edit_project", R"({"imagePath":)" + path + "}"), "null");
        EXPECT_EQ(calls.harness->call("validate_original_backup", R"({"imagePath":)" + path + "}"), "null");
        auto lines = calls.logs.geom_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("[orig-backup] DROP key=")) << lines.back();
        EXPECT_EQ(calls.harness->call("delete_edit_project", R"({"imagePath":)" + path + "}"), "null");
        EXPECT_TRUE(fs::is_empty(calls.edits()));
    }

    TEST(ImageBodies, MacrosThroughTheCommands)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        EXPECT_EQ(calls.harness->call("macro_list"), "[]");
        EXPECT_EQ(calls.harness->call("macro_save", R"({"id":"macro-1","name":" A ","content":"{}","nowUnixMs":5})"),
            R"({"id":"macro-1","name":"A","createdUnixMs":5})");
        EXPECT_EQ(calls.harness->call("macro_rename", R"({"id":"macro-1","name":"B"})"), R"({"id":"macro-1","name":"B","createdUnixMs":5})");
        EXPECT_EQ(calls.harness->call("macro_list"), R"([{"id":"macro-1","name":"B","createdUnixMs":5}])");
        EXPECT_EQ(calls.harness->call("macro_load", R"({"id":"macro-1"})"), R"("{}")");
        EXPECT_EQ(calls.harness->error("macro_delete", R"({"id":"../a"})"), "Invalid macro ID");
        EXPECT_EQ(calls.harness->call("macro_delete", R"({"id":"macro-1"})"), "null");
        EXPECT_EQ(calls.harness->call("macro_list"), "[]");
    }

}
}
