#include "input/session_keys.h"

#include "base/threads.h"
#include "platform/key_names.h"

#include <array>
#include <thread>

namespace orvane::input {

namespace {

    platform::Shortcut bare(std::string_view name)
    {
        return { 0, platform::key_code_for_name(name).value_or(0) };
    }

    constexpr std::array<std::string_view, 3> k_session_keys = { "ArrowUp", "ArrowDown", "Enter" };

}

SessionKeys::SessionKeys(HotkeyRegistry& registry, SessionKeyView view)
    : m_registry(registry)
    , m_view(std::move(view))
{
    if (!m_view.host)
        m_view.host = std::make_shared<SessionKeyHost>();
}

SessionKeys::~SessionKeys()
{
    // The refresh and poller threads read this object; let them end first.
    m_stopping = true;
    while (m_threads.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void SessionKeys::esc_grab() { esc_grab(true); }

void SessionKeys::esc_grab(bool may_let_go)
{
    auto& shortcuts = m_registry.shortcuts();
    auto esc = bare("Escape");
    if (!m_view.host->esc_grab_allowed()) {
        if (!may_let_go)
            return;
        if (shortcuts.is_registered(esc)) {
            (void)shortcuts.unregister(esc);
            m_registry.diagnostic_log("[esc-grab] off");
        }
        return;
    }
    bool recent = m_view.host->region_session_recent();
    bool need = recent || m_view.host->standby_active() || m_view.host->scroll_capture_running()
        || (m_view.host->clip_popup_shown() && !m_view.host->hello_prompt_recent());
    bool registered = shortcuts.is_registered(esc);
    if (need && registered)
        return;
    if (need) {
        if (shortcuts.register_shortcut(esc) && shortcuts.is_registered(esc)) {
            m_registry.diagnostic_log("[esc-grab] on");
            return;
        }
        m_registry.diagnostic_log("[esc-grab] on FAILED (Esc held by another app) - key poller fallback");
        if (recent && !m_poller_running.exchange(true)
            && !start_counted("ov-esc-poller", [this] { esc_poller("esc-poller-fallback"); }))
            m_poller_running = false;
        return;
    }
    if (registered && may_let_go) {
        (void)shortcuts.unregister(esc);
        m_registry.diagnostic_log("[esc-grab] off");
    }
}

void SessionKeys::later_on_main(std::function<void()> job)
{
    if (!m_view.run_on_main)
        return;
    start_counted("ov-session-keys", [this, job = std::move(job)]() mutable {
        m_registry.clock().sleep_for(std::chrono::milliseconds(60));
        if (!m_stopping)
            (void)m_view.run_on_main(std::move(job));
    });
}

bool SessionKeys::start_counted(std::string name, std::function<void()> job)
{
    ++m_threads;
    std::shared_ptr<void> count(nullptr, [this](void*) { --m_threads; });
    // The job goes before the count ends: what it holds may use this object.
    auto counted = [count = std::move(count), job = std::move(job)]() mutable {
        job();
        job = nullptr;
    };
    return base::spawn_named(std::move(name), std::move(counted)).has_value();
}

void SessionKeys::schedule_esc_grab_refresh()
{
    // Taken at once for a need that has just begun: the overlay of a session
    // can be on the screen in 20 ms, and an Esc pressed at the sight of it
    // must end it. Let go only a moment later, once the states settled: a
    // session's end hands Esc on to the scrolling capture it starts.
    if (m_view.run_on_main)
        (void)m_view.run_on_main([this] { esc_grab(false); });
    later_on_main([this] { esc_grab(); });
}

void SessionKeys::take_region_keys()
{
    if (m_view.run_on_main)
        (void)m_view.run_on_main([this] { region_fullscreen_key(); });
}

void SessionKeys::schedule_session_keys_check()
{
    later_on_main([this] {
        if (!m_view.host->region_session_recent())
            session_keys_guard();
    });
}

void SessionKeys::esc_poller(std::string_view reason)
{
    // An Esc already down at the start must be released and pressed again.
    bool previous = true;
    while (!m_stopping && m_view.host->region_session_recent()) {
        m_registry.clock().sleep_for(std::chrono::milliseconds(60));
        bool down = m_view.host->escape_down();
        if (down && !previous) {
            m_registry.diagnostic_log("[esc-poller] " + std::string(reason) + ": cancel region session");
            m_view.host->cancel_region_capture(reason);
            break;
        }
        previous = down;
    }
    m_poller_running = false;
}

void SessionKeys::region_fullscreen_key()
{
    auto& shortcuts = m_registry.shortcuts();
    for (auto name : k_session_keys)
        if (!shortcuts.is_registered(bare(name)))
            (void)shortcuts.register_shortcut(bare(name));
    if (m_view.host->bare_f_bound() || !m_view.host->region_session_recording()) {
        release_fullscreen_key();
        return;
    }
    auto f = bare("KeyF");
    if (!shortcuts.is_registered(f))
        (void)shortcuts.register_shortcut(f);
    if (!shortcuts.is_registered(f))
        return;
    auto counter = m_view.host->region_session_counter();
    m_registry.fullscreen_key_token().store(counter == 0 ? 1 : counter);
    m_view.host->emit_fullscreen_key_held(true);
}

void SessionKeys::release_fullscreen_key()
{
    if (m_registry.fullscreen_key_token().exchange(0) == 0)
        return;
    auto& shortcuts = m_registry.shortcuts();
    if (shortcuts.is_registered(bare("KeyF")))
        (void)shortcuts.unregister(bare("KeyF"));
}

void SessionKeys::release_temp_shortcut(std::uint64_t session, bool keep_current)
{
    auto& token = m_registry.fullscreen_key_token();
    auto held = token.load();
    if (held == 0)
        return;
    auto current = m_view.host->region_session_counter();
    if (keep_current && held == current && session != current)
        return;
    if (!token.compare_exchange_strong(held, 0))
        return;
    auto& shortcuts = m_registry.shortcuts();
    if (shortcuts.is_registered(bare("KeyF")))
        (void)shortcuts.unregister(bare("KeyF"));
}

void SessionKeys::session_keys_guard()
{
    bool keep = !m_registry.paused() && m_view.host->clip_popup_no_activate()
        && (m_view.host->clip_popup_shown() || m_view.host->clip_popup_opening());
    if (!keep) {
        auto& shortcuts = m_registry.shortcuts();
        for (auto name : k_session_keys)
            if (shortcuts.is_registered(bare(name)))
                (void)shortcuts.unregister(bare(name));
    }
    m_view.host->set_clip_nav_keys_flag(keep);
    release_fullscreen_key();
}

}
