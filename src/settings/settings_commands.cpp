#include "settings/settings_commands.h"

#include "settings/save_settings.h"
#include "settings/theme_broadcast.h"

namespace orvane::settings {

std::expected<std::string, std::string> get_settings(const SettingsState& state)
{
    return state.current_json();
}

std::expected<void, std::string> save_settings_from_view(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, AppSettings record)
{
    return save_settings(state, effects, events, std::move(record), SaveSource::settings_view);
}

std::string default_hotkeys()
{
    return hotkeys_to_json(hotkeys_default());
}

std::string app_theme_json(const SettingsState& state)
{
    return to_json_string(app_theme(state));
}

}
