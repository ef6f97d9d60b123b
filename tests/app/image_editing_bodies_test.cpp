#include "app/module_bodies_support.h"
#include "library/capture_file.h"
#include "pixels/base64.h"
#include "image/face.h"
#include "paths.h"
#include "platform/fakes.h"
#include "windowing/dock.h"
#include "pictures.h"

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

        auto token = image::grant_editor_open(calls.states, outside.string());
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

    // The editor's picture comes from the program's own decoders, turned the
    // way the file says, so a format the page's engine lacks still opens.
    TEST(ImageBodies, TheEditorOpensLibraryFilesAsTheProgramDecodesThem)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        const fs::path fixtures = fs::path(orvane::testing::fixtures_dir()) / "image";
        for (const char* name : { "orientation8.png", "tiny.avif", "tiny.jxl" })
            fs::copy_file(fixtures / name, calls.save_dir() / name);
        auto opened = nlohmann::json::parse(
            calls.harness->call("open_editor_image", R"({"path":)" + json_text(calls.save_dir() / "orientation8.png") + "}"));
        EXPECT_EQ(opened["width"], 2);
        EXPECT_EQ(opened["height"], 3);
        auto bytes = pixels::decode_data_url(opened["url"].get<std::string>());
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(std::string(opened["url"]).starts_with("data:image/png;base64,"));
        auto picture = orvane::testing::decode_picture_bytes(*bytes);
        ASSERT_TRUE(picture) << picture.error();
        // Stored 3 × 2 with its right column (blue over grey) turned to the top.
        EXPECT_EQ(std::uint8_t(picture->pixels[2]), 255);
        EXPECT_EQ(std::uint8_t(picture->pixels[0]), 0);
        for (const char* name : { "tiny.avif", "tiny.jxl" }) {
            auto other = nlohmann::json::parse(
                calls.harness->call("open_editor_image", R"({"path":)" + json_text(calls.save_dir() / name) + "}"));
            EXPECT_GT(other["width"].get<int>(), 0) << name;
        }
        calls.write(calls.save_dir() / "broken.png", "not an image");
        EXPECT_TRUE(calls.harness->error("open_editor_image", R"({"path":)" + json_text(calls.save_dir() / "broken.png") + "}")
                        .starts_with("Failed to load the image: "));
    }

    // A file from outside the library opens only with the token it was handed
    // over with; the giver lets go of it once, and only after it opened.
    TEST(ImageBodies, AFileFromOutsideOpensOnlyWithItsTokenAndIsLetGoOfOnceHeld)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        auto outside = calls.home.home() / "orvane_dockedit_7.png";
        calls.write(outside, png_of(255));
        int held = 0;
        auto token = image::grant_editor_open(calls.states, outside.string(), [&held] { ++held; });
        auto open = [&](const std::string& extra) {
            return R"({"path":)" + json_text(outside) + extra + "}";
        };
        EXPECT_EQ(calls.harness->error("open_editor_image", open("")), "The file is outside the library: " + outside.string());
        EXPECT_EQ(calls.harness->error("open_editor_image", open(R"(,"openToken":"forged")")),
            "The file is outside the library: " + outside.string());
        EXPECT_EQ(held, 0);
        // A picture that cannot be read is not held: the giver keeps it.
        calls.write(outside, "torn");
        EXPECT_FALSE(calls.harness->error("open_editor_image", open(R"(,"openToken":)" + json_text(token))).empty());
        EXPECT_EQ(held, 0);
        calls.write(outside, png_of(255));
        auto opened = nlohmann::json::parse(calls.harness->call("open_editor_image", open(R"(,"openToken":)" + json_text(token))));
        EXPECT_EQ(opened["width"], 2);
        EXPECT_EQ(held, 1);
        calls.harness->call("open_editor_image", open(R"(,"openToken":)" + json_text(token)));
        EXPECT_EQ(held, 1);
        // The token names exactly its file.
        auto sibling = calls.home.home() / "other.png";
        calls.write(sibling, png_of(255));
        EXPECT_FALSE(calls.harness->error("open_editor_image",
                                      R"({"path":)" + json_text(sibling) + R"(,"openToken":)" + json_text(token) + "}")
                         .empty());
    }

    // A picture dropped on a window opens and saves with its drop's token.
    TEST(ImageBodies, ADroppedPictureOpensAndSavesWithItsDropsToken)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        auto dropped = calls.home.home() / "Desktop" / "dropped.png";
        calls.write(dropped, png_of(255));
        auto beside = calls.write(calls.home.home() / "Desktop" / "beside.png", png_of(255));
        auto drop = calls.hand_over({ dropped });
        auto args = [](const fs::path& path, const std::string& token, const std::string& extra = {}) {
            return R"({"path":)" + json_text(path) + R"(,"openToken":)" + json_text(token) + extra + "}";
        };
        auto opened = nlohmann::json::parse(calls.harness->call("open_editor_image", args(dropped, drop)));
        EXPECT_EQ(opened["width"], 2);
        EXPECT_EQ(calls.harness->error("open_editor_image", args(beside, drop)),
            "The file is outside the library: " + beside.string());

        auto edited = png_of(128);
        auto save = [&](const fs::path& path) {
            return R"({"base64Png":)" + json_text(pixels::data_url("image/png", edited)) + R"(,"overwritePath":)"
                + json_text(path) + R"(,"openToken":)" + json_text(drop) + "}";
        };
        EXPECT_EQ(calls.harness->call("save_edited_image", save(dropped)), json_text(dropped));
        EXPECT_EQ(read(dropped), edited);
        EXPECT_NE(calls.harness->error("save_edited_image", save(beside)).find("not in the library"), std::string::npos);
        EXPECT_EQ(read(beside), png_of(255));
    }

    // The dock's Edit through the commands: the card stays until the editor
    // has opened its picture with the token the dock handed over, and the
    // picture saved into the library is named as the card was.
    TEST(ImageBodies, ADockCardLeavesTheDockOnlyOnceTheEditorHoldsItAndIsSavedUnderItsName)
    {
        using namespace std::chrono_literals;
        ModuleCalls calls(BodiesOf::library_and_image);
        orvane::testing::ScratchPlatform scratch;
        base::TaskGroup jobs;
        std::vector<std::pair<std::string, std::string>> events;
        auto dock = std::make_shared<windowing::Dock>(windowing::DockInputs {
            .codec = calls.codec.get(),
            .folders = scratch.platform().folders.get(),
            .emit = [&](std::string_view event, std::string payload) { events.emplace_back(event, payload); },
            .grant_edit =
                [&](const std::string& path, std::function<void()> on_held) {
                    return image::grant_editor_open(calls.states, path, std::move(on_held));
                },
            .jobs = &jobs,
            .log = [](std::string_view) {},
        });
        ASSERT_TRUE(calls.states.manage(dock));
        auto const id = dock->items().add(pixels::RgbaImage::blank(6, 4), std::string("Movie 01"));
        ASSERT_TRUE(jobs.wait_idle(10s));

        ASSERT_TRUE(dock->edit(id, false));
        ASSERT_EQ(events.back().first, "dock-edit");
        auto const request = nlohmann::json::parse(events.back().second);
        auto const path = request["path"].get<std::string>();
        auto const token = request["openToken"].get<std::string>();
        EXPECT_TRUE(dock->items().copy(id));
        // Refused without its token: the card is still there to try again.
        EXPECT_FALSE(calls.harness->error("open_editor_image", R"({"path":)" + json_text(path) + "}").empty());
        EXPECT_TRUE(dock->items().copy(id));
        auto const opened = nlohmann::json::parse(calls.harness->call(
            "open_editor_image", R"({"path":)" + json_text(path) + R"(,"openToken":)" + json_text(token) + "}"));
        EXPECT_EQ(opened["width"], 6);
        EXPECT_FALSE(dock->items().copy(id));
        EXPECT_EQ(events.back(), (std::pair<std::string, std::string>("dock-remove", std::to_string(id))));

        auto const saved = nlohmann::json::parse(calls.harness->call("save_edited_image",
            R"({"base64Png":)" + json_text(opened["url"].get<std::string>()) + R"(,"asNewCapture":true,"sourcePath":)"
                + json_text(path) + "}"));
        auto const name = fs::path(saved.get<std::string>()).filename().string();
        EXPECT_TRUE(name.starts_with("Movie 01")) << name;
        EXPECT_TRUE(fs::exists(calls.save_dir() / name));
        jobs.stop();
        EXPECT_TRUE(jobs.wait_idle(10s));
    }

    TEST(ImageBodies, CropAndRotationAreTheBatchsOwn)
    {
        ModuleCalls calls(BodiesOf::library_and_image);
        capture::RgbaImage image = capture::RgbaImage::blank(4, 2);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            image.pixels[i] = char(i * 8);
            image.pixels[i + 3] = char(255);
        }
        auto png = pixels::encode_png(image);
        auto url = json_text(pixels::data_url("image/png", std::string(png->begin(), png->end())));
        // The size answered is the picture's own.
        auto size_of = [&](const std::string& answer) {
            auto picture = nlohmann::json::parse(answer);
            auto bytes = pixels::decode_data_url(picture["url"].get<std::string>());
            auto decoded = orvane::testing::decode_picture_bytes(*bytes);
            if (!decoded || decoded->width != picture["width"] || decoded->height != picture["height"])
                return std::pair(0u, 0u);
            return std::pair(decoded->width, decoded->height);
        };
        auto call = [&](const std::string& crop, const std::string& rotate, const std::string& tail = "") {
            return calls.harness->call("crop_rotate_image",
                R"({"base64Png":)" + url + R"(,"crop":)" + crop + R"(,"rotate":)" + rotate + R"(,"rotateBg":"white")" + tail + "}");
        };
        const std::string none = R"({"enabled":false,"left":0,"top":0,"right":0,"bottom":0})";
        struct Case {
            std::string crop, rotate, tail;
            std::pair<std::uint32_t, std::uint32_t> size;
        };
        const Case cases[] = {
            { none, "90", "", { 2, 4 } },
            { none, "-270", "", { 2, 4 } },
            { R"({"enabled":true,"left":1,"top":0,"right":1,"bottom":1})", "0", "", { 2, 1 } },
            // A quarter turn kept to its size is cut about the centre; a slant grows unless kept.
            { none, "90", R"(,"keepSize":true)", { 2, 2 } },
            { none, "30", "", { 5, 4 } },
            { none, "30", R"(,"keepSize":true)", { 4, 2 } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(size_of(call(c.crop, c.rotate, c.tail)), c.size) << c.crop << " " << c.rotate << c.tail;
        EXPECT_FALSE(calls.harness->error("crop_rotate_image",
                                      R"({"base64Png":"data:image/png;base64,QQ==","crop":)" + none + R"(,"rotate":0,"rotateBg":""})")
                         .empty());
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
        auto decoded = orvane::testing::decode_picture(calls.save_dir() / "a.jpg");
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
