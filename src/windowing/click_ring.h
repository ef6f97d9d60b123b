#pragma once

// Every pointer button press on the desktop, in order, for whoever wants to
// know where the user clicked since a moment of its choosing: a running
// count and the last 64 presses. One thread writes (the launcher's pointer
// watch), any number read, without a lock: a slot's sequence is 0 while it
// is written and the press's 1-based number once it holds it.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace orvane::windowing {

struct ClickPress {
    std::uint64_t number = 0; // 1-based: the count just after it
    std::int32_t x = 0, y = 0; // screen position
    bool operator==(const ClickPress&) const = default;
};

class ClickRing {
public:
    static constexpr std::size_t slots = 64;

    // The writer's side; one thread only.
    void record(std::int32_t x, std::int32_t y);
    // Presses recorded so far.
    std::uint64_t count() const { return m_count.load(std::memory_order_acquire); }

    struct Reading {
        std::vector<ClickPress> presses; // in order
        std::uint64_t lost = 0; // overwritten before they were read
        std::uint64_t next = 0; // where the next read begins
    };
    // The presses after the first `start` ones, as far as they are complete
    // now; a slot still being written ends the reading, which the next one
    // takes up there. More than 64 behind: the oldest count as lost.
    Reading read_from(std::uint64_t start) const;

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence { 0 };
        std::atomic<std::uint64_t> point { 0 }; // x in the high 32 bits, y in the low
    };
    std::atomic<std::uint64_t> m_count { 0 };
    std::array<Slot, slots> m_slots;
};

}
