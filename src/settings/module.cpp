#include "settings/module.h"

#include "base/threads.h"

#include "commands/owner_3.generated.h"
#include "library/face.h"
#include "settings/legacy_move.h"
#include "settings/macro_shortcuts.h"
#include "settings/save_slots.h"
#include "settings/settings_backup.h"
#include "settings/settings_commands.h"
#include "settings/settings_decode.h"
#include "settings/settings_store.h"
#include "settings/theme_broadcast.h"

#include "base/logs.h"

#include <fmt/format.h>


namespace orvane::settings {

namespace {

    using commands::Result;
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;

    SettingsState* settings_of(const commands::AppHandle& app)
    {
        return app.states ? app.states->get<SettingsState>() : nullptr;
    }

    void fill_bodies(commands::ModuleFill& fill, const SettingsEffects& effects, EventSink& events)
    {
        ORVANE_BODY(fill, get_settings)
            = [](commands::GetSettingsArgs&& args) -> Result<AppSettings> { return args.state.current(); };
        ORVANE_BODY(fill, save_settings) = [&](commands::SaveSettingsArgs&& args) {
            return save_settings_from_view(args.state, effects, events, std::move(args.settings));
        };
        // A backup is read only from what the user handed over (or a file of
        // the library) and written only where a save dialog chose: never at a
        // path a page made up.
        ORVANE_BODY(fill, import_settings) = [&](commands::ImportSettingsArgs&& args) -> Result<AppSettings> {
            if (auto admitted = library::admit_page_path(args.app, args.path, args.token); !admitted)
                return std::unexpected(std::move(admitted.error()));
            return import_settings(args.state, effects, events, args.path);
        };
        ORVANE_BODY(fill, export_settings) = [](commands::ExportSettingsArgs&& args) -> Result<void> {
            if (auto admitted = library::admit_save_target(args.app, args.path, args.token); !admitted)
                return std::unexpected(std::move(admitted.error()));
            return export_settings(args.state, args.path);
        };
        ORVANE_BODY(fill, set_save_slot) = [&](commands::SetSaveSlotArgs&& args) {
            return set_save_slot(args.state, effects, events, args.slot);
        };
        ORVANE_BODY(fill, cycle_save_slot) = [&](commands::CycleSaveSlotArgs&& args) {
            return cycle_save_slot(args.state, effects, events);
        };
        ORVANE_BODY(fill, default_hotkeys) = []() -> Result<Hotkeys> { return hotkeys_default(); };
        ORVANE_BODY(fill, app_theme) = [](commands::AppThemeArgs&& args) -> Result<std::string> {
            auto* state = settings_of(args.app);
            if (!state)
                return std::unexpected(std::string("state not managed"));
            return app_theme(*state);
        };
        ORVANE_BODY(fill, get_editor_macro_shortcuts)
            = [](commands::GetEditorMacroShortcutsArgs&& args) -> Result<TextMap> {
            return get_editor_macro_shortcuts(args.state);
        };
        ORVANE_BODY(fill, set_editor_macro_shortcuts) = [](commands::SetEditorMacroShortcutsArgs&& args) {
            return set_editor_macro_shortcuts(args.state, std::move(args.shortcuts));
        };
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    fill_bodies(fill, in.effects, in.events);

    auto at_start = std::make_shared<SettingsAtStart>();
    fill.state(at_start);
    fill.startup_step("migrate_legacy_app_data", [&folders = in.folders]() -> Outcome {
        migrate_legacy_app_data(folders);
        return StepOutcome::go_on;
    });
    fill.startup_step("load_settings", [&folders = in.folders, &clock = in.clock, at_start]() -> Outcome {
        // Decides the first run and writes the first save folder.
        auto loaded = load_settings_at_start(folders, clock);
        at_start->first_run = loaded.first_run;
        at_start->loaded = std::move(loaded.record);
        return StepOutcome::go_on;
    });
    fill.startup_step("manage_settings",
        [&folders = in.folders, &states = in.states, at_start, credentials = in.credentials]() -> Outcome {
            auto record = at_start->loaded ? std::move(*at_start->loaded) : AppSettings {};
            at_start->loaded.reset();
            at_start->capture_dock = record.capture_dock;
            auto state = std::make_shared<SettingsState>(folders, std::move(record), credentials);
            states.manage(state);
            // A password an older version wrote into settings.json leaves it. The secret
            // store can block on a keyring prompt, so the move runs beside the start.
            base::spawn_named("ov-settings-secrets", [state] {
                auto moved = state->move_secrets_out();
                if (moved.moved)
                    base::stderr_line("[settings] moved a password from settings.json into the secret store\n");
                for (const auto& failure : moved.failures)
                    base::stderr_line(fmt::format("[settings] a password stays in settings.json: {}\n", failure));
            });
            return StepOutcome::go_on;
        });
    fill.startup_step("broadcast_theme_and_edge_config",
        [&states = in.states, &effects = in.effects, &events = in.events]() -> Outcome {
            if (auto* settings = states.get<SettingsState>())
                broadcast_theme_and_edge_config(*settings, effects, events);
            return StepOutcome::go_on;
        });
}

commands::ModuleRow module_row()
{
    return { "settings", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                fill_module(fill,
                    { .folders = *c.platform.folders,
                        .clock = *c.platform.clock,
                        .states = c.states,
                        .effects = c.effects,
                        .events = c.events,
                        .credentials = commands::credential_store(c) });
            } };
}

}
