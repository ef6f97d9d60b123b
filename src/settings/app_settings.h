#pragma once

// The settings record: every key of settings.json, its type, default, owner
// and decoding rule, in one table. The member order is the order of both JSON
// texts and of the positional (array) form, so the table below is the only
// place a key is named; decoders and writers walk it with for_each_field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::settings {

using FolderPath = std::filesystem::path;
using OptionalFolder = std::optional<FolderPath>;
// x, y, width, height in physical pixels.
using Region = std::array<std::uint32_t, 4>;
using OptionalRegion = std::optional<Region>;
using TextList = std::vector<std::string>;
// Maps keep their keys in ascending byte order: std::string compares bytes
// as unsigned chars, which is the order both JSON texts write.
using TextListMap = std::map<std::string, TextList>;
using TextMap = std::map<std::string, std::string>;

// Who may change a key. A whole-record save from the settings view takes the
// view's keys from the incoming record and keeps back_end keys from the
// current one; shared keys have a rule of their own in the save.
enum class FieldOwner {
    none,
    view,
    back_end,
    shared,
};

// What a decoder does with a key besides reading its value.
enum class DecodeRule {
    none,
    // A missing key reads false (one-time fix-up markers), not the default.
    missing_is_false,
    // Every decoding yields true, whatever value is stored or sent.
    always_true,
};

// "ja" or "en" from the user's UI language and locale. Reads the process
// environment on every call; never fails. Any thread.
std::string default_language();

// The accelerators of the seventeen hotkey actions; empty means no hotkey.
// Columns: member, default accelerator.
#define ORVANE_HOTKEYS_FIELDS(X)                                                                             \
    X(region, "PrintScreen")                                                                                 \
    X(window, "Alt+PrintScreen")                                                                             \
    X(full_screen, "Ctrl+Shift+Alt+PrintScreen")                                                             \
    X(last_region, "Ctrl+PrintScreen")                                                                       \
    X(ocr, "Ctrl+Shift+PrintScreen")                                                                         \
    X(translate, "Ctrl+Alt+PrintScreen")                                                                     \
    X(scroll, "Shift+PrintScreen")                                                                           \
    X(video, "Ctrl+Alt+F9")                                                                                  \
    X(video_full_screen, "")                                                                                 \
    X(video_pause, "Ctrl+Alt+F10")                                                                           \
    X(video_mute, "Ctrl+Alt+F11")                                                                            \
    X(video_replay, "Ctrl+Alt+F12")                                                                          \
    X(video_replay_save, "Ctrl+Alt+Shift+F12")                                                               \
    X(clipboard_popup, "Ctrl+Alt+KeyV")                                                                      \
    X(clipboard_templates_popup, "Ctrl+Alt+KeyB")                                                            \
    X(timed, "")                                                                                             \
    X(show_window, "")

struct Hotkeys {
#define ORVANE_DECLARE_HOTKEY(name, init) std::string name = init;
    ORVANE_HOTKEYS_FIELDS(ORVANE_DECLARE_HOTKEY)
#undef ORVANE_DECLARE_HOTKEY

    bool operator==(const Hotkeys&) const = default;
};

