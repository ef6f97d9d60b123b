#include "app/app_effects.h"
#include "app/startup.h"
#include "library/face.h"
#include "settings/module.h"
#include "commands/harness.h"
#include "settings/settings_support.h"
#include "shell/handed_paths.h"

#include <gtest/gtest.h>
#include <fstream>
#include <latch>
#include <nlohmann/json.hpp>

namespace orvane::app {
namespace {

    using commands::testing::Harness;
    using settings::AppSettings;
    using settings::SettingsState;
    using settings::testing::read_file;
    using settings::testing::RecordingEffects;
    using settings::testing::ScratchHome;

    // The settings family as the pages reach it: the dispatcher with the
    // family's bodies and record decoder, over a settings state of its own.
    struct SettingsCalls {
        // `library_checks` off leaves the library's checks of a backup's
        // paths unfilled.
        explicit SettingsCalls(AppSettings record = {}, bool with_library_checks = true)
            : library_checks(with_library_checks)
            , state(std::make_shared<SettingsState>(home.folders(), std::move(record)))
        {
            harness.states.manage(state);
            harness.states.manage(std::shared_ptr<shell::HandedPaths>(std::shared_ptr<void>(), &handed));
        }

        // The settings module's bodies over a registry of their own, with the
        // library's checks of a backup's paths as the library's module fills
        // them (no library is managed here).
        commands::Bodies bodies(RecordingEffects& effects)
        {
            commands::Bodies bodies;
            commands::ModuleFill fill(bodies, { .startup_steps = startup_step_names(), .states = &module_states });
            fill.begin("settings", settings::module_owner);
            settings::fill_module(fill,
                { .folders = home.folders(), .clock = clock, .states = module_states, .effects = effects, .events = effects });
            EXPECT_TRUE(fill.result()) << fill.result().error();
            auto* backup_paths = module_states.get<settings::BackupPathSeams>();
            EXPECT_NE(backup_paths, nullptr);
            if (backup_paths && library_checks) {
                backup_paths->admit_read = [](const commands::AppHandle& app, const std::string& path,
                                               const std::optional<std::string>& token) {
                    return library::admit_page_path(app, path, token);
                };
                backup_paths->admit_write = [](const commands::AppHandle& app, const std::string& path,
                                                const std::optional<std::string>& token) {
                    return library::admit_save_target(app, path, token);
                };
            }
            return bodies;
        }

        ScratchHome home;
        shell::HandedPaths handed;
        testing::FakeClock clock;
        commands::StateRegistry module_states;
        RecordingEffects effects;
        bool library_checks = true;
        std::shared_ptr<SettingsState> state;
        Harness harness { bodies(effects) };
    };

    TEST(SettingsBodies, SaveFromThePageWritesTheFileAndGetAnswersTheRecord)
    {
        AppSettings start;
        start.last_region = settings::Region { 5, 6, 70, 80 };
        SettingsCalls calls(start);

        // An older record from the view: unknown keys are dropped, missing
        // ones take their defaults, the back end's last region stays.
        EXPECT_EQ(calls.harness.call(
                      "save_settings", R"({"settings":{"theme":"dark","no_such_key":1,"last_region":null}})"),
            "null");
        EXPECT_EQ(calls.state->current().theme, "dark");
        EXPECT_EQ(calls.state->current().last_region, start.last_region);
        EXPECT_EQ(read_file(calls.home.settings_file()),
            *settings::settings_to_pretty_json(calls.state->current()));

        auto answered = nlohmann::ordered_json::parse(calls.harness.call("get_settings"));
        EXPECT_EQ(answered.dump(), *settings::settings_to_json(calls.state->current()));
        EXPECT_EQ(calls.harness.call("app_theme"), R"("dark")");
    }

    TEST(SettingsBodies, RefusedOrFailedSavesChangeNothing)
    {
        SettingsCalls calls;
        auto before = calls.state->current();

        EXPECT_EQ(calls.harness.error("save_settings", R"({"settings":{"theme":5}})"),
            "invalid args `settings` for command `save_settings`: invalid type: integer `5`, expected a "
            "string");
        EXPECT_FALSE(std::filesystem::exists(calls.home.settings_file()));

        // A save folder moved into the system's own folders, whoever runs this.
        for (const char* field : { "save_dir", "save_dir_2", "save_dir_3" }) {
            nlohmann::json settings = { { "theme", "dark" }, { field, "/etc" } };
            EXPECT_EQ(calls.harness.error("save_settings", nlohmann::json { { "settings", settings } }.dump()),
                "A folder of the system cannot be the save folder")
                << field;
        }
        EXPECT_FALSE(std::filesystem::exists(calls.home.settings_file()));
        // One a settings file already named is kept as it is by a save of anything else.
        AppSettings kept;
        kept.save_dir = "/etc";
        SettingsCalls earlier(kept);
        EXPECT_EQ(earlier.harness.call("save_settings", R"({"settings":{"theme":"dark","save_dir":"/etc"}})"), "null");

        calls.home.block_writes();
        EXPECT_FALSE(calls.harness.error("save_settings", R"({"settings":{"theme":"dark"}})").empty());
        EXPECT_EQ(calls.state->current(), before);
        EXPECT_TRUE(calls.effects.calls().empty());
    }

    TEST(SettingsBodies, SlotsAnswerTheNewSlotOrTheStoreText)
    {
        AppSettings record;
        record.language = "ja";
        record.save_dir_3 = "/tmp/third";
        SettingsCalls calls(record);

        EXPECT_EQ(calls.harness.error("set_save_slot", R"({"slot":2})"),
            "保存先2が未設定です。設定画面の「保存先2」で登録してください");
        EXPECT_EQ(calls.harness.call("cycle_save_slot"), "3");
        EXPECT_EQ(calls.state->current().save_slot, 3u);
        auto effects = calls.effects.calls();
        EXPECT_NE(std::find(effects.begin(), effects.end(), "emit save-slot-changed 3"), effects.end());
        EXPECT_EQ(effects.back(), "show_notification(保存先を切り替えました, 保存先3)");
        EXPECT_EQ(calls.harness.call("set_save_slot", R"({"slot":1})"), "1");
    }

