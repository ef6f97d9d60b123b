#pragma once

// Keeps a line that repeats (a combination another client holds fails at
// every 5 s pass) from flooding the logs: the same text is let through at
// most once per window, and the next one let through tells how many were
// held back. Thread-safe.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::input {

class LogLimiter {
public:
    using Sink = std::function<void(std::string_view)>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    LogLimiter(Sink sink, Now now, std::chrono::milliseconds window = std::chrono::minutes(1));

    void write(std::string_view line);

private:
    struct Seen {
        std::chrono::steady_clock::time_point last;
        std::size_t held_back = 0;
    };
    Sink m_sink;
    Now m_now;
    std::chrono::milliseconds m_window;
    std::mutex m_mutex;
    std::map<std::string, Seen, std::less<>> m_seen;
};

}
