#include "settings/theme_broadcast.h"

#include "commands/events.generated.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace orvane::settings {

std::string effective_theme(std::string_view theme)
{
    return std::string(theme);
}

std::string app_theme(const SettingsState& state)
{
    return effective_theme(state.current().theme);
}

std::uint32_t theme_background_rgba(std::string_view theme, bool prefers_dark)
{
    struct Row {
        std::string_view theme;
        std::uint32_t rgb;
    };
    // web/shell/themes.css holds the same colours.
    static constexpr Row rows[] = {
        { "light", 0xf5f6f8 },
        { "soft", 0xe7e5e0 },
        { "dim", 0x454b57 },
        { "dark", 0x0f1115 },
        { "midnight", 0x000000 },
        { "twilight", 0x2b303a },
        { "rose", 0x221520 },
        { "carbon", 0x141619 },
        { "lacquer", 0x0a0605 },
        { "luxury", 0x0d0b07 },
        { "galaxy", 0x0a0a18 },
    };
    auto const* row = std::ranges::find(rows, theme, &Row::theme);
    if (row == std::end(rows))
        row = std::ranges::find(rows, prefers_dark ? std::string_view("dark") : std::string_view("light"), &Row::theme);
    return (row->rgb << 8) | 0xffu;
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
