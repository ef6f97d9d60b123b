#include "input/dispatch.h"

#include "base/threads.h"
#include "platform/key_names.h"
#include "shell/window_labels.h"

#include <array>

namespace orvane::input {

namespace {

    std::uint32_t key_named(std::string_view name)
    {
        return platform::key_code_for_name(name).value_or(0);
    }

    // The keys the region key router decides for, in its order, with the
    // names the clip popup's navigation takes.
    struct RegionKey {
        std::string_view code;
        std::string_view nav_name;
    };
    constexpr std::array<RegionKey, 7> k_region_keys = { {
        { "ArrowLeft", "ArrowLeft" },
        { "ArrowRight", "ArrowRight" },
        { "Tab", "Tab" },
        { "Backspace", "Backspace" },
        { "PageUp", "PageUp" },
        { "PageDown", "PageDown" },
        { "Slash", "/" },
    } };

}

HotkeyDispatch::HotkeyDispatch(
    HotkeyRegistry& registry, SessionView view, std::shared_ptr<SessionCalls> calls, HotkeyActions actions)
    : m_registry(registry)
    , m_view(std::move(view))
    , m_calls(calls ? std::move(calls) : std::make_shared<SessionCalls>())
    , m_actions(std::move(actions))
{
}

void HotkeyDispatch::emit(std::string_view label, std::string_view event) const
{
    m_calls->emit(label, event);
}

void HotkeyDispatch::cancel(std::string_view reason) const
{
    m_calls->cancel_region_capture(reason);
}

void HotkeyDispatch::escape()
{
    if (read(m_view.standby_active)) {
        m_calls->cancel_standby();
        return;
    }
    if (read(m_view.region_session_recent)) {
        cancel("esc-global");
        return;
    }
    if (read(m_view.clip_popup_shown)) {
        // An Esc during a sign-in prompt belongs to the prompt.
        if (read(m_view.hello_prompt_recent))
            return;
        if (read(m_view.clip_popup_foreground)) {
            emit(shell::clip_popup_label, "synth-escape");
            return;
        }
        m_registry.diagnostic_log("[clip-popup] close reason=esc-global");
        m_calls->hide_clip_popup();
        return;
    }
    if (read(m_view.main_window_foreground)) {
        emit(shell::main_window_label, "synth-escape");
        return;
    }
    cancel("esc-global-idle");
}

void HotkeyDispatch::on_global_shortcut(platform::Shortcut shortcut, platform::KeyTransition transition)
{
    if (transition != platform::KeyTransition::pressed)
        return;
    const auto key = shortcut.key;
    const bool bare = shortcut.mask == 0;
    if (key == key_named("Escape")) {
        if (bare) {
            escape();
            return;
        }
        // The emergency stop ends whatever waits on the screen.
        if (shortcut.mask == backup_combo_mask) {
            m_calls->cancel_standby();
            cancel("esc-backup-combo");
            return;
        }
    }
    if (bare && (key == key_named("Enter") || key == key_named("ArrowUp") || key == key_named("ArrowDown"))) {
        std::string_view nav = key == key_named("Enter") ? "Enter" : key == key_named("ArrowUp") ? "ArrowUp" : "ArrowDown";
        enum class Target { overlay, clip_popup, nobody } target = Target::overlay;
        if (read(m_view.region_session_recent))
            target = Target::overlay;
        else if (read(m_view.clip_popup_no_activate) && read(m_view.clip_popup_shown))
            target = Target::clip_popup;
        else if (read(m_view.clip_popup_nav_keys))
            target = Target::nobody;
        if (target == Target::clip_popup) {
            m_calls->emit_clip_nav_key(nav);
        } else if (target == Target::overlay && read(m_view.overlay_exists)) {
            if (nav == "Enter") {
                m_calls->emit_with_cursor("region-confirm");
            } else
                emit(shell::overlay_label, nav == "ArrowUp" ? "region-drill-up" : "region-drill-down");
        }
        return;
    }
    if (bare && key == key_named("KeyF")) {
        if (m_registry.fullscreen_key_token().load() == 0)
            (void)dispatch_hotkey(shortcut);
        else if (read(m_view.region_session_recent) && read(m_view.region_session_recording)
            && read(m_view.overlay_exists))
            m_calls->emit_with_cursor("region-fullscreen");
        return;
    }
    if (bare) {
        for (std::size_t k = 0; k < k_region_keys.size(); ++k) {
            if (key != key_named(k_region_keys[k].code))
                continue;
            int route = m_view.route_region_key ? m_view.route_region_key(int(k)) : 2;
            if (route == 0)
                m_calls->emit_clip_nav_key(k_region_keys[k].nav_name);
            else if (route == 2)
                (void)dispatch_hotkey(shortcut);
            return;
        }
    }
    (void)dispatch_hotkey(shortcut);
}

bool HotkeyDispatch::dispatch_hotkey(platform::Shortcut shortcut)
{
    auto table = m_registry.table();
    for (const auto& entry : table) {
        if ((entry.mask & mod_all) != shortcut.mask || entry.key != shortcut.key)
            continue;
        if (!hotkey_taken_in_app(shortcut.mask, shortcut.key))
            trigger_hotkey_action(entry.action);
        return true;
    }
    return false;
}

bool HotkeyDispatch::hotkey_taken_in_app(std::uint32_t mask, std::uint32_t key) const
{
    if (!m_view.taken_in_app)
        return false;
    auto text = normalize_accelerator(
        mask & mod_control, mask & mod_alt, mask & mod_shift, mask & mod_super, platform::key_name_for_code(key));
    return m_view.taken_in_app(text);
}

void HotkeyDispatch::trigger_hotkey_action(HotkeyAction action)
{
    m_registry.diagnostic_log(std::string("[trigger] hotkey ") + std::string(hotkey_action_row(action).display_name));
    base::spawn_named("ov-hotkey-action", [this, action] { run_hotkey_action(action); });
}

void HotkeyDispatch::run_hotkey_action(HotkeyAction action)
{
    const std::string name(hotkey_action_row(action).name);
    if (action == HotkeyAction::video && m_actions.recording_active && m_actions.recording_active()) {
        if (m_actions.stop_recording)
            if (auto stopped = m_actions.stop_recording(); !stopped)
                m_registry.error_stream_line("[hotkey] video stop: " + stopped.error());
        return;
    }
    const auto& body = m_actions.run[std::size_t(action)];
    if (!body)
        return;
    auto result = body();
    if (result)
        return;
    switch (action) {
    case HotkeyAction::region:
    case HotkeyAction::window:
    case HotkeyAction::full_screen:
    case HotkeyAction::ocr:
    case HotkeyAction::translate:
    case HotkeyAction::scroll:
    case HotkeyAction::video:
        m_registry.diagnostic_log("[hotkey] " + name + " error: " + result.error());
        break;
    case HotkeyAction::video_replay_save:
        m_registry.error_stream_line("[hotkey] replay save: " + result.error());
        break;
    default:
        // The other operations report for themselves.
        break;
    }
}

}
