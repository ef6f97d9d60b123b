// A 200 KB PNG that declares 40,000 × 40,000 pixels, dropped into the save
// folder: every road the library opens a file by answers with a refusal
// instead of taking gigabytes, and the index refuses it once, not at every
// start.

#include "decode/face.h"
#include "library/clipboard_copy.h"
#include "library/drag_icon.h"
#include "library/listing.h"

#include "library_support.h"
#include "pictures.h"
#include "pixels/base64.h"

#include <gtest/gtest.h>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    class RecordingClipboard final : public platform::ClipboardWriter {
    public:
        std::expected<void, std::string> set_files(const std::vector<fs::path>&) override { return {}; }
        std::expected<void, std::string> set_png(std::string, std::optional<fs::path>) override
        {
            ++pngs;
            return {};
        }
        std::expected<void, std::string> set_text(std::string, platform::TextPrivacy) override { return {}; }
        std::expected<void, std::string> set_offer(platform::ClipboardOffer) override { return {}; }
        std::expected<void, std::string> mirror_to_primary() override { return {}; }
        int pngs = 0;
    };

    class DecoderBomb : public ::testing::Test {
    protected:
        void SetUp() override
        {
            testing::write_file(bomb, testing::bomb_png());
            ASSERT_LT(fs::file_size(bomb), 400u << 10);
        }

        LibraryFixture f;
        fs::path bomb = f.save_dir() / "bomb.png";
    };

    TEST_F(DecoderBomb, EveryRoadRefusesItWithoutTakingItsPixels)
    {
        const std::string too_large = "Memory limit exceeded";
        const std::string over_limit = "The image is too large: 40000 × 40000 pixels";
        auto& thumbs = f.library().thumbnails();
        RecordingClipboard clipboard;
        auto temporary = f.home() / "tmp";
        fs::create_directories(temporary);
        struct Road {
            const char* name;
            std::function<std::expected<std::string, std::string>()> open;
            std::string refusal;
        };
        auto text_of = [](auto result) -> std::expected<std::string, std::string> {
            if (!result)
                return std::unexpected(result.error());
            return std::string("opened");
        };
        const Road roads[] = {
            { "thumbnail", [&] { return thumbs.get_thumbnail(bomb.string(), 240); }, too_large },
            { "large thumbnail", [&] { return thumbs.get_thumbnail(bomb.string(), 1000); }, too_large },
            { "full image", [&] { return thumbs.get_full_image(bomb.string(), "Failed: "); },
                "Failed: " + over_limit },
            { "drag image", [&] { return text_of(drag_icon_file(bomb, 220, temporary, f.codec())); },
                too_large },
            { "copy to the clipboard",
                [&] { return text_of(copy_capture_to_clipboard(clipboard, bomb, f.codec())); }, too_large },
            { "copy of the editor's picture",
                [&] {
                    EditorCopy copy { pixels::data_url("image/png", testing::bomb_png()), std::nullopt,
                        "bomb.png" };
                    return text_of(copy_png_data_url_to_clipboard(
                        clipboard, copy, temporary, f.codec(), std::chrono::system_clock::now()));
                },
                too_large },
        };
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            auto answer = road.open();
            ASSERT_FALSE(answer);
            EXPECT_TRUE(answer.error().starts_with(road.refusal)) << answer.error();
        }
        EXPECT_EQ(clipboard.pngs, 0);
        thumbs.refresh_thumbnail(bomb.string());
        EXPECT_FALSE(fs::exists(*thumbs.thumbnail_path(bomb, 240)));

        // Its size is only a header: the listing shows it as it is.
        auto entry = capture_entry(bomb);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->width, testing::bomb_side);
        EXPECT_EQ(entry->height, testing::bomb_side);
    }

    TEST_F(DecoderBomb, TheIndexRefusesItOnceAndNoLaterStartReadsItAgain)
    {
        f.write_png(f.save_dir() / "plain.png", 4, 4);
        auto indexed_at_start = [&] {
            CaptureIndex index(f.recognizer);
            EXPECT_TRUE(index.open(f.local_data()));
            f.recognizer.calls = 0;
            return index.backfill(f.save_dir());
        };
        // Neither is indexed: the bomb is refused and the recogniser fails
        // the plain image.
        EXPECT_EQ(indexed_at_start(), 0u);
        EXPECT_EQ(f.recognizer.calls, 1) << "only the plain image reaches the recogniser";
        EXPECT_NE(
            f.logs.stderr_text().find("[index] " + bomb.string() + ": not indexed: The image is too large"),
            std::string::npos)
            << f.logs.stderr_text();

        // The next starts open the same database: the refusal holds, while
        // the plain image, which the recogniser failed, is tried again.
        for (int start = 0; start < 2; ++start) {
            EXPECT_EQ(indexed_at_start(), 0u);
            EXPECT_EQ(f.recognizer.calls, 1) << "the plain image alone is read again";
        }

        // A changed file is looked at again.
        testing::write_file(bomb, "TEXT:now a small capture");
        EXPECT_EQ(indexed_at_start(), 1u);
        EXPECT_EQ(f.recognizer.calls, 2);
        CaptureIndex index(f.recognizer);
        ASSERT_TRUE(index.open(f.local_data()));
        EXPECT_TRUE(index.has_row(bomb.string()));
    }

    // Tiny files of each format the library lists, whose headers declare the
    // largest sizes the format holds: each is refused once, the refusal in
    // the limits' words, and no later start hands any to the recogniser,
    // which sees only the file that failed for another reason.
    TEST(HugeDeclaredSizes, TheIndexRecordsEachRefusalAndNoLaterStartRetriesIt)
    {
        LibraryFixture f;
        const fs::path seeds = fs::path(orvane::testing::fixtures_dir()) / "image_fuzz";
        const char* const files[][2] = {
            { "png/bomb-max-side.png", "huge.png" },
            { "jpeg/bomb-max-side.jpg", "huge.jpg" },
            { "gif/bomb-max-side.gif", "huge.gif" },
            { "webp/bomb-max-side-anim.webp", "huge-animation.webp" },
            { "tiff/bomb-max-side.tif", "huge.tiff" },
            { "bmp/bomb-max-side.bmp", "huge.bmp" },
            { "jxl/bomb-max-side.jxl", "huge.jxl" },
            { "avif/bomb-max-side.avif", "huge.avif" },
        };
        for (const auto& [seed, name] : files)
            fs::copy_file(seeds / seed, f.save_dir() / name);
        // Within the pixel limit but beyond the allowance once decoded: the
        // decode's refusal, as the recogniser passes it on, is recorded too.
        testing::write_file(
            f.save_dir() / "beyond-allowance.png", "REFUSE:" + std::string(decode::k_memory_limit_text));
        // Any other failure is tried again at the next start.
        testing::write_file(f.save_dir() / "unreadable.png", "not an image");
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            CaptureIndex index(f.recognizer);
            ASSERT_TRUE(index.open(f.local_data()));
            f.recognizer.calls = 0;
            EXPECT_EQ(index.backfill(f.save_dir()), 0u);
            EXPECT_EQ(f.recognizer.calls, start == 0 ? 2 : 1) << f.logs.stderr_text();
        }
        const std::string log = f.logs.stderr_text();
        std::vector<std::string> refused_names { "beyond-allowance.png" };
        for (const auto& [seed, name] : files)
            refused_names.push_back(name);
        for (const std::string& name : refused_names) {
            SCOPED_TRACE(name);
            const std::string refused = "[index] " + (f.save_dir() / name).string() + ": not indexed: ";
            const auto at = log.find(refused);
            ASSERT_NE(at, std::string::npos) << log;
            const std::string reason = log.substr(at + refused.size(), log.find('\n', at) - at - refused.size());
            EXPECT_TRUE(decode::is_size_refusal(reason)) << reason;
            EXPECT_EQ(log.find(refused, at + 1), std::string::npos) << "refused once, at the first start";
        }
    }

    // A valid picture within every per-file limit whose recognition would
    // hold more than the whole pixel budget (at most 1 GiB) on any machine:
    // refused once in words, and never handed to the recogniser.
    TEST(LargePictures, TheIndexRefusesAPictureBeyondThePixelBudgetOnceAndNeverReadsIt)
    {
        LibraryFixture f;
        const fs::path large = f.save_dir() / "panorama.png";
        testing::write_file(large, testing::flat_png(9500, 9500, 40, 90, 200));
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            CaptureIndex index(f.recognizer);
            ASSERT_TRUE(index.open(f.local_data()));
            f.recognizer.calls = 0;
            EXPECT_EQ(index.backfill(f.save_dir()), 0u);
            EXPECT_EQ(f.recognizer.calls, 0);
        }
        const std::string log = f.logs.stderr_text();
        const std::string refused
            = "[index] " + large.string() + ": not indexed: This picture is too large to open here (9500 × 9500).";
        const auto at = log.find(refused);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(refused, at + 1), std::string::npos) << "refused once, at the first start";
    }

    TEST_F(DecoderBomb, AFileSavedIntoTheLibraryIsRefusedByTheIndexToo)
    {
        ASSERT_TRUE(f.library().open_index());
        f.library().spawn_index_file(bomb.string());
        f.settle();
        EXPECT_EQ(f.recognizer.calls, 0);
        EXPECT_FALSE(f.library().index().has_row(bomb.string()));
        EXPECT_EQ(f.library().index().backfill(f.save_dir()), 0u);
    }

}
}
