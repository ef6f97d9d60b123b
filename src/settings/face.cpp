#include "settings/face.h"

#include "settings/save_slots.h"

namespace orvane::settings {

std::optional<AppSettings> settings_now(const commands::StateRegistry& states)
{
    if (auto* state = settings_state(states))
        return state->current();
    return std::nullopt;
}

AppSettings settings_or_defaults(const commands::StateRegistry& states)
{
    return settings_now(states).value_or(AppSettings {});
}

std::expected<void, std::string> update_settings(
    const commands::StateRegistry& states, const std::function<void(AppSettings&)>& change)
{
    auto* state = settings_state(states);
    if (!state)
        return std::unexpected(std::string("settings not managed yet"));
    return state->update(change);
}

bool ui_english(const commands::StateRegistry& states)
{
    auto* state = settings_state(states);
    return state && state->ui_language_flag().english();
}

const base::UiLanguageFlag* ui_language(const commands::StateRegistry& states)
{
    auto* state = settings_state(states);
    return state ? &state->ui_language_flag() : nullptr;
}

void remember_last_region(const commands::StateRegistry& states, Region region)
{
    if (auto* state = settings_state(states))
        remember_last_region(*state, region);
}

SettingsState* settings_state(const commands::StateRegistry& states)
{
    return states.get<SettingsState>();
}

}
