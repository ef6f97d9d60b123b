#include "settings/module.h"

#include "settings/legacy_move.h"
#include "settings/macro_shortcuts.h"
#include "settings/save_slots.h"
#include "settings/settings_backup.h"
#include "settings/settings_commands.h"
#include "settings/settings_decode.h"
#include "settings/settings_store.h"
#include "settings/theme_broadcast.h"

#include <iostream>

namespace orvane::settings {

namespace {

    using commands::Json;
    using commands::Result;
    using commands::StepOutcome;
    using Outcome = std::expected<StepOutcome, std::string>;

    // The store writes its records as JSON text; the reply carries them as
    // values, in the same key order.
    Result<Json> as_json(std::expected<std::string, std::string> text)
    {
        if (!text)
            return std::unexpected(std::move(text.error()));
        return Json::parse(*text);
    }

    SettingsState* settings_of(const commands::AppHandle& app)
    {
        return app.states ? app.states->get<SettingsState>() : nullptr;
    }

    void fill_bodies(commands::ModuleFill& fill, const SettingsEffects& effects, EventSink& events)
    {
        ORVANE_BODY(fill, get_settings)
            = [](commands::GetSettingsArgs&& args) { return as_json(get_settings(args.state)); };
        ORVANE_BODY(fill, save_settings) = [&](commands::SaveSettingsArgs&& args) -> Result<void> {
            auto* decoded = std::any_cast<AppSettings>(&args.settings.decoded);
            if (!decoded)
                return std::unexpected(std::string("settings: the record was not decoded"));
            return save_settings_from_view(args.state, effects, events, std::move(*decoded));
        };
        ORVANE_BODY(fill, import_settings) = [&](commands::ImportSettingsArgs&& args) {
            return as_json(import_settings(args.state, effects, events, args.path));
        };
        ORVANE_BODY(fill, export_settings)
            = [](commands::ExportSettingsArgs&& args) { return export_settings(args.state, args.path); };
        ORVANE_BODY(fill, set_save_slot) = [&](commands::SetSaveSlotArgs&& args) {
            return set_save_slot(args.state, effects, events, args.slot);
        };
        ORVANE_BODY(fill, cycle_save_slot) = [&](commands::CycleSaveSlotArgs&& args) {
            return cycle_save_slot(args.state, effects, events);
        };
        ORVANE_BODY(fill, default_hotkeys) = []() -> Result<Json> { return Json::parse(default_hotkeys()); };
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
        migrate_legacy_app_data(folders, std::cerr);
        return StepOutcome::go_on;
    });
    fill.startup_step("load_settings", [&folders = in.folders, &clock = in.clock, at_start]() -> Outcome {
        // Decides the first run and writes the first save folder.
        auto loaded = load_settings_at_start(folders, clock, std::cerr);
        at_start->first_run = loaded.first_run;
        at_start->loaded = std::move(loaded.record);
        return StepOutcome::go_on;
    });
    fill.startup_step("manage_settings", [&folders = in.folders, &states = in.states, at_start]() -> Outcome {
        auto record = at_start->loaded ? std::move(*at_start->loaded) : AppSettings {};
        at_start->loaded.reset();
        at_start->capture_dock = record.capture_dock;
        states.manage(std::make_shared<SettingsState>(folders, std::move(record)));
        return StepOutcome::go_on;
    });
    fill.startup_step("broadcast_theme_and_edge_config",
        [&states = in.states, &effects = in.effects, &events = in.events]() -> Outcome {
            if (auto* settings = states.get<SettingsState>())
                broadcast_theme_and_edge_config(*settings, effects, events);
            return StepOutcome::go_on;
        });
}

commands::RecordDecoders record_decoders()
{
    commands::RecordDecoders decoders;
    decoders.emplace("AppSettings", [](const json::Value& value) -> std::expected<std::any, std::string> {
        auto record = appsettings_deserialize_value(value);
        if (!record)
            return std::unexpected(std::move(record.error()));
        return std::any(std::move(*record));
    });
    return decoders;
}

}
