#include "settings/settings_store.h"
#include "app/log_support.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace orvane::settings {
namespace {

    namespace fs = std::filesystem;
    using testing::fixture;
    using testing::LocaleEnvironment;
    using testing::read_file;
    using testing::ScratchHome;

    class LoadSettings : public ::testing::Test {
    protected:
        void SetUp() override { setenv("LANG", "en_US.UTF-8", 1); }

        // Puts a fixture in place as settings.json.
        void install(const std::string& name)
        {
            fs::create_directories(m_home.data_folder());
            fs::copy_file(fixture("load/" + name), m_home.settings_file());
        }

        LocaleEnvironment m_locale;
        ScratchHome m_home;
    };

    // A record as a file of an older version loads: every key it lacks at its
    // default, the one-time fix-ups run and set their markers. The scroll marker
    // is set only by a backfill, so a file without it whose scroll hotkey is not
    // blank keeps it false.
    TEST_F(LoadSettings, FixturesLoadWithTheirOneTimeFixUps)
    {
        struct Case {
            const char* file;
            std::function<void(AppSettings&)> expected;
        };
        const Case cases[] = {
            { "segment_zero.json", [](AppSettings&) {} },
            { "segment_over.json", [](AppSettings& r) { r.video_segment_minutes = 600; } },
            { "vault_unhardened.json", [](AppSettings&) {} },
            { "vault_own_values.json", [](AppSettings& r) { r.secret_clipboard_clear_sec = 45; } },
            { "scroll_blank.json", [](AppSettings& r) { r.hotkeys_scroll_backfilled = true; } },
            { "scroll_own.json", [](AppSettings& r) { r.hotkeys.scroll = "F8"; } },
            { "video_hotkeys_blank.json", [](AppSettings& r) { r.hotkeys_scroll_backfilled = true; } },
            { "language_upper.json", [](AppSettings& r) { r.language = "EN"; } },
            { "trailing_space.json", [](AppSettings&) {} },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            ScratchHome home;
            fs::create_directories(home.data_folder());
            fs::copy_file(fixture(std::string("load/") + c.file), home.settings_file());
            AppSettings expected;
            expected.hotkeys_scroll_backfilled = false;
            c.expected(expected);
            EXPECT_EQ(load_settings(home.folders()).value(), expected);
            EXPECT_EQ(read_file(home.settings_file()), read_file(fixture(std::string("load/") + c.file)))
                << "a load never writes";
        }
    }

    TEST_F(LoadSettings, LanguageFlagIsEnglishOnlyForExactlyEn)
    {
        install("language_upper.json");
        SettingsState state(m_home.folders(), load_settings(m_home.folders()).value());
        EXPECT_FALSE(state.ui_language_flag().english());
        SettingsState defaults(m_home.folders(), AppSettings());
        EXPECT_TRUE(defaults.ui_language_flag().english());
    }

    TEST_F(LoadSettings, BadFilesFailWithTheReadersText)
    {
        struct Case {
            const char* file;
            const char* error;
        };
        const Case cases[] = {
            { "duplicate_key.json", "duplicate field `theme` at line 1 column 20" },
            { "trailing_text.json", "trailing characters at line 1 column 4" },
            { "not_utf8.json", "stream did not contain valid UTF-8" },
        };
        for (const Case& c : cases) {
            ScratchHome home;
            fs::create_directories(home.data_folder());
            fs::copy_file(fixture(std::string("load/") + c.file), home.settings_file());
            EXPECT_EQ(load_settings(home.folders()).error(), c.error) << c.file;
        }
        install("byte_order_mark.json");
        EXPECT_FALSE(load_settings(m_home.folders()));
    }

    TEST_F(LoadSettings, MissingFileGivesDefaultsAndWritesNothing)
    {
        EXPECT_EQ(load_settings(m_home.folders()).value(), AppSettings());
        EXPECT_FALSE(fs::exists(m_home.data_folder()));
        EXPECT_EQ(load_settings(testing::UnresolvableFolders()).error(),
            "Failed to resolve app local data dir: no home folder");
    }

    TEST_F(LoadSettings, StartKeepsAFileThatFailsToLoadAndRunsOnDefaults)
    {
        install("duplicate_key.json");
        orvane::testing::FakeClock clock; // 2023-11-14 22:13:20 UTC
        orvane::testing::ScratchLogs logs;
        StartupSettings start = load_settings_at_start(m_home.folders(), clock);

        EXPECT_FALSE(start.first_run);
        EXPECT_EQ(start.record, AppSettings());
        const fs::path aside = m_home.data_folder() / "settings.json.bad-20231114T221320Z";
        EXPECT_EQ(logs.stderr_text(),
            "[settings] settings.json could not be loaded (duplicate field `theme` at line 1 column 20); "
            "kept a copy as "
                + aside.string() + "; running on the defaults\n");
        EXPECT_EQ(read_file(aside), read_file(fixture("load/duplicate_key.json")));
        EXPECT_EQ(read_file(m_home.settings_file()), read_file(fixture("load/duplicate_key.json")));
        EXPECT_EQ(fs::status(aside).permissions(), fs::perms(0600));
    }

    TEST_F(LoadSettings, StartWithAFolderInTheFilesPlaceRunsOnDefaultsAndLeavesTheFolder)
    {
        fs::create_directories(m_home.settings_file() / "inside");
        orvane::testing::FakeClock clock;
        orvane::testing::ScratchLogs logs;
        StartupSettings start = load_settings_at_start(m_home.folders(), clock);

        EXPECT_FALSE(start.first_run);
        EXPECT_EQ(start.record, AppSettings());
        EXPECT_EQ(logs.stderr_text(),
            "[settings] settings.json could not be loaded (Is a directory); could not keep a copy: Is a directory; "
            "running on the defaults\n");
        EXPECT_TRUE(fs::is_directory(m_home.settings_file() / "inside"));
    }

    TEST_F(LoadSettings, FirstRunCreatesTheSaveFolderInPicturesAndWritesIt)
    {
        orvane::testing::FakeClock clock;
        orvane::testing::ScratchLogs logs;
        StartupSettings start = load_settings_at_start(m_home.folders(), clock);

        const fs::path folder = m_home.home() / "Pictures/Orvane";
        EXPECT_TRUE(start.first_run);
        EXPECT_EQ(start.record.save_dir, folder);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(read_file(m_home.settings_file()), *settings_to_pretty_json(start.record));
        EXPECT_EQ(logs.stderr_text(), "");

        // A later start is no first run and keeps the folder.
        StartupSettings again = load_settings_at_start(m_home.folders(), clock);
        EXPECT_FALSE(again.first_run);
        EXPECT_EQ(again.record.save_dir, folder);
    }

    TEST_F(LoadSettings, FirstRunGoesOnWhenTheDataFolderCannotBeWritten)
    {
        fs::create_directories(m_home.data_folder().parent_path());
        testing::write_file(m_home.data_folder(), "a file where the folder belongs");
        orvane::testing::FakeClock clock;
        orvane::testing::ScratchLogs logs;
        StartupSettings start = load_settings_at_start(m_home.folders(), clock);
        EXPECT_TRUE(start.first_run);
        EXPECT_EQ(start.record.save_dir, m_home.home() / "Pictures/Orvane");
        EXPECT_TRUE(logs.stderr_text().starts_with("[settings] first-run save_dir init failed: "))
            << logs.stderr_text();
    }

}
}
