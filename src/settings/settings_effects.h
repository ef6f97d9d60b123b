#pragma once

// What the settings store asks of the rest of the system. The store decides
// when and in which order; each subsystem fills its own named slots from its
// module, and a slot whose owner is not built yet does nothing. Slots are
// called on the thread that carries the command and must not block for long:
// work that needs the main thread or a thread of its own is posted or
// spawned by the slot's body.

#include "commands/events.h"
#include "commands/module.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::settings {

// Events to every page.
using commands::EventSink;

namespace effect {

    using commands::Slot;

    // Live effects of a whole-record save, in the order the save calls them.
    // Every slot that needs settings reads the new record through the
    // settings state: it is current by then.

    // The replay buffer's length (clamped to 10..300 by its owner).
    inline constexpr Slot<void(std::uint32_t seconds)> apply_replay_seconds { "apply_replay_seconds" };
    // The word the audio capture threads read: see live_audio_mix_word.
    inline constexpr Slot<void(std::uint64_t word)> publish_live_audio_mix { "publish_live_audio_mix" };
    // Audio keys changed: a running level monitor stops so the next level
    // request starts it on the new devices. A no-op when none runs.
    inline constexpr Slot<void()> restart_level_monitor { "restart_level_monitor" };
    // The template and vault header files follow their sync switch.
    inline constexpr Slot<void(bool was_enabled, bool enabled)> templates_sync_setting_changed {
        "templates_sync_setting_changed"
    };
    inline constexpr Slot<void(bool was_enabled, bool enabled)> relocate_vault_meta { "relocate_vault_meta" };
    // The image editor's palette follows its sync switch.
    inline constexpr Slot<void(bool was_enabled, bool enabled)> switch_palette_sync { "switch_palette_sync" };
    // The watcher of the active save folder starts again.
    inline constexpr Slot<void()> start_library_watcher { "start_library_watcher" };
    inline constexpr Slot<void(bool enabled)> apply_capture_dock { "apply_capture_dock" };
    inline constexpr Slot<void()> load_shutter_sound { "load_shutter_sound" };
    // The capture back end's copy of video_safe_capture.
    inline constexpr Slot<void(bool enabled)> set_safe_capture { "set_safe_capture" };
    // Rebuilds the tray menu (on the main thread).
    inline constexpr Slot<void()> refresh_tray_menu { "refresh_tray_menu" };
    // Whether the clip popup window is open now; unfilled: false.
    inline constexpr Slot<bool()> clip_popup_is_open { "clip_popup_is_open" };
    // Stores the new corner radius in the open popup's window region and
    // re-applies the region on the main thread.
    inline constexpr Slot<void(std::uint32_t radius_px)> apply_clip_popup_corner_radius {
        "apply_clip_popup_corner_radius"
    };
    inline constexpr Slot<void()> spawn_edge_wake { "spawn_edge_wake" };
    // Folder sync follows sync_enabled: started on its own thread, or stopped.
    inline constexpr Slot<void()> apply_sync_switch { "apply_sync_switch" };
    inline constexpr Slot<void()> spawn_clipboard_sync_setup { "spawn_clipboard_sync_setup" };
    // Once per process, when sync is on.
    inline constexpr Slot<void()> spawn_sync_meta_setup { "spawn_sync_meta_setup" };
    // Re-registers every global hotkey from the current record (posted to the
    // main thread, forced).
    inline constexpr Slot<void()> register_all_hotkeys { "register_all_hotkeys" };

    // Neighbours of the single-key commands.

    // A change to library files: the library, which fills it, raises its
    // revision and tells the pages and the sync.
    inline constexpr Slot<void()> bump_library_rev { "bump_library_rev" };
    // A desktop notification; a failure to show it is ignored.
    inline constexpr Slot<void(std::string_view title, std::string_view body)> show_notification {
        "show_notification"
    };

}

// The application's one table of the slots above, in the order a save calls
// them. Filled by the modules before the first command; read-only after.
class SettingsEffects : public commands::SlotTable {
public:
    SettingsEffects();
};

}
