#include "settings/settings_store.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::settings {
namespace {

    namespace fs = std::filesystem;
    using testing::read_file;
    using testing::ScratchHome;
    using testing::UnresolvableFolders;

    TEST(SettingsPath, LiesInTheLocalDataFolder)
    {
        ScratchHome home;
        EXPECT_EQ(settings_path(home.folders()).value(),
            home.home() / ".local/share/com.quenlow.orvane/settings.json");
        EXPECT_EQ(settings_path(UnresolvableFolders()).error(),
            "Failed to resolve app local data dir: no home folder");
        EXPECT_EQ(write_settings(UnresolvableFolders(), AppSettings()).error(),
            "Failed to resolve app local data dir: no home folder");
    }

    TEST(WriteSettings, WritesThePrettyTextOwnerOnlyWithoutLeavingATemporaryFile)
    {
        ScratchHome home;
        AppSettings record;
        record.vlc_http_password = "secret";
        ASSERT_TRUE(write_settings(home.folders(), record));
        EXPECT_EQ(read_file(home.settings_file()), *settings_to_pretty_json(record));
        EXPECT_FALSE(fs::exists(home.data_folder() / "settings.json.tmp"));

        // A file someone made readable for all is replaced by an owner-only one.
        fs::permissions(home.settings_file(), fs::perms(0644));
        ASSERT_TRUE(write_settings(home.folders(), record));
        struct stat info { };
        ASSERT_EQ(::stat(home.settings_file().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    TEST(WriteSettings, FailureLeavesTheFileAsItWas)
    {
        ScratchHome home;
        AppSettings first;
        ASSERT_TRUE(write_settings(home.folders(), first));
        AppSettings bad;
        bad.save_dir = "/\xff";
        EXPECT_EQ(write_settings(home.folders(), bad).error(), "path contains invalid UTF-8 characters");
        home.block_writes();
        AppSettings second;
        second.theme = "dark";
        EXPECT_FALSE(write_settings(home.folders(), second));
        EXPECT_EQ(read_file(home.settings_file()), *settings_to_pretty_json(first));
    }

    TEST(SettingsFixups, DecodedRecordsGetEachOneTimeFixOnce)
    {
        struct Case {
            const char* name;
            std::function<void(AppSettings&)> stored;
            std::function<void(AppSettings&)> loaded;
        };
        const Case cases[] = {
            { "segment 0", [](AppSettings& r) { r.video_segment_minutes = 0; },
                [](AppSettings& r) { r.video_segment_minutes = 10; } },
            { "segment 601", [](AppSettings& r) { r.video_segment_minutes = 601; },
                [](AppSettings& r) { r.video_segment_minutes = 600; } },
            { "segment 600", [](AppSettings& r) { r.video_segment_minutes = 600; }, nullptr },
            { "vault not hardened",
                [](AppSettings& r) {
                    r.vault_defaults_hardened = false;
                    r.vault_auto_lock_min = 0;
                    r.secret_clipboard_clear_sec = 30;
                },
                [](AppSettings& r) {
                    r.vault_auto_lock_min = 15;
                    r.secret_clipboard_clear_sec = 10;
                } },
            { "vault not hardened, own values",
                [](AppSettings& r) {
                    r.vault_defaults_hardened = false;
                    r.vault_auto_lock_min = 5;
                    r.secret_clipboard_clear_sec = 45;
                },
                [](AppSettings& r) {
                    r.vault_auto_lock_min = 5;
                    r.secret_clipboard_clear_sec = 45;
                } },
            { "vault hardened keeps 0 and 30",
                [](AppSettings& r) {
                    r.vault_auto_lock_min = 0;
                    r.secret_clipboard_clear_sec = 30;
                },
                nullptr },
            { "manual start not defaulted",
                [](AppSettings& r) {
                    r.video_manual_start = false;
                    r.video_manual_start_defaulted = false;
                },
                [](AppSettings& r) { r.video_manual_start = true; } },
            { "manual start defaulted keeps off", [](AppSettings& r) { r.video_manual_start = false; },
                nullptr },
            { "blank scroll hotkey",
                [](AppSettings& r) {
                    r.hotkeys.scroll = "  ";
                    r.hotkeys_scroll_backfilled = false;
                },
                [](AppSettings& r) { r.hotkeys.scroll = "Shift+PrintScreen"; } },
            { "ideographic space is blank",
                [](AppSettings& r) {
                    r.hotkeys.scroll = "\u3000\t";
                    r.hotkeys_scroll_backfilled = false;
                },
                [](AppSettings& r) { r.hotkeys.scroll = "Shift+PrintScreen"; } },
            { "own scroll hotkey keeps the marker false",
                [](AppSettings& r) {
                    r.hotkeys.scroll = "F8";
                    r.hotkeys_scroll_backfilled = false;
                },
                [](AppSettings& r) { r.hotkeys_scroll_backfilled = false; } },
            { "scroll already backfilled stays empty", [](AppSettings& r) { r.hotkeys.scroll = ""; },
                nullptr },
            { "recording hotkeys backfilled",
                [](AppSettings& r) {
                    r.hotkeys_video_backfilled = false;
                    r.hotkeys.video = "";
                    r.hotkeys.video_pause = " ";
                    r.hotkeys.video_mute = "F7";
                    r.hotkeys.video_full_screen = "";
                },
                [](AppSettings& r) {
                    r.hotkeys.video = "Ctrl+Alt+F9";
                    r.hotkeys.video_pause = "Ctrl+Alt+F10";
                    r.hotkeys.video_mute = "F7";
                } },
            { "recording marker set even when nothing is blank",
                [](AppSettings& r) { r.hotkeys_video_backfilled = false; }, nullptr },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AppSettings record;
            c.stored(record);
            AppSettings expected = record;
            // Every marker reads true afterwards, except a scroll marker whose
            // hotkey was not blank.
            expected.vault_defaults_hardened = true;
            expected.video_manual_start_defaulted = true;
            expected.hotkeys_video_backfilled = true;
            expected.hotkeys_scroll_backfilled = true;
            if (c.loaded)
                c.loaded(expected);
            normalize_decoded_settings(record);
            EXPECT_EQ(record, expected);
            normalize_decoded_settings(record);
            EXPECT_EQ(record, expected) << "a second pass changes nothing";
        }
    }

    TEST(SettingsState, ConcurrentSingleKeyWritersLoseNothingAndTheFileEndsWithTheLastRecord)
    {
        ScratchHome home;
        SettingsState state(home.folders(), AppSettings());
        constexpr int threads = 4;
        constexpr int writes = 25;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < writes; ++i) {
                    ASSERT_TRUE(state.update([&](AppSettings& r) {
                        ++r.elevated_hint_shown;
                        r.last_region = Region { std::uint32_t(t), std::uint32_t(i), 1, 1 };
                    }));
                }
            });
        }
        for (auto& writer : writers)
            writer.join();
        EXPECT_EQ(state.current().elevated_hint_shown, std::uint32_t(threads * writes));
        EXPECT_EQ(read_file(home.settings_file()), *settings_to_pretty_json(state.current()));
    }

    TEST(SettingsState, RefusedChangeWritesNothing)
    {
        ScratchHome home;
        SettingsState state(home.folders(), AppSettings());
        auto committed = state.commit([](AppSettings& next) -> std::expected<void, std::string> {
            next.theme = "dark";
            return std::unexpected(std::string("no"));
        });
        EXPECT_EQ(committed.error(), "no");
        EXPECT_EQ(state.current().theme, "auto");
        EXPECT_FALSE(fs::exists(home.settings_file()));
    }

    // The settings text with video_fps set to `fps` and a password long enough
    // that writing the file takes a while.
    std::string burst_text(std::uint32_t fps)
    {
        AppSettings record;
        record.language = "en";
        record.vlc_http_password = std::string(256 * 1024, 'p');
        record.video_fps = fps;
        return *settings_to_pretty_json(record);
    }

    TEST(SettingsFileCrash, KillDuringABurstOfSavesLeavesAWholeRecord)
    {
        const std::string marker = "\"video_fps\": ";
        for (int round = 0; round < 60; ++round) {
            ScratchHome home;
            fs::create_directories(home.data_folder());
            testing::write_file(home.settings_file(), burst_text(0));
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                AppSettings record;
                record.language = "en";
                record.vlc_http_password = std::string(256 * 1024, 'p');
                SettingsState state(home.folders(), record);
                for (std::uint32_t fps = 1;; ++fps)
                    (void)state.update([&](AppSettings& r) { r.video_fps = fps; });
            }
            ::usleep(2000 + round * 300);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));

            std::string text = read_file(home.settings_file());
            std::size_t at = text.find(marker);
            ASSERT_NE(at, std::string::npos) << "round " << round << ": " << text.size() << " bytes";
            std::uint32_t fps = std::stoul(text.substr(at + marker.size()));
            EXPECT_EQ(text, burst_text(fps)) << "round " << round;
        }
    }

}
}
