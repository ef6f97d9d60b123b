// The main window's commands that need no window: the one-shot start-up
// notice, the save folder set from outside the settings view (refused with
// the reason when it cannot hold captures), and start at sign-in over the
// real entry files.

#include "windowing/main_commands.h"

#include "platform/fakes.h"
#include "settings/settings_store.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvane;
using namespace orvane::windowing;

namespace {

TEST(StartupNotice, IsTakenOnce)
{
    StartupNotice notice;
    EXPECT_EQ(notice.take(), std::nullopt);
    notice.set("Print Screen now opens Orvane");
    EXPECT_EQ(notice.take(), "Print Screen now opens Orvane");
    EXPECT_EQ(notice.take(), std::nullopt);
}

TEST(SetSaveDir, AcceptsOnlyAnAbsoluteWritableFolderAndSaysWhy)
{
    settings::testing::ScratchHome home;
    auto file = home.home() / "a-file.png";
    std::ofstream(file) << "x";
    std::filesystem::create_directory_symlink("/etc", home.home() / "to-etc");
    std::string const system = "A folder of the system cannot be the save folder";
    struct Case {
        std::filesystem::path path;
        std::optional<std::string> english;
    };
    const Case cases[] = {
        { home.home(), std::nullopt },
        { "relative/folder", "The save folder must be an absolute path" },
        { "", "The save folder must be an absolute path" },
        { home.home() / "missing", "The save folder does not exist" },
        { file, "The save folder is not a folder" },
        // The system's own folders, and what leads into them, whoever runs this.
        { "/etc", system },
        { "/", system },
        { "/usr/share", system },
        { "/var/lib", system },
        { "/proc", system },
        { "/etc/missing", system },
        { home.home() / "to-etc", system },
        { home.home() / "to-etc" / "..", system }, // the link first, then its parent: "/"
        { "/var/tmp", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(save_dir_refusal(c.path, true), c.english) << c.path;
    EXPECT_EQ(save_dir_refusal("relative", false), "保存フォルダは絶対パスで指定してください");
    // The probe leaves nothing behind.
    for (const auto& entry : std::filesystem::directory_iterator(home.home()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".orvane-write-test")) << entry.path();
}

TEST(SetSaveDir, StoresTheFolderOrChangesNothing)
{
    settings::testing::ScratchHome home;
    settings::AppSettings japanese;
    japanese.language = "ja";
    settings::SettingsState state(home.folders(), japanese);
    auto folder = home.home() / "shots";
    std::filesystem::create_directories(folder);

    auto refused = set_save_dir(state, (home.home() / "nope").string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "保存フォルダが見つかりません");
    EXPECT_EQ(state.current().save_dir, std::nullopt);

    ASSERT_TRUE(set_save_dir(state, folder.string()));
    EXPECT_EQ(state.current().save_dir, folder);
    auto saved = settings::load_settings(home.folders());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->save_dir, folder);

    home.block_writes();
    auto other = home.home() / "other";
    std::filesystem::create_directories(other);
    EXPECT_FALSE(set_save_dir(state, other.string()));
    EXPECT_EQ(state.current().save_dir, folder);
}

TEST(Autostart, SwitchesBothEntriesAndIsIdempotent)
{
    orvane::testing::ScratchFolder config;
    auto entries = platform::make_linux_start_entries(config.path());
    // A path with a blank stays whole.
    std::filesystem::path executable = "/opt/My Tools/orvane";
    std::vector<std::string> lines;
    auto log = [&](std::string_view line) { lines.emplace_back(line); };

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(set_autostart(*entries, executable, true, log));
        EXPECT_TRUE(autostart_on(*entries));
        auto run = entries->read_run_entry();
        ASSERT_TRUE(run);
        EXPECT_NE(run->find("My Tools"), std::string::npos) << *run;
    }
    ASSERT_TRUE(set_autostart(*entries, executable, false, log));
    EXPECT_FALSE(autostart_on(*entries));
    EXPECT_TRUE(set_autostart(*entries, executable, false, log)) << "disabling twice";

    // Without a known executable enabling fails with its reason; disabling still works.
    std::expected<std::filesystem::path, std::string> unknown = std::unexpected(std::string("no /proc/self/exe"));
    EXPECT_EQ(set_autostart(*entries, unknown, true, log).error(), "no /proc/self/exe");
    EXPECT_TRUE(set_autostart(*entries, unknown, false, log));
}

}
