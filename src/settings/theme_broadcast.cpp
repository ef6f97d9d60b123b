#include "settings/theme_broadcast.h"

#include <chrono>

namespace orvane::settings {

namespace {

    std::string text_list_json(const TextList& list)
    {
        std::string text = "[";
        for (const std::string& item : list) {
            if (text.size() > 1)
                text += ',';
            text += to_json_string(item);
        }
        return text + "]";
    }

}

std::string effective_theme(std::string_view theme)
{
    return std::string(theme);
}

std::string app_theme(const SettingsState& state)
{
    return effective_theme(state.current().theme);
}

EdgeLauncherLayout edge_launcher_layout(const AppSettings& record)
{
    return { record.edge_launcher_inner, record.edge_launcher_outer };
}

std::string edge_config_json(const AppSettings& record)
{
    EdgeLauncherLayout layout = edge_launcher_layout(record);
    std::string outer = "{";
    for (const auto& [key, ring] : layout.outer) {
        if (outer.size() > 1)
            outer += ',';
        outer += to_json_string(key) + ":" + text_list_json(ring);
    }
    outer += "}";
    return "{\"position\":" + to_json_string(record.edge_launcher_position)
        + ",\"inner\":" + text_list_json(layout.inner) + ",\"outer\":" + outer + "}";
}

void emit_edge_config(const SettingsState& state, EventSink& events)
{
    events.emit("edge-config", edge_config_json(state.current()));
}

void broadcast_theme_and_edge_config(const SettingsState& state, const SettingsEffects& effects, EventSink& events)
{
    effects.call(effect::apply_sync_switch);
    effects.call(effect::spawn_clipboard_sync_setup);
    effects.call(effect::spawn_sync_meta_setup);
    events.emit("effective-theme", to_json_string(app_theme(state)));
    emit_edge_config(state, events);
}

}
