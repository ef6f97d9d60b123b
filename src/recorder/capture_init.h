#pragma once

// The handshake between a recording's start and its capture thread: the
// thread opens the screen reader and the writer itself, and the start waits
// for it within a bound. A reader or an encoder that hangs (a stuck X
// server, a wedged encoder library) must not hold the start, and with it the
// command, forever; a thread that opens after the start gave up must not
// record anything.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <string>

namespace orvane::recorder {

// Any thread. Only the first change from `waiting` counts: whoever takes the
// lock first decides between started, failed and abandoned.
class CaptureInitSlot {
public:
    enum class State { waiting, started, failed, abandoned };

    // The capture thread, once the reader and the writer are open: true
    // when the start still waits; false when it gave up (the thread must
    // then close both and record nothing).
    bool mark_ready();
    // The capture thread, when opening failed: the start gets `error` while
    // it still waits; afterwards the text is dropped.
    void report_failure(std::string error);
    // The start: waits until the thread decided or `deadline` passed; in
    // the latter case the slot is abandoned. Started: success; failed: the
    // thread's text; abandoned: an empty text.
    std::expected<void, std::string> wait_until(std::chrono::steady_clock::time_point deadline);
    State state() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::waiting;
    std::string m_error;
};

// How long a start waits for its capture thread, and then for an abandoned
// thread to end before it leaves that thread running on its own.
struct CaptureInitLimits {
    std::chrono::milliseconds open = std::chrono::seconds(5);
    std::chrono::milliseconds wind_down = std::chrono::seconds(5);
    std::chrono::milliseconds poll { 20 };
};

// The start's texts for the two ways the bound runs out; the second one
// means no further way of capturing may be tried (the thread still holds the
// screen reader or the encoder).
inline constexpr const char* capture_init_timeout = "capture init timeout";
inline constexpr const char* capture_init_timeout_running = "capture init timeout (still running)";
inline constexpr const char* capture_init_abandoned = "capture init abandoned after the limit";

}