// Columns: member, type, default, owner, decoding rule. A default-constructed
// record is the default record (the language is asked for anew each time).
#define ORVANE_APP_SETTINGS_FIELDS(X)                                                                        \
    X(save_dir, OptionalFolder, std::nullopt, view, none)                                                    \
    X(save_dir_2, OptionalFolder, std::nullopt, view, none)                                                  \
    X(save_dir_3, OptionalFolder, std::nullopt, view, none)                                                  \
    X(save_slot, std::uint32_t, 1, shared, none)                                                             \
    X(secret_pin_ttl_sec, std::uint32_t, 0, view, none)                                                      \
    X(vault_auto_lock_min, std::uint32_t, 15, view, none)                                                    \
    X(autostart_quiet, bool, true, view, none)                                                               \
    X(file_name_pattern, std::string, "%Y-%m-%d_%H-%M-%S", view, none)                                       \
    X(feedback_flash, bool, false, view, none)                                                               \
    X(feedback_sound, bool, true, view, none)                                                                \
    X(shutter_sound, std::string, "kasha", view, none)                                                       \
    X(feedback_thumbnail, bool, true, view, none)                                                            \
    X(auto_clipboard, bool, true, view, none)                                                                \
    X(image_format, std::string, "jpg", view, none)                                                          \
    X(theme, std::string, "auto", view, none)                                                                \
    X(language, std::string, default_language(), view, none)                                                 \
    X(timer_seconds, std::uint32_t, 5, view, none)                                                           \
    X(last_region, OptionalRegion, std::nullopt, back_end, none)                                             \
    X(translate_target_lang, std::string, "JA", view, none)                                                  \
    X(capture_dock, bool, false, view, none)                                                                 \
    X(smart_rename_enabled, bool, false, view, none)                                                         \
    X(smart_rename_source, std::string, "position", view, none)                                              \
    X(vlc_http_password, std::string, "", back_end, none)                                                    \
    X(vlc_http_port, std::uint16_t, 8080, view, none)                                                        \
    X(hotkeys, Hotkeys, Hotkeys {}, view, none)                                                              \
    X(printscreen_auto_freed, bool, false, back_end, none)                                                   \
    X(sync_enabled, bool, false, view, none)                                                                 \
    X(sync_port, std::uint16_t, 8390, back_end, none)                                                        \
    X(video_capture_enabled, bool, true, back_end, always_true)                                              \
    X(video_fps, std::uint32_t, 30, view, none)                                                              \
    X(video_bitrate, std::uint32_t, 8000000, view, none)                                                     \
    X(video_include_cursor, bool, true, view, none)                                                          \
    X(video_pointer_halo, bool, false, view, none)                                                           \
    X(video_click_ripple, bool, false, view, none)                                                           \
    X(video_pointer_color, std::string, "#facc15", view, none)                                               \
    X(video_pointer_size, std::uint32_t, 28, view, none)                                                     \
    X(video_pointer_style, std::string, "classic", view, none)                                               \
    X(video_keystroke_mode, std::string, "off", view, none)                                                  \
    X(video_timer_secs, std::uint32_t, 3, view, none)                                                        \
    X(video_manual_start, bool, true, view, none)                                                            \
    X(video_manual_start_defaulted, bool, true, back_end, missing_is_false)                                  \
    X(video_format, std::string, "mp4", view, none)                                                          \
    X(video_capture_audio, std::string, "system", view, none)                                                \
    X(video_system_gain, std::uint32_t, 100, view, none)                                                     \
    X(video_mic_gain, std::uint32_t, 100, view, none)                                                        \
    X(video_audio_auto_level, bool, false, view, none)                                                       \
    X(video_min_free_mb, std::uint64_t, 1024, view, none)                                                    \
    X(video_audio_system_device, std::string, "", view, none)                                                \
    X(video_audio_mic_device, std::string, "", view, none)                                                   \
    X(video_follow_window, bool, true, view, none)                                                           \
    X(video_stop_on_window_close, bool, true, view, none)                                                    \
    X(video_segment_minutes, std::uint32_t, 10, view, none)                                                  \
    X(video_replay_seconds, std::uint32_t, 30, view, none)                                                   \
    X(hotkeys_video_backfilled, bool, true, back_end, missing_is_false)                                      \
    X(show_vault_in_clip_popup, bool, false, view, none)                                                     \
    X(clipboard_history_enabled, bool, true, view, none)                                                     \
    X(clipboard_sync_enabled, bool, false, view, none)                                                       \
    X(clipboard_sync_apply, bool, false, view, none)                                                         \
    X(clipboard_image_sync_enabled, bool, false, view, none)                                                 \
    X(templates_sync_enabled, bool, false, view, none)                                                       \
    X(palette_sync_enabled, bool, true, view, none)                                                          \
    X(clipboard_popup_max_height, std::uint32_t, 480, back_end, none)                                        \
    X(clip_popup_width, std::uint32_t, 340, back_end, none)                                                  \
    X(clip_popup_corner_radius, std::uint32_t, 10, view, none)                                               \
    X(clip_popup_tooltip_enabled, bool, true, view, none)                                                    \
    X(clipboard_popup_enabled, bool, true, view, none)                                                       \
    X(double_ctrl_action, std::string, "off", view, none)                                                    \
    X(double_shift_action, std::string, "off", view, none)                                                   \
    X(double_alt_action, std::string, "off", view, none)                                                     \
    X(elevated_hint_enabled, bool, true, view, none)                                                         \
    X(elevated_hint_shown, std::uint32_t, 0, shared, none)                                                   \
    X(clipboard_paste_auto, bool, true, view, none)                                                          \
    X(secret_clipboard_clear_sec, std::uint32_t, 10, view, none)                                             \
    X(vault_defaults_hardened, bool, true, back_end, missing_is_false)                                       \
    X(locator_ring_enabled, bool, true, view, none)                                                          \
    X(locator_pulse_enabled, bool, true, view, none)                                                         \
    X(region_loupe_enabled, bool, true, view, none)                                                          \
    X(element_focus_enabled, bool, true, view, none)                                                         \
    X(video_safe_capture, bool, false, view, none)                                                           \
    X(region_live_display, bool, false, view, none)                                                          \
    X(region_clamp_modifier, std::string, "shift", view, none)                                               \
    X(edge_launcher_enabled, bool, false, view, none)                                                        \
    X(edge_launcher_position, std::string, "top-center", view, none)                                         \
    X(edge_launcher_inner, TextList, (TextList { "region", "ocr" }), view, none)                             \
    X(edge_launcher_outer, TextListMap,                                                                      \
        (TextListMap { { "ocr", { "translate", "clip", "templates" } },                                      \
            { "region", { "full", "scroll", "last", "timer" } } }),                                          \
        view, none)                                                                                          \
    X(seam_stick_enabled, bool, false, view, none)                                                           \
    X(close_to_tray, bool, true, view, none)                                                                 \
    X(hotkeys_enabled, bool, true, back_end, none)                                                           \
    X(tray_left_click, std::string, "show", view, none)                                                      \
    X(demo_live_input, bool, false, back_end, none)                                                          \
    X(toast_duration_ms, std::uint32_t, 1700, view, none)                                                    \
    X(toast_corner, std::string, "bottom-right", view, none)                                                 \
    X(dock_corner, std::string, "bottom-left", view, none)                                                   \
    X(scroll_trim_top, bool, true, view, none)                                                               \
    X(scroll_start_top, bool, true, view, none)                                                              \
    X(scroll_fast_uia, bool, true, view, none)                                                               \
    X(translate_engine, std::string, "deepl", view, none)                                                    \
    X(azure_region, std::string, "", view, none)                                                             \
    X(libre_url, std::string, "", view, none)                                                                \
    X(sync_delete_guard_enabled, bool, true, back_end, none)                                                 \
    X(hotkeys_scroll_backfilled, bool, true, back_end, missing_is_false)                                     \
    X(editor_macro_shortcuts, TextMap, TextMap {}, back_end, none)

