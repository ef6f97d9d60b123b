#include "library/listing.h"

#include "library/folder_files.h"

#include "library_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <set>

namespace orvane::library {
namespace {

    using testing::LibraryFixture;

    TEST(Listing, EntriesOfImagesVideosAndDamagedHeaders)
    {
        LibraryFixture f;
        f.write_png(f.save_dir() / "shot.png", 40, 30);
        testing::write_file(f.save_dir() / "clip.mp4", "not a real video");
        testing::write_file(f.save_dir() / "broken.png", "\x89PNG garbage");
        testing::write_file(f.save_dir() / "notes.txt", "x");
        fs::create_directories(f.save_dir() / "sub.png"); // a folder with a library name is not descended into
        testing::write_file(f.save_dir() / "deep" / "inner.png", "x");
        auto listed = list_captures(f.save_dir(), std::nullopt);
        ASSERT_TRUE(listed) << listed.error();
        std::map<std::string, CaptureEntry> by_name;
        for (const auto& entry : *listed)
            by_name[entry.file_name] = entry;
        ASSERT_EQ(by_name.count("shot.png"), 1u);
        EXPECT_EQ(by_name["shot.png"].width, 40u);
        EXPECT_EQ(by_name["shot.png"].height, 30u);
        EXPECT_EQ(by_name["shot.png"].path, (f.save_dir() / "shot.png").string());
        EXPECT_EQ(by_name["clip.mp4"].width, 0u);
        EXPECT_EQ(by_name["broken.png"].width, 0u);
        EXPECT_EQ(by_name["broken.png"].size_bytes, 12u);
        EXPECT_EQ(by_name.count("notes.txt"), 0u);
        EXPECT_EQ(by_name.count("inner.png"), 0u);
    }

    TEST(Listing, DimensionsFromTheHeaderOfEachFormat)
    {
        LibraryFixture f;
        auto samples = testing::write_format_samples(f.save_dir());
        testing::write_file(f.save_dir() / "z.jpg", std::string("\xff\xd8\xff\xe0\x00\x02", 6)); // no frame
        samples.push_back({ "z.jpg", 0, 0 });
        for (const auto& sample : samples) {
            auto entry = capture_entry(f.save_dir() / sample.name);
            ASSERT_TRUE(entry) << sample.name;
            EXPECT_EQ(entry->width, sample.width) << sample.name;
            EXPECT_EQ(entry->height, sample.height) << sample.name;
        }
    }

    TEST(Listing, NewestFirstThenNameDescending)
    {
        LibraryFixture f;
        for (auto name : { "a.png", "b.png", "c.png" })
            testing::write_file(f.save_dir() / name, "x");
        auto listed = *list_captures(f.save_dir(), std::nullopt);
        ASSERT_EQ(listed.size(), 3u);
        for (std::size_t i = 0; i + 1 < listed.size(); ++i) {
            const auto& a = listed[i];
            const auto& b = listed[i + 1];
            EXPECT_TRUE(a.created_unix_ms > b.created_unix_ms
                || (a.created_unix_ms == b.created_unix_ms && a.file_name > b.file_name));
        }
    }

    TEST(Listing, AFirstPageIsTheHeadOfTheWholeOrderWithItsDimensions)
    {
        LibraryFixture f;
        for (int i = 0; i < 6; ++i)
            f.write_png(f.save_dir() / ("shot" + std::to_string(i) + ".png"), 10 + i, 20 + i);
        testing::write_file(f.save_dir() / "clip.mp4", "x");
        auto const whole = *list_captures(f.save_dir(), std::nullopt);
        ASSERT_EQ(whole.size(), 7u);
        for (std::uint32_t limit : { 0u, 1u, 3u, 7u, 50u }) {
            auto page = list_captures(f.save_dir(), std::nullopt, limit);
            ASSERT_TRUE(page) << page.error();
            ASSERT_EQ(page->size(), std::min<std::size_t>(limit, whole.size())) << limit;
            for (std::size_t i = 0; i < page->size(); ++i) {
                EXPECT_EQ((*page)[i].path, whole[i].path) << limit << " #" << i;
                EXPECT_EQ((*page)[i].width, whole[i].width) << limit << " #" << i;
                EXPECT_EQ((*page)[i].height, whole[i].height) << limit << " #" << i;
            }
        }
    }

