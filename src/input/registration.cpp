#include "input/registration.h"

#include "base/text_helpers.h"
#include "platform/key_names.h"

#include <fmt/format.h>

namespace orvane::input {

namespace {

    std::uint32_t key_named(std::string_view name)
    {
        return platform::key_code_for_name(name).value_or(0);
    }

    const std::string& field_of(const settings::Hotkeys& hotkeys, HotkeyAction action)
    {
        switch (action) {
#define ORVANE_HOTKEY_FIELD(name, init)                                                                                \
    case HotkeyAction::name:                                                                                           \
        return hotkeys.name;
            ORVANE_HOTKEYS_FIELDS(ORVANE_HOTKEY_FIELD)
#undef ORVANE_HOTKEY_FIELD
        }
        return hotkeys.region;
    }

}

std::string quoted_list(const std::vector<std::string>& names)
{
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += fmt::format("{}\"{}\"", i ? ", " : "", names[i]);
    return text + "]";
}

std::vector<std::pair<HotkeyAction, std::string>> hotkey_bindings(const HotkeySettings& settings)
{
    std::vector<std::pair<HotkeyAction, std::string>> pairs;
    for (const auto& row : hotkey_action_rows) {
        std::string accelerator = field_of(settings.hotkeys, row.action);
        bool popup = row.action == HotkeyAction::clipboard_popup || row.action == HotkeyAction::clipboard_templates_popup;
        if ((is_recording_action(row.action) && !settings.video_capture_enabled)
            || (popup && !settings.clipboard_popup_enabled))
            accelerator.clear();
        pairs.emplace_back(row.action, std::move(accelerator));
    }
    return pairs;
}

HotkeyRegistry::HotkeyRegistry(platform::GlobalShortcuts& shortcuts, platform::Clock& clock, RegistrationHooks hooks)
    : m_shortcuts(shortcuts)
    , m_clock(clock)
    , m_hooks(std::move(hooks))
    , m_error_limiter([this](std::string_view line) {
        if (m_hooks.error_stream)
            m_hooks.error_stream(line);
    },
          [this] { return m_clock.monotonic_now(); })
{
}

std::uint64_t HotkeyRegistry::now_ms() const
{
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wall_now().time_since_epoch()).count();
    return since < 0 ? 0 : std::uint64_t(since);
}

bool HotkeyRegistry::paused() const
{
    auto at = m_paused_at.load();
    if (at == 0)
        return false;
    auto now = now_ms();
    return now < at || now - at < hotkeys_pause_ms;
}

void HotkeyRegistry::diagnostic_log(std::string_view line)
{
    if (m_hooks.diagnostic_log)
        m_hooks.diagnostic_log(line);
}

void HotkeyRegistry::error_line(std::string_view line)
{
    m_error_limiter.write(line);
}

void HotkeyRegistry::drop_fullscreen_key()
{
    m_fullscreen_token.store(0);
    if (m_hooks.emit_fullscreen_key_held)
        m_hooks.emit_fullscreen_key_held(false);
}

std::vector<std::string> HotkeyRegistry::register_all(bool force)
{
    if (!force && paused())
        return {};
    bool allowed = !m_hooks.safe_mode_level || m_hooks.safe_mode_level() != 0;
    if (force) {
        drop_fullscreen_key();
        if (auto dropped = m_shortcuts.unregister_all(); !dropped)
            error_line("[hotkey] unregister_all before register_all failed: " + dropped.error());
    }
    platform::Shortcut backup { backup_combo_mask, key_named("Escape") };
    if (allowed && !m_shortcuts.is_registered(backup))
        (void)m_shortcuts.register_shortcut(backup);
    if (m_hooks.esc_grab)
        m_hooks.esc_grab();
    if (m_hooks.clip_nav)
        m_hooks.clip_nav(true);

    HotkeySettings settings = m_hooks.settings ? m_hooks.settings() : HotkeySettings {};
    m_enabled_flag.store(settings.hotkeys_enabled);
    if (!settings.hotkeys_enabled) {
        std::lock_guard lock(m_table_mutex);
        m_table.clear();
        return {};
    }

    const std::uint32_t print_screen = key_named("PrintScreen");
    std::vector<HotkeyEntry> table;
    std::vector<std::string> conflicts;
    std::vector<std::string> printscreen_failures;
    for (const auto& [action, accelerator] : hotkey_bindings(settings)) {
        if (base::trim_white_space(accelerator).empty())
            continue;
        std::string name(hotkey_action_row(action).name);
        auto parsed = parse_accelerator(accelerator);
        if (!parsed.key) {
            conflicts.push_back(name);
            continue;
        }
        if (is_region_action(action) && !allowed)
            continue;
        if (*parsed.key == print_screen && !m_printscreen_priority.load())
            continue;
        HotkeyEntry entry { fold_meta(parsed.mask), *parsed.key, action };
        platform::Shortcut shortcut { entry.mask, entry.key };
        if (m_shortcuts.is_registered(shortcut)) {
            table.push_back(entry);
            continue;
        }
        if (auto taken = m_shortcuts.register_shortcut(shortcut)) {
            table.push_back(entry);
            continue;
        }
        // Print Screen is usually the desktop's own screenshot key. Its
        // binding is never changed behind the user's back: the action is a
        // conflict the settings page shows, and the Print Screen list says
        // the key is taken so the user can pick a combination of their own.
        if (entry.key == print_screen)
            printscreen_failures.push_back(name);
        conflicts.push_back(name);
        error_line("[hotkey] failed to register " + name + " (" + accelerator + ")");
    }
    {
        std::lock_guard lock(m_table_mutex);
        m_table = std::move(table);
    }
    {
        std::lock_guard lock(m_conflicts_mutex);
        m_conflicts = conflicts;
    }
    report_printscreen_backup(std::move(printscreen_failures));
    return conflicts;
}

void HotkeyRegistry::report_printscreen_backup(std::vector<std::string> failures)
{
    std::lock_guard lock(m_printscreen_mutex);
    if (failures == m_printscreen_lost)
        return;
    if (!failures.empty())
        diagnostic_log("[hotkey] PrintScreen backup (RegisterHotKey) LOST for " + quoted_list(failures)
            + " — another app holds the key; assign a combination with a modifier (for example Ctrl+Shift+PrintScreen)"
              " or free the key in the desktop's keyboard settings");
    else
        diagnostic_log("[hotkey] PrintScreen backup (RegisterHotKey) RECOVERED");
    m_printscreen_lost = std::move(failures);
}

void HotkeyRegistry::pause()
{
    auto now = now_ms();
    m_paused_at.store(now == 0 ? 1 : now);
    drop_fullscreen_key();
    if (auto dropped = m_shortcuts.unregister_all(); !dropped)
        error_line("[hotkey] unregister_all while disabling hotkeys failed: " + dropped.error());
    if (m_hooks.close_no_activate_popup)
        m_hooks.close_no_activate_popup();
    std::lock_guard lock(m_table_mutex);
    m_table.clear();
}

void HotkeyRegistry::resume()
{
    m_paused_at.store(0);
    (void)register_all(true);
}

std::vector<HotkeyEntry> HotkeyRegistry::table() const
{
    std::lock_guard lock(m_table_mutex);
    return m_table;
}

std::vector<std::string> HotkeyRegistry::conflicts() const
{
    std::lock_guard lock(m_conflicts_mutex);
    return m_conflicts;
}

std::vector<std::string> HotkeyRegistry::printscreen_backup_lost() const
{
    std::lock_guard lock(m_printscreen_mutex);
    return m_printscreen_lost;
}

}