    // The path and the token a file dialog handed over, as a page sends them back.
    std::string path_args(const std::filesystem::path& path, const std::string& token = {})
    {
        nlohmann::json args = { { "path", path.string() } };
        if (!token.empty())
            args["token"] = token;
        return args.dump();
    }

    TEST(SettingsBodies, ExportThenImportGivesTheSameRecord)
    {
        AppSettings record;
        record.theme = "light";
        record.language = "en";
        record.editor_macro_shortcuts = { { "m1", "Ctrl+1" } };
        SettingsCalls calls(record);
        auto file = calls.home.home() / "exported settings.json";
        auto saved = calls.handed.grant_save_target(file.string());

        EXPECT_EQ(calls.harness.call("export_settings", path_args(file, saved)), "null");
        EXPECT_EQ(
            calls.harness.call("set_editor_macro_shortcuts", R"({"shortcuts":{"m2":"Alt+2"}})"), "null");
        EXPECT_EQ(calls.harness.call("get_editor_macro_shortcuts"), R"({"m2":"Alt+2"})");

        auto opened = calls.handed.grant(std::vector<std::string> { file.string() });
        auto imported = calls.harness.call("import_settings", path_args(file, opened));
        EXPECT_EQ(nlohmann::ordered_json::parse(imported).dump(), *settings::settings_to_json(record));
        EXPECT_EQ(calls.harness.call("get_editor_macro_shortcuts"), R"({"m1":"Ctrl+1"})");

        auto missing = calls.home.home() / "missing.json";
        auto chosen = calls.handed.grant(std::vector<std::string> { missing.string() });
        EXPECT_TRUE(calls.harness.error("import_settings", path_args(missing, chosen)).starts_with("Cannot read the file: "));
    }

    TEST(SettingsBodies, ABackupGoesOnlyWhereTheUserPointedADialog)
    {
        AppSettings record;
        record.language = "en";
        record.theme = "rose";
        SettingsCalls calls(record);
        auto const rc = calls.home.home() / ".bashrc";
        std::ofstream(rc) << "alias ls='ls -l'\n";
        auto const other = calls.home.home() / "other.json";
        auto const for_other = calls.handed.grant_save_target(other.string());
        // Opened is not written: an open dialog's choice is read, never replaced.
        auto const opened = calls.handed.grant(std::vector<std::string> { rc.string() });

        // Named by a page alone, or under another file's token: refused, the file untouched.
        for (const auto& token : { std::string(), for_other, opened, std::string("0123456789abcdef0123456789abcdef") }) {
            SCOPED_TRACE(token);
            EXPECT_EQ(calls.harness.error("export_settings", path_args(rc, token)),
                "The file can be saved only where the save dialog chose");
            if (token == opened)
                continue;
            // No library is managed here: what was not handed over is refused
            // as before the library is.
            EXPECT_EQ(calls.harness.error("import_settings", path_args(rc, token)), "library not ready");
        }
        EXPECT_EQ(read_file(rc), "alias ls='ls -l'\n");
        EXPECT_EQ(calls.state->current().theme, "rose");
        EXPECT_FALSE(std::filesystem::exists(other));
    }

    // Before the library fills its checks, a backup is neither read nor
    // written, even at a path the user handed over.
    TEST(SettingsBodies, WithoutTheLibrarysChecksABackupIsRefused)
    {
        SettingsCalls calls({}, false);
        auto const file = calls.home.home() / "backup.json";
        auto const saved = calls.handed.grant_save_target(file.string());
        EXPECT_EQ(calls.harness.error("export_settings", path_args(file, saved)), "library not ready");
        EXPECT_FALSE(std::filesystem::exists(file));
        std::ofstream(file) << *settings::settings_to_pretty_json(calls.state->current());
        auto const opened = calls.handed.grant(std::vector<std::string> { file.string() });
        EXPECT_EQ(calls.harness.error("import_settings", path_args(file, opened)), "library not ready");
    }

    TEST(SettingsBodies, DefaultHotkeysIgnoreTheRecord)
    {
        AppSettings record;
        record.hotkeys.region = "F1";
        SettingsCalls calls(record);
        EXPECT_EQ(
            calls.harness.call("default_hotkeys"), settings::hotkeys_to_json(settings::hotkeys_default()));
    }

    // A notification server that answers only when the test lets it.
    class HeldNotifications final : public platform::Notifications {
    public:
        std::expected<std::uint32_t, std::string> notify(
            const platform::Notification& note, std::chrono::milliseconds) override
        {
            release.wait();
            std::lock_guard lock(mutex);
            shown.push_back(note.title + "|" + note.body);
            return 1;
        }
        std::expected<void, std::string> close(std::uint32_t) override { return {}; }

        std::latch release { 1 };
        std::mutex mutex;
        std::vector<std::string> shown;
    };

    TEST(AppEffects, NotificationsDoNotHoldTheCaller)
    {
        HeldNotifications notifications;
        {
            AppEffects effects({
                .emit = {},
                .notifications = &notifications,
            });
            effects.show_notification("Switched save folder", "Save folder 2");
            // Returned while the server still holds the notification.
            EXPECT_TRUE(notifications.shown.empty());
            notifications.release.count_down();
        } // the effects wait for it before they go
        EXPECT_EQ(notifications.shown, (std::vector<std::string> { "Switched save folder|Save folder 2" }));
    }

}
}
