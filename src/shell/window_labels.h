#pragma once

// The labels of the system's windows, each written once. A label names the
// window to the shell (its lookups and events), to the capability documents
// and to the pages (web/shell/pages.ts has a row per label).

#include <string_view>

namespace orvane::shell {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view overlay_label = "overlay";
inline constexpr std::string_view countdown_label = "countdown";
inline constexpr std::string_view flash_label = "flash";
inline constexpr std::string_view shot_toast_label = "shot-toast";
inline constexpr std::string_view scroll_status_label = "scrollstatus";
inline constexpr std::string_view dock_label = "dock";
inline constexpr std::string_view edge_label = "edge";
inline constexpr std::string_view clip_popup_label = "clip-popup";
inline constexpr std::string_view video_hud_label = "video-hud";
inline constexpr std::string_view video_editor_label = "video-editor";
inline constexpr std::string_view docgen_print_label = "docgen-print";
// The sync engine's own page, forwarded to its private socket.
inline constexpr std::string_view sync_admin_label = "sync-admin";
// A pinned image's window: the prefix and the pin's number ("pin_42").
inline constexpr std::string_view pin_label_prefix = "pin_";

}
