#pragma once

// The theme and the edge launcher's layout as the pages get them, and the
// one-shot broadcast of both shortly after start.

#include "commands/records.generated.h"
#include "settings/app_settings.h"
#include "settings/settings_effects.h"
#include "settings/settings_store.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::settings {

// The theme name handed to the pages: the setting unchanged ("auto" is
// resolved by each page from the desktop's colour scheme). Pure.
std::string effective_theme(std::string_view theme);
// The effective theme of the current record. Never fails.
std::string app_theme(const SettingsState& state);

// The background every themed page draws (the theme's --bg), as 0xRRGGBBAA,
// for the window to show before its page paints; "auto" and unknown names
// by the desktop's preference. Pure.
std::uint32_t theme_background_rgba(std::string_view theme, bool prefers_dark);

struct EdgeLauncherLayout {
    TextList inner;
    TextListMap outer;
};
// Copies of the launcher's second and third rings. Pure.
EdgeLauncherLayout edge_launcher_layout(const AppSettings& record);
// The "edge-config" payload: the launcher's position and its rings. Pure.
commands::EdgeConfig edge_config(const AppSettings& record);
// Emits "edge-config" from the current record.
void emit_edge_config(const SettingsState& state, EventSink& events);

// Body of the start-up broadcast thread, which runs 2.5 s after start: brings
// folder sync in line with the settings (the same three calls a save makes),
// then emits "effective-theme" and "edge-config". It reads the record when it
// runs, so a save during the wait is honoured. Never fails.
inline constexpr std::chrono::milliseconds k_broadcast_delay { 2500 };
void broadcast_theme_and_edge_config(const SettingsState& state, const SettingsEffects& effects, EventSink& events);

}
