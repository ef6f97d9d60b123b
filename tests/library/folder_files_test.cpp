#include "library/folder_files.h"

#include "library_support.h"

#include <gtest/gtest.h>

namespace orvane::library {
namespace {

    TEST(NaturalCompare, OrdersAsAPersonNumbers)
    {
        struct Case {
            const char* a;
            const char* b;
            std::strong_ordering expected;
        };
        using std::strong_ordering;
        for (auto c : std::vector<Case> {
                 { "img2.png", "img10.png", strong_ordering::less },
                 { "a.png", "B.png", strong_ordering::less },
                 { "B.png", "c.png", strong_ordering::less },
                 { "x7", "x007", strong_ordering::less },
                 { "Shot1", "shot1", strong_ordering::less },
                 { "same", "same", strong_ordering::equal },
                 { "a", "ab", strong_ordering::less },
                 { "v99999999999999999999", "v100000000000000000000", strong_ordering::less },
                 { "f\uFF12", "f\uFF11\uFF10", strong_ordering::greater }, // full-width digits are letters
             }) {
            EXPECT_EQ(natural_compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
            auto reverse = c.expected == strong_ordering::less ? strong_ordering::greater
                : c.expected == strong_ordering::greater       ? strong_ordering::less
                                                               : strong_ordering::equal;
            EXPECT_EQ(natural_compare(c.b, c.a), reverse) << c.b << " vs " << c.a;
        }
    }

    using testing::LibraryFixture;

    TEST(FolderFiles, ListsPlainFilesInNaturalOrderWithoutHousekeepingFiles)
    {
        LibraryFixture f;
        auto dir = f.save_dir();
        for (auto name : { "shot10.png", "shot2.png", "Thumbs.db", "DESKTOP.INI", ".hidden.png", "x.TMP",
                 "~syncthing~a.png.tmp", "~SyncThing~b.png", "a.tmp.png", "noext", "Photo.JPG" })
            testing::write_file(dir / name, "x");
        fs::create_directories(dir / "inner");
        auto listed = list_folder_files(dir, std::nullopt, f.language);
        ASSERT_TRUE(listed) << listed.error();
        std::vector<std::string> names;
        for (const auto& entry : *listed)
            names.push_back(entry.file_name);
        EXPECT_EQ(names, (std::vector<std::string> { "a.tmp.png", "noext", "Photo.JPG", "shot2.png", "shot10.png" }));
        EXPECT_EQ((*listed)[1].stem, "noext");
        EXPECT_EQ((*listed)[1].ext, "");
        EXPECT_EQ((*listed)[2].ext, "JPG");
        EXPECT_TRUE((*listed)[2].is_image);
        EXPECT_FALSE((*listed)[1].is_image);
    }

    TEST(FolderFiles, SubfolderNames)
    {
        LibraryFixture f;
        testing::write_file(f.save_dir() / "sub" / "a.png", "x");
        auto spaced = list_folder_files(f.save_dir(), "  sub ", f.language);
        ASSERT_TRUE(spaced);
        EXPECT_EQ(spaced->size(), 1u);
        EXPECT_TRUE(list_folder_files(f.save_dir(), "missing", f.language)->empty());
        for (auto bad : { "a/b", "..", "a\\b" })
            EXPECT_EQ(list_folder_files(f.save_dir(), bad, f.language).error(), "The folder name is not valid") << bad;
        f.language.set_from_language("ja");
        EXPECT_EQ(list_folder_files(f.save_dir(), "..", f.language).error(), "フォルダ名が不正です");
    }

    TEST(FolderFiles, StatFilesKeepsOrderAndDropsWhatIsNoFile)
    {
        LibraryFixture f;
        testing::write_file(f.save_dir() / "b.png", "x");
        testing::write_file(f.save_dir() / "a.png", "x");
        testing::write_file(f.save_dir() / "Thumbs.db", "x");
        testing::write_file(f.save_dir() / "photo.TMP", "x");
        auto entries = stat_files({ (f.save_dir() / "b.png").string(), f.save_dir().string(),
            (f.save_dir() / "gone.png").string(), (f.save_dir() / "Thumbs.db").string(),
            (f.save_dir() / "photo.TMP").string(), (f.save_dir() / "a.png").string() });
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].file_name, "b.png");
        EXPECT_EQ(entries[1].file_name, "a.png");
    }

}
}
