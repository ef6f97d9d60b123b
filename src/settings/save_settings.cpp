#include "settings/save_settings.h"

#include "commands/events.generated.h"
#include "settings/save_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace orvane::settings {

namespace {

    bool audio_changed(const AppSettings& a, const AppSettings& b)
    {
        return std::tie(a.video_capture_audio, a.video_audio_system_device, a.video_audio_mic_device,
                   a.video_system_gain, a.video_mic_gain, a.video_audio_auto_level)
            != std::tie(b.video_capture_audio, b.video_audio_system_device, b.video_audio_mic_device,
                b.video_system_gain, b.video_mic_gain, b.video_audio_auto_level);
    }

    // The keys the tray menu shows.
    bool tray_changed(const AppSettings& a, const AppSettings& b)
    {
        return std::tie(a.hotkeys_enabled, a.clipboard_history_enabled, a.capture_dock,
                   a.edge_launcher_enabled, a.video_safe_capture, a.video_replay_seconds)
            != std::tie(b.hotkeys_enabled, b.clipboard_history_enabled, b.capture_dock,
                b.edge_launcher_enabled, b.video_safe_capture, b.video_replay_seconds);
    }

    // A save folder the record moves to one of the system's own: its refusal.
    std::optional<std::string> system_save_folder(const AppSettings& before, const AppSettings& after, bool english)
    {
        for (auto field : { &AppSettings::save_dir, &AppSettings::save_dir_2, &AppSettings::save_dir_3 }) {
            const OptionalFolder& folder = after.*field;
            if (folder && !folder->empty() && folder != before.*field && settings::is_system_folder(*folder))
                return std::string(settings::system_folder_refusal(english));
        }
        return std::nullopt;
    }

    const OptionalFolder& slot_folder(const AppSettings& record, std::uint32_t slot)
    {
        static const OptionalFolder main_folder_always_set = FolderPath("/");
        switch (slot) {
        case 2:
            return record.save_dir_2;
        case 3:
            return record.save_dir_3;
        default:
            // Slot 1 is always selectable, with or without save_dir.
            return main_folder_always_set;
        }
    }

    void keep_back_end_keys(AppSettings& next, const AppSettings& current)
    {
        std::apply(
            [&](const auto&... field) {
                ((field.owner == FieldOwner::back_end ? void(next.*(field.member) = current.*(field.member))
                                                      : void()),
                    ...);
            },
            RecordFields<AppSettings>::fields);
        // The slot is switched from the library and the launcher; the view only
        // moves it (to 1) when it clears the active slot's folder.
        if (folder_is_set(slot_folder(next, current.save_slot)))
            next.save_slot = current.save_slot;
        // The hint counts its showings itself; the view resets the count only as
        // it switches the hint on.
        bool hint_switched_on = !current.elevated_hint_enabled && next.elevated_hint_enabled;
        if (!(hint_switched_on && next.elevated_hint_shown == 0))
            next.elevated_hint_shown = current.elevated_hint_shown;
    }

    commands::ClipPopupGeom clip_popup_geometry(const AppSettings& record)
    {
        return {
            .panel_w = static_cast<double>(std::clamp<std::uint32_t>(record.clip_popup_width, 260, 800)),
            .radius = static_cast<double>(std::min<std::uint32_t>(record.clip_popup_corner_radius, 24)),
            .tooltip = record.clip_popup_tooltip_enabled,
        };
    }

}

AppSettings record_to_save(AppSettings incoming, const AppSettings& current, SaveSource source)
{
    if (source == SaveSource::settings_view)
        keep_back_end_keys(incoming, current);
    incoming.video_segment_minutes = clamp_segment_minutes(incoming.video_segment_minutes);
    incoming.video_manual_start_defaulted
        = incoming.video_manual_start_defaulted || current.video_manual_start_defaulted;
    return incoming;
}

std::uint64_t live_audio_mix_word(std::uint32_t system_gain, std::uint32_t mic_gain, bool auto_level)
{
    auto gain
        = [](std::uint32_t percent) { return std::uint64_t(std::clamp<std::uint32_t>(percent, 25, 1000)); };
    return gain(system_gain) | gain(mic_gain) << 16 | std::uint64_t(auto_level) << 32
        | std::uint64_t(1) << 33;
}

std::expected<void, std::string> save_settings(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, AppSettings record, SaveSource source)
{
    bool const english = state.ui_language_flag().english();
    auto committed = state.commit([&](AppSettings& next) -> std::expected<void, std::string> {
        AppSettings saved = record_to_save(std::move(record), next, source);
        if (auto refused = system_save_folder(next, saved, english))
            return std::unexpected(std::move(*refused));
        next = std::move(saved);
        return {};
    });
    if (!committed)
        return std::unexpected(committed.error());
    const AppSettings& previous = committed->previous;
    const AppSettings& saved = committed->current;

    effects.call(effect::apply_replay_seconds, saved.video_replay_seconds);
    effects.call(effect::publish_live_audio_mix, 
        live_audio_mix_word(saved.video_system_gain, saved.video_mic_gain, saved.video_audio_auto_level));
    if (audio_changed(previous, saved))
        effects.call(effect::restart_level_monitor);
    if (previous.templates_sync_enabled != saved.templates_sync_enabled) {
        effects.call(effect::templates_sync_setting_changed, previous.templates_sync_enabled, saved.templates_sync_enabled);
        effects.call(effect::relocate_vault_meta, previous.templates_sync_enabled, saved.templates_sync_enabled);
    }
    if (previous.palette_sync_enabled != saved.palette_sync_enabled)
        effects.call(effect::switch_palette_sync, previous.palette_sync_enabled, saved.palette_sync_enabled);
    effects.call(effect::start_library_watcher);
    effects.call(effect::apply_capture_dock, saved.capture_dock);
    commands::emit(events, commands::event::dock_config, saved.dock_corner);
    effects.call(effect::load_shutter_sound);
    effects.call(effect::set_safe_capture, saved.video_safe_capture);
    if (previous.language != saved.language || tray_changed(previous, saved))
        effects.call(effect::refresh_tray_menu);
    if (effects.call(effect::clip_popup_is_open)) {
        effects.call(effect::apply_clip_popup_corner_radius, std::min<std::uint32_t>(saved.clip_popup_corner_radius, 24));
        commands::emit(events, commands::event::clip_popup_geom, clip_popup_geometry(saved));
    }
    effects.call(effect::spawn_edge_wake);
    effects.call(effect::apply_sync_switch);
    effects.call(effect::spawn_clipboard_sync_setup);
    effects.call(effect::spawn_sync_meta_setup);
    effects.call(effect::register_all_hotkeys);
    return {};
}

}