    TEST(Listing, TheNewestImagePassesOverNewerVideos)
    {
        LibraryFixture f;
        EXPECT_EQ(newest_image_capture(f.save_dir() / "missing"), std::nullopt);
        testing::write_file(f.save_dir() / "notes.txt", "x");
        testing::write_file(f.save_dir() / "clip.mp4", "x");
        EXPECT_EQ(newest_image_capture(f.save_dir()), std::nullopt);
        for (auto name : { "a.png", "b.jpg", "c.png" })
            testing::write_file(f.save_dir() / name, "x");
        testing::write_file(f.save_dir() / "later.mp4", "x");
        // The same choice as the first image of the whole listing.
        auto whole = *list_captures(f.save_dir(), std::nullopt);
        auto first_image = std::ranges::find_if(
            whole, [](const CaptureEntry& e) { return !settings::is_video_path(e.path); });
        ASSERT_NE(first_image, whole.end());
        EXPECT_EQ(newest_image_capture(f.save_dir()), std::filesystem::path(first_image->path));
    }

    // What a save or an export leaves in the folder while it runs: the
    // empty file that reserves the output's name and hidden temporary
    // siblings with a capture's extension. None is a capture yet.
    TEST(Listing, NamesReservedForASaveAndTemporarySiblingsAreNotCaptures)
    {
        LibraryFixture f;
        f.write_png(f.save_dir() / "older.png", 4, 4);
        testing::write_file(f.save_dir() / "clip.gif", "");
        testing::write_file(f.save_dir() / "shot.png", "");
        testing::write_file(f.save_dir() / ".orvane-video-tmp-5f0c3a52-8d2e-4a55-9b3c-1d2e3f4a5b6c.mp4", "partial");
        testing::write_file(f.save_dir() / ".shot-2.png", "partial");
        testing::write_file(f.save_dir() / "pending" / ".a.webp", "partial");
        auto listed = list_captures(f.save_dir(), std::nullopt);
        ASSERT_TRUE(listed) << listed.error();
        std::vector<std::string> names;
        for (const auto& entry : *listed)
            names.push_back(entry.file_name);
        EXPECT_EQ(names, std::vector<std::string> { "older.png" });
        EXPECT_EQ(newest_image_capture(f.save_dir()), f.save_dir() / "older.png");
        EXPECT_TRUE(list_library_subfolders(f.save_dir())->empty()) << "a folder holding only a temporary file";
    }

    TEST(Listing, TimesBeforeTheEpoch)
    {
        LibraryFixture f;
        auto path = f.save_dir() / "old.png";
        testing::write_file(path, "x");
        struct timespec times[2] = { { -1000, 0 }, { -1000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        auto entry = capture_entry(path);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->modified_unix_ms, 0u);
        EXPECT_EQ(capture_entry(f.save_dir() / "gone.png"), std::nullopt);
    }

    TEST(Listing, MissingFoldersAndRefusedSubfoldersList)
    {
        LibraryFixture f;
        testing::write_file(f.save_dir() / "root.png", "x");
        EXPECT_TRUE(list_captures(f.home() / "nowhere", std::nullopt)->empty());
        EXPECT_TRUE(list_captures(f.save_dir(), "missing")->empty());
        for (auto refused : { "..", ".git", "a\\b" }) {
            auto listed = list_captures(f.save_dir(), refused);
            ASSERT_EQ(listed->size(), 1u) << refused;
            EXPECT_EQ(listed->front().file_name, "root.png");
        }
    }

    TEST(Listing, SubfoldersWithLibraryFilesProcessedFirst)
    {
        LibraryFixture f;
        testing::write_file(f.save_dir() / "zeta" / "a.mp4", "x");
        testing::write_file(f.save_dir() / "Alpha" / "a.png", "x");
        testing::write_file(f.save_dir() / "PROCESSED" / "a.jpg", "x");
        testing::write_file(f.save_dir() / "texts" / "a.txt", "x");
        testing::write_file(f.save_dir() / "nested" / "deeper" / "a.png", "x");
        testing::write_file(f.save_dir() / ".hidden" / "a.png", "x");
        fs::create_directories(f.save_dir() / "empty");
        EXPECT_EQ(*list_library_subfolders(f.save_dir()), (std::vector<std::string> { "PROCESSED", "Alpha", "zeta" }));
        EXPECT_TRUE(list_library_subfolders(f.home() / "nowhere")->empty());
    }

}
}

namespace orvane::library {
namespace {

