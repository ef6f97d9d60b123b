#pragma once

// The seventeen hotkey actions: id, action name (its key in the settings'
// hotkeys record, also used in conflict lists and logs) and display name
// (used in the trigger log line). Pure; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::input {

enum class HotkeyAction : std::uint8_t {
    region = 0,
    window,
    full_screen,
    last_region,
    ocr,
    translate,
    scroll,
    video,
    video_full_screen,
    video_pause,
    video_mute,
    video_replay,
    video_replay_save,
    clipboard_popup,
    clipboard_templates_popup,
    timed,
    show_window,
};

inline constexpr std::size_t hotkey_action_count = 17;

struct HotkeyActionRow {
    HotkeyAction action;
    std::string_view name;
    std::string_view display_name;
};

// In registration order, which is also the order of the hotkey table, of
// the conflict list and of the Print Screen list.
inline constexpr std::array<HotkeyActionRow, hotkey_action_count> hotkey_action_rows = { {
    { HotkeyAction::region, "region", "Region" },
    { HotkeyAction::window, "window", "Window" },
    { HotkeyAction::full_screen, "full_screen", "FullScreen" },
    { HotkeyAction::last_region, "last_region", "LastRegion" },
    { HotkeyAction::ocr, "ocr", "Ocr" },
    { HotkeyAction::translate, "translate", "Translate" },
    { HotkeyAction::scroll, "scroll", "Scroll" },
    { HotkeyAction::timed, "timed", "Timed" },
    { HotkeyAction::video, "video", "Video" },
    { HotkeyAction::video_full_screen, "video_full_screen", "VideoFullScreen" },
    { HotkeyAction::video_pause, "video_pause", "VideoPause" },
    { HotkeyAction::video_mute, "video_mute", "VideoMute" },
    { HotkeyAction::video_replay, "video_replay", "VideoReplay" },
    { HotkeyAction::video_replay_save, "video_replay_save", "VideoReplaySave" },
    { HotkeyAction::show_window, "show_window", "ShowWindow" },
    { HotkeyAction::clipboard_popup, "clipboard_popup", "ClipboardPopup" },
    { HotkeyAction::clipboard_templates_popup, "clipboard_templates_popup", "TemplatesPopup" },
} };

constexpr const HotkeyActionRow& hotkey_action_row(HotkeyAction action)
{
    for (const auto& row : hotkey_action_rows)
        if (row.action == action)
            return row;
    return hotkey_action_rows[0];
}

// The actions that open the region overlay; not offered in safe-mode level 0.
constexpr bool is_region_action(HotkeyAction action)
{
    return action == HotkeyAction::region || action == HotkeyAction::ocr || action == HotkeyAction::translate
        || action == HotkeyAction::scroll || action == HotkeyAction::video;
}

constexpr bool is_recording_action(HotkeyAction action)
{
    return action >= HotkeyAction::video && action <= HotkeyAction::video_replay_save;
}

}
