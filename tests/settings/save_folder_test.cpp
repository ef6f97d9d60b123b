#include "settings/save_folder.h"

#include "files.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    // A home with a save folder in it, and the folders of that home.
    struct SaveFolderFixture {
        SaveFolderFixture() { fs::create_directories(save_dir()); }

        orvane::testing::ScratchPlatform scratch;

        const platform::Folders& folders() { return *scratch.platform().folders; }
        fs::path home() const { return scratch.root() / "home"; }
        fs::path save_dir() const { return home() / "Captures"; }
        fs::path local_data() { return *folders().local_data(); }
    };

    TEST(SaveFolder, SlotsFallBackToTheMainFolderNeverToTheOtherSlot)
    {
        SaveFolderFixture f;
        auto captures = f.local_data() / "captures";
        struct Case {
            std::optional<fs::path> main, second, third;
            std::uint32_t slot;
            fs::path expected;
        };
        std::vector<Case> cases = {
            { "/m", std::nullopt, "/c", 2, "/m" },
            { "/m", fs::path(""), "/c", 2, "/m" },
            { "/m", std::nullopt, "/c", 3, "/c" },
            { "/m", "/b", "/c", 2, "/b" },
            { "/m", "/b", "/c", 7, "/m" },
            { std::nullopt, "/b", std::nullopt, 3, captures },
            { fs::path(""), std::nullopt, std::nullopt, 1, captures },
        };
        for (const auto& c : cases) {
            SaveFolderFields fields { c.main, c.second, c.third, c.slot };
            EXPECT_EQ(*active_save_dir(fields, f.folders()), c.expected) << "slot " << c.slot;
        }
        EXPECT_FALSE(fs::exists(captures)); // resolving creates nothing
        EXPECT_EQ(*primary_save_dir({ "/m", "/b", "/c", 2 }, f.folders()), fs::path("/m"));
    }

    TEST(SaveFolder, FileKindsByExtensionInAnyCase)
    {
        struct Case {
            const char* name;
            bool image, video;
        };
        for (auto c : std::vector<Case> { { "a.PNG", true, false }, { "a.WebM", false, true }, { "a.tif", false, false },
                 { "a.tiff", true, false }, { "a.jpeg.txt", false, false }, { "noext", false, false },
                 { ".png", false, false }, { "x.jxl", true, false }, { "clip.mkv", false, true } }) {
            EXPECT_EQ(is_image_path(c.name), c.image) << c.name;
            EXPECT_EQ(is_video_path(c.name), c.video) << c.name;
        }
    }

    TEST(SaveFolder, SubfolderNamesAdmitOneTrimmedName)
    {
        struct Case {
            std::optional<std::string> input;
            std::optional<std::string> expected;
        };
        for (const auto& c : std::vector<Case> { { std::nullopt, std::nullopt }, { "  shots \t", "shots" },
                 { "\u3000shots\u3000", "shots" }, { ".git", std::nullopt }, { "..", std::nullopt },
                 { "a/b", std::nullopt }, { "a\\b", std::nullopt }, { "a..b", std::nullopt }, { "   ", std::nullopt },
                 { "", std::nullopt }, { std::string("a\0b", 3), std::nullopt }, { "a\x1b[0mb", std::nullopt },
                 { "shots\x7f", std::nullopt } })
            EXPECT_EQ(sanitize_subdir(c.input), c.expected) << c.input.value_or("(none)");
    }

    TEST(SaveFolder, LiesWithinFollowsLinks)
    {
        SaveFolderFixture f;
        auto outside = f.home() / "outside";
        fs::create_directories(outside);
        orvane::testing::write_file(outside / "secret.png", "x");
        fs::create_directory_symlink(outside, f.save_dir() / "link");
        fs::create_directories(f.save_dir() / "sub");
        orvane::testing::write_file(f.save_dir() / "sub" / "in.png", "x");
        EXPECT_TRUE(lies_within(f.save_dir() / "sub" / "in.png", f.save_dir()));
        EXPECT_TRUE(lies_within(f.save_dir() / "sub" / ".." / "sub" / "in.png", f.save_dir()));
        EXPECT_FALSE(lies_within(f.save_dir() / "link" / "secret.png", f.save_dir()));
        EXPECT_FALSE(lies_within(f.save_dir() / ".." / "outside" / "secret.png", f.save_dir()));
        EXPECT_FALSE(lies_within(f.home() / "CapturesX" / "a.png", f.save_dir()));
    }

    // The system's own folders never hold the library, whatever a link or a
    // settings file says; any other folder may.
    TEST(SaveFolder, SystemFoldersAndWhatLeadsIntoThem)
    {
        SaveFolderFixture f;
        fs::create_directory_symlink("/usr/share", f.home() / "to-usr");
        fs::create_directory_symlink("/var/tmp", f.home() / "to-var-tmp");
        struct Case {
            fs::path folder;
            bool system;
        };
        const Case cases[] = {
            { "/", true }, { "/etc", true }, { "/etc/ssh", true }, { "/usr", true }, { "/usr/local/share", true },
            { "/bin", true }, { "/sbin", true }, { "/lib", true }, { "/lib64", true }, { "/lib/x86_64-linux-gnu", true },
            { "/boot", true }, { "/dev", true }, { "/dev/shm", true }, { "/proc", true }, { "/sys", true }, { "/run", true },
            { "/run/user/1000", true }, { "/var", true }, { "/var/lib", true }, { "/var/log/x", true },
            { "/var/tmp", false }, { "/var/tmp/shots", false }, { "/etc/../var/tmp", false },
            { f.home() / "to-usr", true }, { f.home() / "to-usr" / "not-yet", true }, { f.home() / "to-var-tmp", false },
            { f.home(), false }, { f.save_dir(), false }, { "/media/disk2/shots", false }, { "/mnt/share", false },
            { "/tmp/x", false }, { "/etcetera", false }, { "/variable", false }, { "relative", false },
        };
        for (const auto& c : cases)
            EXPECT_EQ(is_system_folder(c.folder), c.system) << c.folder;
    }

}
}
