#pragma once

// The tray menu as data: the bilingual context menu that mirrors recording,
// replay and the quick toggles, the tooltip, and the badge dot painted on the
// icon while the replay buffer runs. Pure; the platform tray shows it.

#include "platform/tray.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windowing {

inline constexpr std::string_view tray_id = "main";
inline constexpr std::string_view tray_tooltip = "Orvane";

using platform::MenuKind;
using platform::MenuNode;
using platform::RgbaIcon;

// Everything one build reads, taken once per build.
struct TraySnapshot {
    bool english = false;
    bool hotkeys_enabled = true;
    bool clipboard_history_enabled = true;
    bool capture_dock = false;
    bool edge_launcher_enabled = false;
    bool video_safe_capture = false;
    bool video_capture_enabled = false;
    bool autostart_on = false;
    // The recorder's session runs (its `RecorderWatch`): a start,
    // countdown or standby does not turn the entry into a stop yet.
    bool session_running = false;
    bool replay_running = false;
};

// The snapshot used when the settings cannot be read.
TraySnapshot default_tray_snapshot();

// The whole menu for a snapshot, top level in order. Pure.
std::vector<MenuNode> build_tray_menu(const TraySnapshot& snapshot);

// "Orvane" normally; while the replay runs "Replay is on (last N s)" or
// "リプレイ中（直前 N 秒）", N being `replay_seconds` clamped to 10..300. Pure.
std::string tray_tooltip_text(bool english, bool replay_running, std::uint32_t replay_seconds);

// Paints the replay badge (a red disc in a white ring, anti-aliased, at the
// bottom-right corner) over RGBA pixels in place. Does nothing when the size
// is 0 or the buffer is short. Pure.
void paint_badge_dot(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// A copy of the icon, with the badge while the replay runs; nothing without
// an icon.
std::optional<RgbaIcon> tray_badge_icon(std::span<const std::uint8_t> icon, std::uint32_t width,
    std::uint32_t height, bool replay_running);

}
