#include "settings/settings_effects.h"

namespace orvane::settings {

SettingsEffects::SettingsEffects()
    : commands::SlotTable({
        commands::slot_info(effect::apply_replay_seconds),
        commands::slot_info(effect::publish_live_audio_mix),
        commands::slot_info(effect::restart_level_monitor),
        commands::slot_info(effect::templates_sync_setting_changed),
        commands::slot_info(effect::relocate_vault_meta),
        commands::slot_info(effect::switch_palette_sync),
        commands::slot_info(effect::start_library_watcher),
        commands::slot_info(effect::apply_capture_dock),
        commands::slot_info(effect::load_shutter_sound),
        commands::slot_info(effect::set_safe_capture),
        commands::slot_info(effect::refresh_tray_menu),
        commands::slot_info(effect::clip_popup_is_open),
        commands::slot_info(effect::apply_clip_popup_corner_radius),
        commands::slot_info(effect::spawn_edge_wake),
        commands::slot_info(effect::apply_sync_switch),
        commands::slot_info(effect::spawn_clipboard_sync_setup),
        commands::slot_info(effect::spawn_sync_meta_setup),
        commands::slot_info(effect::register_all_hotkeys),
        commands::slot_info(effect::bump_library_rev),
        commands::slot_info(effect::show_notification),
    })
{
}

}