struct AppSettings {
#define ORVANE_DECLARE_SETTING(name, type, init, owner, rule) type name = init;
    ORVANE_APP_SETTINGS_FIELDS(ORVANE_DECLARE_SETTING)
#undef ORVANE_DECLARE_SETTING

    bool operator==(const AppSettings&) const = default;
};

// A new default record; asks for the language anew. Never fails.
AppSettings app_settings_default();
// A new record of the default accelerators. Never fails.
Hotkeys hotkeys_default();

// The pretty text of settings.json and of exported files: two-space indent, LF
// line breaks, no line break after the final brace. Fails only on a folder path
// that is not valid UTF-8 ("path contains invalid UTF-8 characters"), and then
// returns no partial text. Pure; any thread.
std::expected<std::string, std::string> settings_to_pretty_json(const AppSettings& record);
// The same members without any whitespace: the reply of get_settings and
// import_settings. Fails as settings_to_pretty_json does.
std::expected<std::string, std::string> settings_to_json(const AppSettings& record);
// The compact text of a Hotkeys record: the reply of default_hotkeys. Never fails.
std::string hotkeys_to_json(const Hotkeys& hotkeys);
// A text as a JSON string, with the escapes of the settings texts. Pure.
std::string to_json_string(std::string_view text);

// One key of a record: its JSON member name, the member, owner and rule.
template<class Record, class Value> struct Field {
    using value_type = Value;
    std::string_view key;
    Value Record::*member;
    FieldOwner owner = FieldOwner::view;
    DecodeRule rule = DecodeRule::none;
};

