#include "input/held_keyboard_hint.h"

#include "base/text_helpers.h"

#include <algorithm>
#include <fmt/format.h>

namespace orvane::input {

namespace {
    constexpr std::size_t k_seen_limit = 8;
}

std::string display_accelerator(std::string_view accelerator)
{
    std::string out;
    std::string_view rest = accelerator;
    for (bool first = true;; first = false) {
        auto at = rest.find('+');
        auto token = base::trim_white_space(rest.substr(0, at));
        std::string shown(token);
        if ((token.size() == 4 && token.starts_with("Key")) || (token.size() == 6 && token.starts_with("Digit")))
            shown = std::string(token.substr(token.size() - 1));
        else if (token == "Control")
            shown = "Ctrl";
        else if (token == "Meta" || token == "Super")
            shown = "Win";
        out += (first ? "" : "+") + shown;
        if (at == std::string_view::npos)
            return out;
        rest.remove_prefix(at + 1);
    }
}

HintTexts held_keyboard_hint_texts(std::string_view app, std::string_view hotkey, bool english)
{
    if (english) {
        if (!hotkey.empty())
            return { fmt::format("{} is holding the keyboard", app),
                fmt::format("{} holds every key (as a screen locker, a game or a remote-desktop viewer does), so "
                            "hotkeys and double taps cannot reach Orvane while it has them. Once it lets go, {} works "
                            "again. You can review the assignment in Settings → Hotkeys.",
                    app, hotkey) };
        return { fmt::format("{} is holding the keyboard", app),
            fmt::format("{} holds every key (as a screen locker, a game or a remote-desktop viewer does), so hotkeys "
                        "and double taps cannot reach Orvane while it has them. They work again once it lets go.",
                app) };
    }
    if (!hotkey.empty())
        return { fmt::format("{} がキーボードを占有しています", app),
            fmt::format("{} がすべてのキーを占有しているため（画面ロック、ゲーム、リモートデスクトップの画面など）、"
                        "その間はホットキーも二度押しも Orvane に届きません。占有が終われば {} がまた使えます。"
                        "割り当ては 設定 → ホットキー で確認できます。",
                app, hotkey) };
    return { fmt::format("{} がキーボードを占有しています", app),
        fmt::format("{} がすべてのキーを占有しているため（画面ロック、ゲーム、リモートデスクトップの画面など）、"
                    "その間はホットキーも二度押しも Orvane に届きません。占有が終わればまた使えます。",
            app) };
}

HeldKeyboardHint::HeldKeyboardHint(HintSeams seams)
    : m_seams(std::move(seams))
{
}

std::vector<std::string> HeldKeyboardHint::seen() const
{
    std::lock_guard lock(m_seen_mutex);
    return m_seen;
}

void HeldKeyboardHint::log(std::string_view line) const
{
    if (m_seams.diagnostic_log)
        m_seams.diagnostic_log(line);
}

void HeldKeyboardHint::pass()
{
    const auto now = m_seams.now_ms ? m_seams.now_ms() : 0;
    const bool held = m_seams.host->keyboard_held_elsewhere();
    if (held != m_held) {
        m_held = held;
        m_handled = false;
        m_since = now;
        return;
    }
    if (!held || m_handled || now - m_since < held_keyboard_dwell_ms)
        return;
    auto settings = m_seams.host->settings();
    if (!settings)
        return; // looked at again once the settings are there
    m_handled = true;
    std::string app = m_seams.host->foreground_app();
    if (app.empty())
        app = settings->english ? "Another program" : "別のプログラム";
    log(fmt::format("[uipi] keyboard HELD by another client app={} (hotkeys and double taps unreachable)", app));
    auto lower = base::ascii_lower(app);
    {
        std::lock_guard lock(m_seen_mutex);
        auto seen = std::ranges::any_of(m_seen, [&](const auto& name) { return base::ascii_lower(name) == lower; });
        if (!seen && m_seen.size() < k_seen_limit)
            m_seen.push_back(app);
    }

    std::string_view reason;
    if (m_seams.host->region_session_recent())
        reason = "region session active";
    else if (std::ranges::find(m_hinted, lower) != m_hinted.end())
        reason = "already hinted for this app this session";
    else if (!settings->enabled)
        reason = "hint disabled in settings";
    else if (settings->shown >= held_keyboard_hint_limit)
        reason = "lifetime limit reached";
    if (!reason.empty()) {
        log(fmt::format("[uipi] hint skipped for {}: {}", app, reason));
        return;
    }
    m_hinted.push_back(lower);
    m_seams.host->show(held_keyboard_hint_texts(app, settings->hotkey, settings->english));
    m_seams.host->count_shown();
}

}
