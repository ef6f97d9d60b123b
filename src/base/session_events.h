#pragma once

// The desktop session's lock, for the code that must act on it (the secret
// vault locks itself): the power watch tells it, its subscribers hear it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::base {

// Thread-safe; managed in the state registry by the application.
class SessionEvents {
public:
    using Locked = std::function<void(std::string_view reason)>;

    // `locked` runs on the power watch's thread with "sleep" or
    // "session-lock"; keep it short. Answers a token for `unsubscribe`.
    std::uint64_t subscribe_session_lock(Locked locked)
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.push_back({ ++m_last, std::move(locked) });
        return m_last;
    }
    void unsubscribe(std::uint64_t token)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_subscribers, [token](const auto& s) { return s.first == token; });
    }
    // Calls every subscriber, in the order they came, outside the lock.
    void session_locked(std::string_view reason) const
    {
        std::vector<std::pair<std::uint64_t, Locked>> copy;
        {
            std::lock_guard lock(m_mutex);
            copy = m_subscribers;
        }
        for (const auto& s : copy)
            s.second(reason);
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_last = 0;
    std::vector<std::pair<std::uint64_t, Locked>> m_subscribers;
};

}
