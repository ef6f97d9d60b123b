#pragma once

// What a paste of a secret needs before anything is deciphered (go, the
// paste PIN, an unlock, the migration prompt), the paste session that lets
// the paste which asked for an unlock through right after it, and the
// lock-outs after repeated wrong passwords or PINs. Times are wall-clock
// milliseconds passed in by the caller; differences saturate at 0.
// Thread-safe; each lock is held only for its own short copies.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::templates {

enum class GateDecision {
    none,
    migrate,
    unlock,
    pin,
    go,
};
std::string_view gate_log_name(GateDecision decision);

// A PIN entry counts this long: 0 asks at every paste, this or more until
// the vault locks or the PIN changes.
inline constexpr std::uint32_t pin_ttl_until_lock = 999'999'999;
inline constexpr std::uint64_t unlock_grant_ms = 120'000;
inline constexpr std::uint64_t pending_request_ms = 300'000;

struct GateInputs {
    bool unlocked = false;
    bool migrate_due = false;
    // Whether a PIN is set; none when the header could not be read, which
    // asks for the PIN rather than letting the paste through.
    std::optional<bool> pin_set;
    std::uint32_t pin_ttl_sec = 0;
};

struct GateAnswer {
    GateDecision decision = GateDecision::none;
    bool unlock_grant_used = false; // the vault was just opened for this request
};

class PasteSession {
public:
    // Decides a paste of `item_id` from `from` ("main" or "popup").
    GateAnswer decide(const GateInputs& in, std::string_view from, std::string_view item_id, std::uint64_t now_ms);
    // After every unlock: a request refused less than 300 s ago becomes the grant.
    void promote(std::uint64_t now_ms);
    // The popup closed: its own request and grant go.
    void reset_popup();
    // Every lock and every PIN change.
    void reset();
    // A right PIN.
    void pin_accepted(std::uint64_t now_ms);

private:
    struct Request {
        std::string from, item_id;
        std::uint64_t at_ms = 0;
    };
    std::mutex m_mutex;
    std::optional<Request> m_pending, m_grant;
    std::atomic<std::uint64_t> m_last_pin_ok_ms { 0 };
    std::atomic<bool> m_pin_grant_once { false };
};

// Every fifth counted failure in a row starts a wait of base × 2^k seconds,
// k the earlier lock-outs (at most `max_doublings`), capped at 600 s.
class Lockout {
public:
    Lockout(std::uint64_t base_sec, std::uint32_t max_doublings)
        : m_base_sec(base_sec)
        , m_max_doublings(max_doublings)
    {
    }
    // Seconds left of a running wait, rounded up; 0 for none.
    std::uint64_t wait_sec(std::uint64_t now_ms) const;
    // Counts a failure; the wait it started, or 0.
    std::uint64_t failed(std::uint64_t now_ms);
    void reset();
    // What a restart must not forget (the paste PIN's lock-out).
    struct State {
        std::uint32_t failures = 0, lockouts = 0;
        std::uint64_t locked_until_ms = 0;
    };
    State state() const;
    void restore(const State& state);

private:
    const std::uint64_t m_base_sec;
    const std::uint32_t m_max_doublings;
    mutable std::mutex m_mutex;
    std::uint32_t m_failures = 0, m_lockouts = 0;
    std::uint64_t m_locked_until_ms = 0;
};

// FNV-1a 64 of the text's bytes; 0 is taken as 1.
std::uint64_t pin_hash(std::string_view text);

}
