#include "settings/settings_backup.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

    namespace fs = std::filesystem;
    using testing::fixture;
    using testing::LocaleEnvironment;
    using testing::read_file;
    using testing::RecordingEffects;
    using testing::ScratchHome;

    AppSettings unusual_record()
    {
        AppSettings record;
        record.language = "en";
        record.save_dir = "/home/u/写真";
        record.save_dir_2 = "";
        record.last_region = Region { 4294967295u, 1, 2, 3 };
        record.demo_live_input = true;
        record.video_min_free_mb = 18446744073709551615u;
        record.editor_macro_shortcuts = { { "z", "Ctrl+Z" }, { "A", "Alt+A" } };
        record.edge_launcher_outer = { { "ocr", {} } };
        record.hotkeys.video = "";
        record.vlc_http_password = "tab\there \"quoted\"";
        return record;
    }

    class SettingsBackup : public ::testing::Test {
    protected:
        void SetUp() override { setenv("LANG", "en_US.UTF-8", 1); }

        LocaleEnvironment m_locale;
        ScratchHome m_home;
        RecordingEffects m_effects;
    };

    TEST_F(SettingsBackup, ExportThenImportGivesTheSameRecord)
    {
        SettingsState source(m_home.folders(), unusual_record());
        ASSERT_TRUE(source.update([](AppSettings&) {}));
        const fs::path exported = m_home.home() / "backup.json";
        ASSERT_TRUE(export_settings(source, exported));
        EXPECT_EQ(read_file(exported), read_file(m_home.settings_file()));
        EXPECT_EQ(fs::status(exported).permissions(), fs::perms(0600));

        ScratchHome other;
        SettingsState target(other.folders(), AppSettings());
        auto reply = import_settings(target, m_effects, m_effects, exported);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(target.current(), unusual_record());
        EXPECT_EQ(*reply, unusual_record());
        EXPECT_EQ(read_file(other.settings_file()), read_file(exported));
        EXPECT_TRUE(m_effects.calls().back() == "register_all_hotkeys") << "an import is a whole save";
    }

    TEST_F(SettingsBackup, ImportOfAnEmptyObjectGivesTheDefaultsNotTheCurrentValues)
    {
        SettingsState state(m_home.folders(), unusual_record());
        const fs::path file = m_home.home() / "empty.json";
        testing::write_file(file, "{}");
        ASSERT_TRUE(import_settings(state, m_effects, m_effects, file));
        AppSettings defaults;
        // Only a backfill sets the scroll marker, and the default hotkey needs none.
        defaults.hotkeys_scroll_backfilled = false;
        EXPECT_EQ(state.current(), defaults);
    }

    TEST_F(SettingsBackup, ImportNormalisesLikeALoad)
    {
        SettingsState state(m_home.folders(), AppSettings());
        const fs::path file = m_home.home() / "old.json";
        testing::write_file(file,
            R"({"video_segment_minutes": 5000, "vault_defaults_hardened": false, "secret_clipboard_clear_sec": 30,
            "unknown_key": [1, {"deep": true}]})");
        auto reply = import_settings(state, m_effects, m_effects, file);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(state.current().video_segment_minutes, 600u);
        EXPECT_EQ(state.current().secret_clipboard_clear_sec, 10u);
        EXPECT_TRUE(state.current().vault_defaults_hardened);
        EXPECT_EQ(*reply, state.current());
    }

    TEST_F(SettingsBackup, BadFilesAreRefusedAndChangeNothing)
    {
        SettingsState state(m_home.folders(), unusual_record());
        ASSERT_TRUE(state.update([](AppSettings&) {}));
        const std::string file_before = read_file(m_home.settings_file());
        struct Case {
            fs::path file;
            std::string error;
        };
        const Case cases[] = {
            { fixture("load/duplicate_key.json"),
                "Not a valid settings file: duplicate field `theme` at line 1 column 20" },
            { fixture("load/trailing_text.json"),
                "Not a valid settings file: trailing characters at line 1 column 4" },
            { fixture("load/not_utf8.json"), "Cannot read the file: stream did not contain valid UTF-8" },
            { m_home.home() / "missing.json", "Cannot read the file: No such file or directory" },
            { m_home.home(), "Cannot read the file: Is a directory" },
        };
        for (const Case& c : cases) {
            EXPECT_EQ(import_settings(state, m_effects, m_effects, c.file).error(), c.error) << c.file;
        }
        EXPECT_EQ(state.current(), unusual_record());
        EXPECT_EQ(read_file(m_home.settings_file()), file_before);
        EXPECT_TRUE(m_effects.calls().empty());
    }

    TEST_F(SettingsBackup, ImportMessagesAreJapaneseUnlessTheLanguageIsEnglish)
    {
        AppSettings record;
        record.language = "ja";
        SettingsState state(m_home.folders(), record);
        EXPECT_EQ(import_settings(state, m_effects, m_effects, fixture("load/duplicate_key.json")).error(),
            "設定ファイルとして解釈できません: duplicate field `theme` at line 1 column 20");
        EXPECT_EQ(import_settings(state, m_effects, m_effects, fixture("load/not_utf8.json")).error(),
            "読み込めません: stream did not contain valid UTF-8");
    }

    TEST_F(SettingsBackup, ExportIntoAMissingFolderCreatesNothing)
    {
        SettingsState state(m_home.folders(), AppSettings());
        const fs::path folder = m_home.home() / "missing";
        auto exported = export_settings(state, folder / "settings.json");
        EXPECT_EQ(exported.error(), (folder / "settings.json").string() + ": No such file or directory");
        EXPECT_FALSE(fs::exists(folder));

        AppSettings bad;
        bad.save_dir = "/\xff";
        SettingsState bad_state(m_home.folders(), bad);
        EXPECT_EQ(export_settings(bad_state, m_home.home() / "x.json").error(),
            "path contains invalid UTF-8 characters");
        EXPECT_FALSE(fs::exists(m_home.home() / "x.json"));
    }

}
}
