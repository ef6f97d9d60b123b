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

    using commands::Result;

    settings::SettingsState* settings_of(const commands::AppHandle& app)
    {
        return app.states ? app.states->get<settings::SettingsState>() : nullptr;
    }

}

void fill_settings_bodies(
    commands::Bodies& bodies, settings::SettingsEffects& effects, settings::EventSink& events)
{
    bodies.get_settings = [](commands::GetSettingsArgs&& args) -> Result<settings::AppSettings> {
        return args.state.current();
    };
    bodies.save_settings = [&](commands::SaveSettingsArgs&& args) {
        return settings::save_settings_from_view(args.state, effects, events, std::move(args.settings));
    };
    bodies.import_settings = [&](commands::ImportSettingsArgs&& args) {
        return settings::import_settings(args.state, effects, events, args.path);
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
    bodies.default_hotkeys = []() -> Result<settings::Hotkeys> { return settings::hotkeys_default(); };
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

}
