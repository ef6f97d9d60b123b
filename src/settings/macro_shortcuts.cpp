#include "settings/macro_shortcuts.h"

namespace orvane::settings {

TextMap get_editor_macro_shortcuts(const SettingsState& state)
{
    return state.current().editor_macro_shortcuts;
}

std::string editor_macro_shortcuts_json(const SettingsState& state)
{
    std::string text = "{";
    for (const auto& [macro, accelerator] : get_editor_macro_shortcuts(state)) {
        if (text.size() > 1)
            text += ',';
        text += to_json_string(macro);
        text += ':';
        text += to_json_string(accelerator);
    }
    return text + "}";
}

std::expected<void, std::string> set_editor_macro_shortcuts(SettingsState& state, TextMap shortcuts)
{
    return state.update([&](AppSettings& next) { next.editor_macro_shortcuts = std::move(shortcuts); });
}

}
