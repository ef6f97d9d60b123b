#pragma once

// What the settings store asks of the rest of the system. The store decides
// when and in which order; each subsystem implements its own members in the
// application's one SettingsEffects, and until it is built the default member
// does nothing. Members are called on the thread that carries the command and
// must not block for long: work that needs the main thread or a thread of its
// own is posted or spawned by the implementation.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::settings {

// Events to every page. A failed emit is the sink's business; the store never
// waits for delivery.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

class SettingsEffects {
public:
    virtual ~SettingsEffects() = default;

    // Live effects of a whole-record save, in the order the save calls them.
    // Every member that needs settings reads the new record through the
    // settings state: it is current by then.

    // The replay buffer's length (clamped to 10..300 by its owner).
    virtual void apply_replay_seconds(std::uint32_t /*seconds*/) { }
    // The word the audio capture threads read: see live_audio_mix_word.
    virtual void publish_live_audio_mix(std::uint64_t /*word*/) { }
    // Audio keys changed: a running level monitor stops so the next level
    // request starts it on the new devices. A no-op when none runs.
    virtual void restart_level_monitor() { }
    // The template and vault header files follow their sync switch.
    virtual void templates_sync_setting_changed(bool /*was_enabled*/, bool /*enabled*/) { }
    virtual void relocate_vault_meta(bool /*was_enabled*/, bool /*enabled*/) { }
    // The image editor's palette follows its sync switch.
    virtual void switch_palette_sync(bool /*was_enabled*/, bool /*enabled*/) { }
    // The watcher of the active save folder starts again.
    virtual void start_library_watcher() { }
    virtual void apply_capture_dock(bool /*enabled*/) { }
    virtual void load_shutter_sound() { }
    // The capture back end's copy of video_safe_capture.
    virtual void set_safe_capture(bool /*enabled*/) { }
    // Rebuilds the tray menu (on the main thread).
    virtual void refresh_tray_menu() { }
    // Whether the clip popup window is open now.
    virtual bool clip_popup_is_open() { return false; }
    // Stores the new corner radius in the open popup's window region and
    // re-applies the region on the main thread.
    virtual void apply_clip_popup_corner_radius(std::uint32_t /*radius_px*/) { }
    virtual void spawn_edge_wake() { }
    // Folder sync follows sync_enabled: started on its own thread, or stopped.
    virtual void apply_sync_switch() { }
    virtual void spawn_clipboard_sync_setup() { }
    // Once per process, when sync is on.
    virtual void spawn_sync_meta_setup() { }
    // Re-registers every global hotkey from the current record (posted to the
    // main thread, forced).
    virtual void register_all_hotkeys() { }

    // Neighbours of the single-key commands.

    // Bumps the library revision (and sends "library-changed").
    virtual void bump_library_rev() { }
    // A desktop notification; a failure to show it is ignored.
    virtual void show_notification(std::string_view /*title*/, std::string_view /*body*/) { }
};

}