template<class Record> struct RecordFields;

template<> struct RecordFields<Hotkeys> {
    static constexpr std::string_view name = "Hotkeys";
    static constexpr auto fields = std::tuple {
#define ORVANE_HOTKEY_FIELD(name, init) Field<Hotkeys, std::string> { #name, &Hotkeys::name },
        ORVANE_HOTKEYS_FIELDS(ORVANE_HOTKEY_FIELD)
#undef ORVANE_HOTKEY_FIELD
    };
};

template<> struct RecordFields<AppSettings> {
    static constexpr std::string_view name = "AppSettings";
    static constexpr auto fields = std::tuple {
#define ORVANE_SETTING_FIELD(name, type, init, owner, rule)                                                  \
    Field<AppSettings, type> { #name, &AppSettings::name, FieldOwner::owner, DecodeRule::rule },
        ORVANE_APP_SETTINGS_FIELDS(ORVANE_SETTING_FIELD)
#undef ORVANE_SETTING_FIELD
    };
};

template<class Record>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(RecordFields<Record>::fields)>;

static_assert(field_count<AppSettings> == 102);
static_assert(field_count<Hotkeys> == 17);

// The member names in declaration order (index = position in the array form).
template<class Record>
inline constexpr std::array<std::string_view, field_count<Record>> field_keys = std::apply(
    [](const auto&... field) { return std::array<std::string_view, sizeof...(field)> { field.key... }; },
    RecordFields<Record>::fields);

// Calls visitor(field, value) for every key in declaration order, with value a
// reference to the member of `record` (const when the record is const).
template<class Record, class Visitor> constexpr void for_each_field(Record& record, Visitor&& visitor)
{
    using Plain = std::remove_const_t<Record>;
    std::apply([&](const auto&... field) { (visitor(field, record.*(field.member)), ...); },
        RecordFields<Plain>::fields);
}

// Calls visitor(field, value) for the key at `index`; false when the index is
// out of range.
template<class Record, class Visitor>
constexpr bool visit_field(Record& record, std::size_t index, Visitor&& visitor)
{
    using Plain = std::remove_const_t<Record>;
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return ((index == I ? (visitor(std::get<I>(RecordFields<Plain>::fields),
                                   record.*(std::get<I>(RecordFields<Plain>::fields).member)),
                     true)
                            : false)
            || ...);
    }
    (std::make_index_sequence<field_count<Plain>> {});
}

// The position of a key in declaration order, if the record has it.
template<class Record> constexpr std::optional<std::size_t> field_index(std::string_view key)
{
    for (std::size_t i = 0; i < field_count<Record>; ++i) {
        if (field_keys<Record>[i] == key)
            return i;
    }
    return std::nullopt;
}

// The JSON member name of a member, for messages that name a key.
template<class Record, class Value> constexpr std::string_view key_of(Value Record::*member)
{
    std::string_view found;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(field)>::value_type,
                                      Value>) {
                        if (field.member == member)
                            found = field.key;
                    }
                }(),
                ...);
        },
        RecordFields<Record>::fields);
    return found;
}

}
