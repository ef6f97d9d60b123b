#include "image/save/edited_save.h"

#include "library/capture_file.h"
#include "pixels/base64.h"
#include "platform/fakes.h"

#include "files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::image::save {
namespace {

    template<class T> std::string error_of(const std::expected<T, std::string>& result)
    {
        return result ? std::string() : result.error();
    }

    using orvane::testing::read_file;
    using orvane::testing::write_file;

    std::string png_of(std::uint32_t width, std::uint32_t height, std::uint8_t value, std::uint8_t alpha = 255)
    {
        RgbaImage image = RgbaImage::blank(width, height);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = value;
            image.pixels[i + 3] = alpha;
        }
        auto png = pixels::encode_png(image);
        return std::string(png->begin(), png->end());
    }

    std::string url_of(std::string_view png) { return pixels::data_url("image/png", png); }

    // A GIF of one 1×1 frame, or of two.
    std::string gif_frames(int frames)
    {
        std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19);
        for (int i = 0; i < frames; ++i)
            gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
        return gif + "\x3b";
    }

    // The save over a scratch "library": every path under it is admitted.
    struct Saves {
        Saves() { fs::create_directories(library()); }
        fs::path library() const { return scratch.path() / "Captures"; }
        EditedSaveServices services()
        {
            return {
                .in_library = [this](const fs::path& path, const std::optional<std::string>&) {
                    return path.string().starts_with(library().string());
                },
                .active_save_dir = [this]() -> std::expected<fs::path, std::string> { return library(); },
                .file_name_pattern = [] { return std::string("shot"); },
                .local_time = [] { return std::tm {}; },
                .refresh_thumbnail = [this](const std::string& path) { thumbnails.push_back(path); },
                .bump_library_rev = [this] { ++bumps; },
                .index_file = [this](std::string path) { indexed.push_back(path); },
                .save_as_capture = {},
                .replaced = {},
                .copies = &copies,
                .openings = &openings,
            };
        }
        std::expected<std::string, std::string> save(EditedSaveRequest request) { return save_edited_image(services(), request); }
        EditedSaveRequest over(const fs::path& path, std::string_view png) const
        {
            return { .base64_png = url_of(png), .overwrite_path = path.string() };
        }

        testing::ScratchFolder scratch;
        EditedCopies copies;
        EditorOpenings openings;
        std::vector<std::string> thumbnails, indexed;
        int bumps = 0;
    };

    TEST(EditedSave, PayloadsAreCheckedBeforeAnythingIsWritten)
    {
        Saves s;
        auto target = s.library() / "a.png";
        write_file(target, "keep");
        auto jpeg_url = s.save({ .base64_png = pixels::data_url("image/jpeg", png_of(1, 1, 0)),
            .overwrite_path = target.string() });
        EXPECT_TRUE(!jpeg_url && jpeg_url.error().starts_with("base64 decode error: ")) << error_of(jpeg_url);
        auto not_png = s.save({ .base64_png = pixels::encode_base64("not an image"), .overwrite_path = target.string() });
        EXPECT_TRUE(!not_png && not_png.error().starts_with("decode edited image: ")) << error_of(not_png);
        auto new_file = s.save({ .base64_png = pixels::encode_base64("not an image") });
        EXPECT_TRUE(!new_file && new_file.error().starts_with("decode edited image: ")) << error_of(new_file);
        EXPECT_EQ(read_file(target), "keep");
        EXPECT_EQ(std::distance(fs::directory_iterator(s.library()), fs::directory_iterator()), 1);
        EXPECT_EQ(s.bumps, 0);
    }

    TEST(EditedSave, OnlyAdmittedRegularFilesAreWrittenOver)
    {
        Saves s;
        auto png = png_of(2, 2, 10);
        auto outside = s.scratch.path() / "private.png";
        write_file(outside, "mine");
        auto refused = s.save(s.over(outside, png));
        EXPECT_TRUE(!refused && refused.error().find("not in the library") != std::string::npos) << error_of(refused);
        auto copy_refused = s.save({ .base64_png = url_of(png), .overwrite_path = outside.string(), .as_copy = true });
        EXPECT_FALSE(copy_refused);
        EXPECT_FALSE(fs::exists(s.scratch.path() / "private_edited.png"));
        EXPECT_EQ(read_file(outside), "mine");

        // The token of the open admits exactly that file.
        auto token = s.openings.grant(outside);
        auto other = s.save({ .base64_png = url_of(png), .overwrite_path = (s.scratch.path() / "x.png").string(), .open_token = token });
        EXPECT_FALSE(other);
        auto granted = s.save({ .base64_png = url_of(png), .overwrite_path = outside.string(), .open_token = token });
        ASSERT_TRUE(granted) << granted.error();
        EXPECT_EQ(read_file(outside), png);
        EXPECT_EQ(s.bumps, 0) << "a file outside the library only gets its thumbnail";
        EXPECT_EQ(s.thumbnails, (std::vector<std::string> { outside.string() }));

        // Never through a link, never over a folder.
        auto link = s.library() / "link.png";
        fs::create_symlink(outside, link);
        EXPECT_FALSE(s.save(s.over(link, png_of(1, 1, 1))));
        EXPECT_EQ(read_file(outside), png);
        fs::create_directories(s.library() / "folder.png");
        EXPECT_FALSE(s.save(s.over(s.library() / "folder.png", png)));
    }

    TEST(EditedSave, TargetsOfTheOverwriteFamily)
    {
        Saves s;
        auto png = png_of(3, 2, 200, 0);
        write_file(s.library() / "shot.PNG", "old");
        write_file(s.library() / "b.jpg", "old");
        write_file(s.library() / "b", "old");
        struct Case {
            EditedSaveRequest request;
            const char* written;
        };
        auto lib = [&](const char* name) { return (s.library() / name).string(); };
        const Case cases[] = {
            { { .base64_png = url_of(png), .overwrite_path = lib("shot.PNG"), .as_copy = true }, "shot_edited.PNG" },
            { { .base64_png = url_of(png), .overwrite_path = lib("shot.PNG"), .as_copy = true }, "shot_edited (1).PNG" },
            { { .base64_png = url_of(png), .overwrite_path = lib("b.jpg"), .dedupe_if_exists = true }, "b (1).jpg" },
            { { .base64_png = url_of(png), .overwrite_path = lib("b.jpg"), .dedupe_if_exists = true }, "b (2).jpg" },
            { { .base64_png = url_of(png), .overwrite_path = lib("b"), .dedupe_if_exists = true }, "b (1)" },
            { { .base64_png = url_of(png), .overwrite_path = lib("new.png"), .dedupe_if_exists = true }, "new.png" },
            { { .base64_png = url_of(png), .overwrite_path = lib("x.jxl") }, "x.png" },
            { { .base64_png = url_of(png), .overwrite_path = lib("x.jxl") }, "x (1).png" },
        };
        for (const auto& c : cases) {
            auto written = s.save(c.request);
            ASSERT_TRUE(written) << c.written << ": " << written.error();
            EXPECT_EQ(*written, lib(c.written));
        }
        EXPECT_EQ(read_file(s.library() / "shot_edited.PNG"), png) << "PNG targets get the page's bytes";
        EXPECT_EQ(read_file(s.library() / "b.jpg"), "old");
        auto jpeg = read_file(s.library() / "b (1).jpg");
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
        EXPECT_EQ(read_file(s.library() / "shot.PNG"), "old");
        // Copies refresh their thumbnail only; the rest also bump and index.
        EXPECT_EQ(s.bumps, 6);
        EXPECT_EQ(s.indexed.size(), 6u);
        EXPECT_EQ(s.thumbnails.size(), 8u);
    }

    TEST(EditedSave, AnAnimatedGifIsNeverReplacedByAStill)
    {
        Saves s;
        auto png = png_of(1, 1, 0);
        write_file(s.library() / "anim.gif", gif_frames(2));
        write_file(s.library() / "still.gif", gif_frames(1));
        write_file(s.library() / "anim.webp", std::string("RIFF\x10\x00\x00\x00WEBPVP8X broken", 23));
        EXPECT_EQ(s.save(s.over(s.library() / "anim.gif", png)), (s.library() / "anim.png").string());
        EXPECT_EQ(s.save(s.over(s.library() / "anim.gif", png)), (s.library() / "anim (1).png").string());
        EXPECT_EQ(read_file(s.library() / "anim.gif"), gif_frames(2));
        EXPECT_EQ(s.save(s.over(s.library() / "anim.webp", png)), (s.library() / "anim (2).png").string());
        EXPECT_EQ(s.save(s.over(s.library() / "still.gif", png)), (s.library() / "still.gif").string());
        EXPECT_EQ(read_file(s.library() / "still.gif").substr(0, 3), "GIF");
        EXPECT_NE(read_file(s.library() / "still.gif"), gif_frames(1));

        // The copy is ours until someone else touches it.
        auto copy = s.library() / "anim (1).png";
        EditedSaveRequest again = s.over(copy, png_of(1, 1, 50));
        again.animated_copy = true;
        EXPECT_EQ(s.save(again), copy.string());
        EXPECT_EQ(read_file(copy), png_of(1, 1, 50));
        write_file(copy, "someone else");
        EXPECT_EQ(s.save(again), (s.library() / "anim (3).png").string());
        EXPECT_EQ(read_file(copy), "someone else");
    }

    TEST(EditedSave, NumberingIsStrippedOnlyFromAWholeNumber)
    {
        EXPECT_EQ(strip_numbering("shot (3)"), "shot");
        EXPECT_EQ(strip_numbering("shot (x)"), "shot (x)");
        EXPECT_EQ(strip_numbering("shot ()"), "shot ()");
        EXPECT_EQ(strip_numbering("shot (3) a"), "shot (3) a");
        EXPECT_EQ(strip_numbering("a (1) (22)"), "a (1)");
    }

    TEST(EditedSave, ANewFileIsNamedFromThePatternAndClaimed)
    {
        Saves s;
        auto png = png_of(1, 1, 9);
        write_file(s.library() / "shot_edited.png", "taken");
        auto written = s.save({ .base64_png = url_of(png) });
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, (s.library() / "shot_edited-2.png").string());
        EXPECT_EQ(read_file(*written), png);
        EXPECT_EQ(read_file(s.library() / "shot_edited.png"), "taken");
        EXPECT_EQ(s.bumps, 1);
    }

    // A save killed at any moment leaves the file either as it was or as the
    // new picture, never half of one.
    TEST(EditedSave, AKilledSaveLeavesTheOriginalWhole)
    {
        Saves s;
        auto target = s.library() / "big.png";
        // Large enough that a write takes a while.
        const std::string first = png_of(1500, 1500, 10) + std::string(4 << 20, '\0');
        const std::string second = png_of(1500, 1500, 20) + std::string(4 << 20, '\1');
        write_file(target, first);
        for (int round = 0; round < 5; ++round) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Only this thread exists here; it saves until it is killed.
                EditedCopies copies;
                EditedSaveServices services {
                    .in_library = [](const fs::path&, const std::optional<std::string>&) { return true; }, .copies = &copies
                };
                EditedSaveRequest a { .base64_png = pixels::encode_base64(first), .overwrite_path = target.string() };
                EditedSaveRequest b { .base64_png = pixels::encode_base64(second), .overwrite_path = target.string() };
                for (int i = 0;; ++i)
                    (void)save_edited_image(services, i % 2 ? a : b);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 70 * round));
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));
            std::string now = read_file(target);
            EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
        }
    }

}
}