    // A save folder holding links: one to a file beside it, one to a picture
    // outside, one to a folder outside, one leading nowhere, and a folder of
    // its own with a link back up. Only what stays in the save folder is
    // listed, searched and indexed; links are never followed out of it.
    TEST(Listing, LinksOutOfTheSaveFolderAreNotFollowed)
    {
        testing::LibraryFixture f;
        const auto save = f.save_dir();
        const auto outside = f.home() / "private";
        testing::write_file(save / "own.png", "TEXT:own");
        testing::write_file(outside / "secret.png", "TEXT:secret");
        testing::write_file(outside / "more.png", "TEXT:more");
        fs::create_symlink(save / "own.png", save / "alias.png");
        // Newest (or equal and last by name): the newest capture were it followed.
        fs::create_symlink(outside / "secret.png", save / "zz-leak.png");
        fs::create_symlink(f.home() / "gone.png", save / "dangling.png");
        fs::create_directory_symlink(outside, save / "linked");
        testing::write_file(save / "sub" / "in.png", "TEXT:in");
        fs::create_symlink(save / "own.png", save / "sub" / "up.png");
        fs::create_symlink(outside / "more.png", save / "sub" / "out.png");

        auto names = [](const auto& entries) {
            std::set<std::string> out;
            for (const auto& entry : entries)
                out.insert(entry.file_name);
            return out;
        };
        EXPECT_EQ(names(*list_captures(save, std::nullopt)), (std::set<std::string> { "own.png", "alias.png" }));
        EXPECT_EQ(names(*list_captures(save, "sub")), (std::set<std::string> { "in.png", "up.png" }));
        EXPECT_TRUE(list_captures(save, "linked")->empty());
        EXPECT_EQ(*list_library_subfolders(save), std::vector<std::string> { "sub" });
        EXPECT_EQ(names(*list_folder_files(save, std::nullopt, f.language)), (std::set<std::string> { "own.png", "alias.png" }));
        EXPECT_EQ(names(*list_folder_files(save, "sub", f.language)), (std::set<std::string> { "in.png", "up.png" }));
        EXPECT_TRUE(list_folder_files(save, "linked", f.language)->empty());
        auto newest = newest_image_capture(save);
        ASSERT_TRUE(newest);
        EXPECT_TRUE(newest->filename() == "own.png" || newest->filename() == "alias.png") << *newest;

        ASSERT_TRUE(f.library().open_index());
        EXPECT_EQ(f.library().index().backfill(save), 2u);
        EXPECT_FALSE(f.library().index().has_row((save / "zz-leak.png").string()));
        EXPECT_TRUE(f.library().index().search_text("secret")->empty());
        EXPECT_FALSE(f.library().admits(save / "zz-leak.png"));
        EXPECT_FALSE(f.library().admits(save / "linked" / "more.png"));
        EXPECT_TRUE(f.library().admits(save / "alias.png"));
    }

    // A save folder set to one of the system's own folders (by a settings
    // file, say) admits nothing, nor does one a link leads into them.
    TEST(Listing, ASaveFolderInASystemFolderAdmitsNothing)
    {
        LibraryFixture f;
        fs::create_directory_symlink("/usr/share", f.home() / "to-usr");
        testing::write_file(f.save_dir() / "shot.png", "x");
        EXPECT_TRUE(f.library().admits(f.save_dir() / "shot.png"));
        f.fields.save_dir = "/etc";
        EXPECT_FALSE(f.library().admits("/etc/hostname"));
        f.fields.save_dir = f.home() / "to-usr";
        EXPECT_FALSE(f.library().admits(f.home() / "to-usr" / "doc"));
        EXPECT_FALSE(f.library().admits("relative.png"));
    }

}
}
