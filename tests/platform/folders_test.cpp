#include "platform/fakes.h"
#include "platform/folders.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform {
namespace {

    using orvane::testing::FakeEnvironment;
    using orvane::testing::ScratchFolder;
    namespace fs = std::filesystem;

    constexpr std::string_view identifier = "com.example.test";

    TEST(Folders, DataFoldersFollowXdgVariablesAndFallBackToHome)
    {
        struct Case {
            const char* name;
            FakeEnvironment environment;
            fs::path local;
            fs::path roaming;
        };
        Case cases[] = {
            { "xdg set", { { "HOME", "/h" }, { "XDG_DATA_HOME", "/d" }, { "XDG_CONFIG_HOME", "/c" } },
                "/d/com.example.test", "/c/com.example.test" },
            { "xdg unset", { { "HOME", "/h" } }, "/h/.local/share/com.example.test",
                "/h/.config/com.example.test" },
            // Relative and empty values are ignored by the base directory rules.
            { "xdg relative or empty",
                { { "HOME", "/h" }, { "XDG_DATA_HOME", "rel" }, { "XDG_CONFIG_HOME", "" } },
                "/h/.local/share/com.example.test", "/h/.config/com.example.test" },
        };
        for (auto& c : cases) {
            auto folders = make_linux_folders(c.environment, std::string(identifier));
            EXPECT_EQ(folders->local_data().value(), c.local) << c.name;
            EXPECT_EQ(folders->roaming_data().value(), c.roaming) << c.name;
        }
    }

    TEST(Folders, PicturesComeFromUserDirsFileOrDefault)
    {
        ScratchFolder home;
        FakeEnvironment environment { { "HOME", home.path().string() } };
        auto folders = make_linux_folders(environment, std::string(identifier));
        EXPECT_EQ(folders->pictures().value(), home.path() / "Pictures");

        fs::create_directories(home.path() / ".config");
        struct Case {
            const char* line;
            fs::path expected;
        };
        Case cases[] = {
            { "XDG_PICTURES_DIR=\"$HOME/Bilder\"", home.path() / "Bilder" },
            { "XDG_PICTURES_DIR=\"/srv/pics\"", "/srv/pics" },
            { "XDG_PICTURES_DIR=\"$HOME/My\\\"Pics\"", home.path() / "My\"Pics" },
            { "XDG_PICTURES_DIR=Pictures", home.path() / "Pictures" },
            { "# XDG_PICTURES_DIR=\"/commented\"", home.path() / "Pictures" },
        };
        for (auto& c : cases) {
            std::ofstream(home.path() / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                                  << c.line << "\n";
            EXPECT_EQ(folders->pictures().value(), c.expected) << c.line;
        }
    }

    TEST(Folders, TemporaryFolderIsPrivateAndOurs)
    {
        ScratchFolder tmp;
        FakeEnvironment environment { { "HOME", "/h" }, { "TMPDIR", tmp.path().string() } };
        auto folders = make_linux_folders(environment, std::string(identifier));
        auto expected = tmp.path() / ("orvane-" + std::to_string(::geteuid()));

        ASSERT_EQ(folders->temporary().value(), expected);
        struct stat info { };
        ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // An existing folder of ours that is too open is tightened.
        ::chmod(expected.c_str(), 0777);
        ASSERT_TRUE(folders->temporary().has_value());
        ::lstat(expected.c_str(), &info);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // A link planted in its place is refused, not followed.
        fs::remove(expected);
        fs::create_directory(tmp.path() / "elsewhere");
        fs::create_directory_symlink(tmp.path() / "elsewhere", expected);
        auto refused = folders->temporary();
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().find(expected.string()), std::string::npos);

        // Someone else's folder under our name is refused (needs root to set up).
        if (::geteuid() == 0) {
            fs::remove(expected);
            fs::create_directory(expected);
            ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
            EXPECT_FALSE(folders->temporary().has_value());
        }
    }

    TEST(Folders, ExecutableIsThisProcess)
    {
        FakeEnvironment environment { { "HOME", "/h" } };
        auto exe = make_linux_folders(environment, std::string(identifier))->executable();
        ASSERT_TRUE(exe.has_value());
        EXPECT_EQ(exe->filename(), "platform_tests");
    }

    TEST(Folders, ScratchPlatformKeepsEveryFolderInside)
    {
        orvane::testing::ScratchPlatform scratch;
        auto& folders = *scratch.platform().folders;
        for (auto folder :
            { folders.local_data(), folders.roaming_data(), folders.temporary(), folders.pictures() }) {
            ASSERT_TRUE(folder.has_value());
            EXPECT_TRUE(folder->string().starts_with(scratch.root().string())) << folder->string();
        }
        EXPECT_EQ(folders.local_data()->filename(), "com.quenlow.orvane");
    }

}
}
