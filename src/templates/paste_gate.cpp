#include "templates/paste_gate.h"

#include <algorithm>
#include <utility>

namespace orvane::templates {

namespace {
    std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }
}

std::string_view gate_log_name(GateDecision decision)
{
    switch (decision) {
    case GateDecision::migrate:
        return "migrate";
    case GateDecision::unlock:
        return "unlock";
    case GateDecision::pin:
        return "pin";
    case GateDecision::go:
        return "go";
    case GateDecision::none:
        break;
    }
    return "none";
}

GateAnswer PasteSession::decide(const GateInputs& in, std::string_view from, std::string_view item_id, std::uint64_t now_ms)
{
    if (in.migrate_due || !in.unlocked) {
        std::lock_guard lock(m_mutex);
        m_pending = Request { std::string(from), std::string(item_id), now_ms };
        m_grant.reset();
        return { in.migrate_due ? GateDecision::migrate : GateDecision::unlock };
    }
    std::optional<Request> grant;
    {
        std::lock_guard lock(m_mutex);
        grant = std::exchange(m_grant, std::nullopt);
    }
    // The grant's requester is not compared: a grant earned in one window
    // serves the same item in the other.
    if (grant && grant->item_id == item_id && since(now_ms, grant->at_ms) < unlock_grant_ms)
        return { GateDecision::go, true };
    if (in.pin_set == false)
        return { GateDecision::go };
    if (!in.pin_set)
        return { GateDecision::pin };
    const std::uint64_t last = m_last_pin_ok_ms.load();
    if (in.pin_ttl_sec >= pin_ttl_until_lock)
        return { last != 0 ? GateDecision::go : GateDecision::pin };
    if (in.pin_ttl_sec == 0)
        return { m_pin_grant_once.exchange(false) ? GateDecision::go : GateDecision::pin };
    if (last == 0)
        return { GateDecision::pin };
    return { since(now_ms, last) < std::uint64_t(in.pin_ttl_sec) * 1000 ? GateDecision::go : GateDecision::pin };
}

void PasteSession::promote(std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    if (auto pending = std::exchange(m_pending, std::nullopt)) {
        if (since(now_ms, pending->at_ms) < pending_request_ms)
            m_grant = Request { pending->from, pending->item_id, now_ms };
        return;
    }
    if (m_grant && since(now_ms, m_grant->at_ms) < unlock_grant_ms)
        m_grant->at_ms = now_ms;
}

void PasteSession::reset_popup()
{
    std::lock_guard lock(m_mutex);
    if (m_pending && m_pending->from == "popup")
        m_pending.reset();
    if (m_grant && m_grant->from == "popup")
        m_grant.reset();
}

void PasteSession::reset()
{
    m_last_pin_ok_ms = 0;
    m_pin_grant_once = false;
    std::lock_guard lock(m_mutex);
    m_pending.reset();
    m_grant.reset();
}

void PasteSession::pin_accepted(std::uint64_t now_ms)
{
    m_last_pin_ok_ms = std::max<std::uint64_t>(now_ms, 1);
    m_pin_grant_once = true;
}

std::uint64_t Lockout::wait_sec(std::uint64_t now_ms) const
{
    std::lock_guard lock(m_mutex);
    if (m_locked_until_ms <= now_ms)
        return 0;
    return (m_locked_until_ms - now_ms + 999) / 1000;
}

std::uint64_t Lockout::failed(std::uint64_t now_ms)
{
    std::lock_guard lock(m_mutex);
    if (++m_failures < 5)
        return 0;
    const std::uint32_t k = std::min(m_lockouts, m_max_doublings);
    const std::uint64_t wait = std::min<std::uint64_t>(m_base_sec << k, 600);
    ++m_lockouts;
    m_failures = 0;
    m_locked_until_ms = now_ms + wait * 1000;
    return wait;
}

void Lockout::reset()
{
    std::lock_guard lock(m_mutex);
    m_failures = 0;
    m_lockouts = 0;
    m_locked_until_ms = 0;
}

Lockout::State Lockout::state() const
{
    std::lock_guard lock(m_mutex);
    return { m_failures, m_lockouts, m_locked_until_ms };
}

void Lockout::restore(const State& state)
{
    std::lock_guard lock(m_mutex);
    m_failures = state.failures;
    m_lockouts = state.lockouts;
    m_locked_until_ms = state.locked_until_ms;
}

std::uint64_t pin_hash(std::string_view text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h == 0 ? 1 : h;
}

}
