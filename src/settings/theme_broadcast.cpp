#include "settings/theme_broadcast.h"

#include "commands/events.generated.h"

#include <chrono>

namespace orvane::settings {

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

commands::EdgeConfig edge_config(const AppSettings& record)
{
    EdgeLauncherLayout layout = edge_launcher_layout(record);
    return { .position = record.edge_launcher_position,
        .inner = std::move(layout.inner),
        .outer = commands::Json(layout.outer) };
}

void emit_edge_config(const SettingsState& state, EventSink& events)
{
    commands::emit(events, commands::event::edge_config, edge_config(state.current()));
}

void broadcast_theme_and_edge_config(const SettingsState& state, const SettingsEffects& effects, EventSink& events)
{
    effects.call(effect::apply_sync_switch);
    effects.call(effect::spawn_clipboard_sync_setup);
    effects.call(effect::spawn_sync_meta_setup);
    commands::emit(events, commands::event::effective_theme, app_theme(state));
    emit_edge_config(state, events);
}

}
