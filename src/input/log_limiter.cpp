#include "input/log_limiter.h"

#include <fmt/format.h>

namespace orvane::input {

// Bounds the memory kept for lines seen; old entries go first.
constexpr std::size_t k_max_lines = 256;

LogLimiter::LogLimiter(Sink sink, Now now, std::chrono::milliseconds window)
    : m_sink(std::move(sink))
    , m_now(std::move(now))
    , m_window(window)
{
}

void LogLimiter::write(std::string_view line)
{
    std::string out;
    {
        std::lock_guard lock(m_mutex);
        auto now = m_now();
        auto found = m_seen.find(line);
        if (found != m_seen.end() && now - found->second.last < m_window) {
            ++found->second.held_back;
            return;
        }
        out = std::string(line);
        if (found != m_seen.end()) {
            if (found->second.held_back > 0)
                out += fmt::format(" (repeated {} more times)", found->second.held_back);
            found->second = { now, 0 };
        } else {
            if (m_seen.size() >= k_max_lines)
                m_seen.erase(m_seen.begin());
            m_seen.emplace(std::string(line), Seen { now, 0 });
        }
    }
    m_sink(out);
}

}
