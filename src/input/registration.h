#pragma once

// Global hotkey registration: the passes that take the accelerators of the
// seventeen actions from the desktop, the table the dispatch reads to turn a
// press back into an action, the conflicts, the pause and the Print Screen
// list. Every pass, pause and resume runs on the main thread; the readers
// (table, conflicts, Print Screen list) take copies under a lock from any
// thread.

#include "input/accelerator.h"
#include "input/hotkey_actions.h"
#include "input/log_limiter.h"
#include "platform/clock.h"
#include "platform/global_shortcuts.h"
#include "settings/app_settings.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::input {

inline constexpr std::uint64_t hotkeys_pause_ms = 120'000;
// Ctrl+Alt+Shift+Escape: cancels a region session whatever else holds.
inline constexpr std::uint32_t backup_combo_mask = mod_control | mod_alt | mod_shift;

struct HotkeyEntry {
    std::uint32_t mask = 0;
    std::uint32_t key = 0;
    HotkeyAction action = HotkeyAction::region;
    bool operator==(const HotkeyEntry&) const = default;
};

// What a pass reads of the settings.
struct HotkeySettings {
    settings::Hotkeys hotkeys;
    bool video_capture_enabled = true;
    bool clipboard_popup_enabled = true;
    bool hotkeys_enabled = true;
};

// The 17 (action, accelerator) pairs in registration order, with the
// recording actions emptied when recording is off and the popup actions
// when the clipboard popup is off. Pure.
std::vector<std::pair<HotkeyAction, std::string>> hotkey_bindings(const HotkeySettings& settings);

// What a pass calls outside the registry. Unset members do nothing.
struct RegistrationHooks {
    std::function<HotkeySettings()> settings;
    std::function<int()> safe_mode_level;
    std::function<void()> esc_grab;                    // refreshes the Esc grab of the session keys
    std::function<void(bool)> clip_nav;                // refreshes the clip popup's navigation keys
    std::function<void(bool)> emit_fullscreen_key_held; // "region-fullscreen-key-held" to all windows
    std::function<void()> close_no_activate_popup;     // the pause closes the clip popup shown without focus
    std::function<void(std::string_view)> diagnostic_log; // one line, no line break
    std::function<void(std::string_view)> error_stream;   // one line, no line break
};

class HotkeyRegistry {
public:
    HotkeyRegistry(platform::GlobalShortcuts& shortcuts, platform::Clock& clock, RegistrationHooks hooks);

    // One pass; forced passes start from nothing registered. Returns the
    // conflicts (the actions whose accelerator names no key or could not be
    // taken); an unforced pass inside the pause returns nothing and changes
    // nothing.
    std::vector<std::string> register_all(bool force);
    // The settings page's recorder: pause drops every shortcut for up to
    // 120 s; resume ends the pause and re-registers.
    void pause();
    void resume();

    std::vector<HotkeyEntry> table() const;
    std::vector<std::string> conflicts() const;
    std::vector<std::string> printscreen_backup_lost() const;
    // True while a pause is less than 120 s old (a clock before the epoch
    // counts as within).
    bool paused() const;
    bool enabled_flag() const { return m_enabled_flag.load(); }
    // The settings page's choice: false leaves Print Screen to the desktop
    // (its accelerators are not taken, and are no conflict); takes effect at
    // the next forced pass.
    void set_printscreen_priority(bool prioritize) { m_printscreen_priority.store(prioritize); }
    bool printscreen_priority() const { return m_printscreen_priority.load(); }
    // The desktop's own screenshot tool has Print: the user left it to the
    // desktop, or another client held it at the last pass.
    bool print_key_is_desktops() const { return !printscreen_priority() || !printscreen_backup_lost().empty(); }

    // The F key's holder (0: not held); see session_keys.h.
    std::atomic<std::uint64_t>& fullscreen_key_token() { return m_fullscreen_token; }
    platform::GlobalShortcuts& shortcuts() { return m_shortcuts; }
    platform::Clock& clock() { return m_clock; }
    void diagnostic_log(std::string_view line);
    // A line to the standard error stream, repeats held back.
    void error_stream_line(std::string_view line) { error_line(line); }

private:
    std::uint64_t now_ms() const;
    void drop_fullscreen_key();
    void report_printscreen_backup(std::vector<std::string> failures);
    void error_line(std::string_view line);

    platform::GlobalShortcuts& m_shortcuts;
    platform::Clock& m_clock;
    RegistrationHooks m_hooks;
    LogLimiter m_error_limiter;
    mutable std::mutex m_table_mutex;
    std::vector<HotkeyEntry> m_table;
    mutable std::mutex m_conflicts_mutex;
    std::vector<std::string> m_conflicts;
    mutable std::mutex m_printscreen_mutex;
    std::vector<std::string> m_printscreen_lost;
    std::atomic<std::uint64_t> m_paused_at { 0 };
    std::atomic<bool> m_enabled_flag { true };
    std::atomic<bool> m_printscreen_priority { true };
    std::atomic<std::uint64_t> m_fullscreen_token { 0 };
};

// Names in list notation: ["region", "full_screen"].
std::string quoted_list(const std::vector<std::string>& names);

}
