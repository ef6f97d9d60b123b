#pragma once

// Sequence paste: while on, every recorded text also joins a queue, and each
// paste the keyboard hook sees puts the next queued text on the clipboard.
// "lifo" pastes the newest copy first, "fifo" the oldest. Any thread; the
// queue has its own lock, the mode is an atomic.

#include "commands/records.generated.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::clipboard {

enum class SeqMode : std::uint8_t { off = 0, lifo = 1, fifo = 2 };

class SequencePaste {
public:
    SeqMode mode() const { return m_mode.load(); }
    // "lifo" or "fifo" turns it on (an empty queue, or the queue reversed
    // when the order flips; then the new front to put on the clipboard);
    // anything else turns it off and drops the queue.
    std::optional<std::string> set(std::string_view mode);
    commands::ClipSeqStatus status() const;
    // A recorded copy joins the queue; in fifo with two or more queued, the
    // front (the oldest) to put back on the clipboard.
    std::optional<std::string> feed(const std::string& text);

    // A paste was seen at `now_ms`: whether an advance should follow (on,
    // queue not empty, not within 300 ms of the last one).
    bool begin_advance(std::uint64_t now_ms);
    // The advance after the paste: drops the front; the new front to put on
    // the clipboard, or none when the queue ran out (the mode is off then).
    std::optional<std::string> advance();

private:
    std::atomic<SeqMode> m_mode { SeqMode::off };
    std::atomic<std::uint64_t> m_last_advance_ms { 0 };
    mutable std::mutex m_mutex;
    std::deque<std::string> m_queue;
};

}
