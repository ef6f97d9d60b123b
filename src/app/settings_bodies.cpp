#include "app/settings_bodies.h"

#include "commands/state_registry.h"
#include "settings/macro_shortcuts.h"
#include "settings/save_slots.h"
#include "settings/settings_backup.h"
#include "settings/settings_commands.h"
#include "settings/settings_decode.h"
#include "settings/theme_broadcast.h"

namespace orvane::app {

namespace {

    using commands::Json;
    using commands::Result;

    // The store writes its records as JSON text; the reply carries them as
    // values, in the same key order.
    Result<Json> as_json(std::expected<std::string, std::string> text)
    {
        if (!text)
            return std::unexpected(std::move(text.error()));
        return Json::parse(*text);
    }

    settings::SettingsState* settings_of(const commands::AppHandle& app)
    {
        return app.states ? app.states->get<settings::SettingsState>() : nullptr;
    }

}

void fill_settings_bodies(
    commands::Bodies& bodies, settings::SettingsEffects& effects, settings::EventSink& events)
{
    bodies.get_settings
        = [](commands::GetSettingsArgs&& args) { return as_json(settings::get_settings(args.state)); };
    bodies.save_settings = [&](commands::SaveSettingsArgs&& args) -> Result<void> {
        auto* decoded = std::any_cast<settings::AppSettings>(&args.settings.decoded);
        if (!decoded)
            return std::unexpected(std::string("settings: the record was not decoded"));
        return settings::save_settings_from_view(args.state, effects, events, std::move(*decoded));
    };
    bodies.import_settings = [&](commands::ImportSettingsArgs&& args) {
        return as_json(settings::import_settings(args.state, effects, events, args.path));
    };
    bodies.export_settings = [](commands::ExportSettingsArgs&& args) {
        return settings::export_settings(args.state, args.path);
    };
    bodies.set_save_slot = [&](commands::SetSaveSlotArgs&& args) {
        return settings::set_save_slot(args.state, effects, events, args.slot);
    };
    bodies.cycle_save_slot = [&](commands::CycleSaveSlotArgs&& args) {
        return settings::cycle_save_slot(args.state, effects, events);
    };
    bodies.default_hotkeys = []() -> Result<Json> { return Json::parse(settings::default_hotkeys()); };
    bodies.app_theme = [](commands::AppThemeArgs&& args) -> Result<std::string> {
        auto* state = settings_of(args.app);
        if (!state)
            return std::unexpected(std::string("state not managed"));
        return settings::app_theme(*state);
    };
    bodies.get_editor_macro_shortcuts
        = [](commands::GetEditorMacroShortcutsArgs&& args) -> Result<settings::TextMap> {
        return settings::get_editor_macro_shortcuts(args.state);
    };
    bodies.set_editor_macro_shortcuts = [](commands::SetEditorMacroShortcutsArgs&& args) {
        return settings::set_editor_macro_shortcuts(args.state, std::move(args.shortcuts));
    };
}

commands::RecordDecoders settings_record_decoders()
{
    commands::RecordDecoders decoders;
    decoders.emplace("AppSettings", [](const json::Value& value) -> std::expected<std::any, std::string> {
        auto record = settings::appsettings_deserialize_value(value);
        if (!record)
            return std::unexpected(std::move(record.error()));
        return std::any(std::move(*record));
    });
    return decoders;
}

}
